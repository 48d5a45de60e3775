#include "json/json.h"

#include <set>

namespace morva::json {

Result<Json> parse_strict(std::string_view text) {
  // The parser takes a NUL byte for the end of the input and would accept
  // whatever follows it; a NUL never belongs in a JSON text.
  if (text.find('\0') != std::string_view::npos) return fail("not valid JSON");
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  auto check = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("not valid JSON");
  if (duplicate) return fail("a key occurs twice in one object");
  return value;
}

std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unknown value";
  }
}

Record& Record::field(std::string key, Json value) {
  fields_.emplace_back(std::move(key), std::move(value));
  return *this;
}

std::string Record::dump() const {
  std::string out;
  write(out, 0, false);
  return out;
}

std::string Record::dump_pretty() const {
  std::string out;
  write(out, 0, true);
  return out;
}

namespace {

std::string indent_text(const std::string& text, int indent) {
  // Re-indents a pretty-printed nested value so it sits at `indent`.
  std::string out;
  std::string pad(static_cast<size_t>(indent), ' ');
  for (char c : text) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

}  // namespace

void Record::write(std::string& out, int indent, bool pretty) const {
  if (fields_.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, value] : fields_) {
    if (!first) out += ',';
    first = false;
    if (pretty) {
      out += '\n';
      out.append(static_cast<size_t>(indent + 2), ' ');
    }
    out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += pretty ? ": " : ":";
    if (pretty) {
      out += indent_text(value.dump(2, ' ', false, Json::error_handler_t::replace), indent + 2);
    } else {
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
  if (pretty) {
    out += '\n';
    out.append(static_cast<size_t>(indent), ' ');
  }
  out += '}';
}

std::string dump_pretty(const Json& v) { return v.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace morva::json
