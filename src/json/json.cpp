/*
 * Limits what JSON text may come in and fixes the layout of JSON going out. parse_checked's
 * callback enforces the depth limit and passes events on to an optional watch, which parse_strict
 * uses to spot repeated keys. On the way out, Record keeps its fields in a plain vector and
 * renders each value with the library, so added order holds for the outer object while nested
 * objects come out sorted.
 */
#include "json/json.h"

#include <set>

namespace morva::json {

Result<Json> parse_checked(std::string_view text, const ParseWatch& watch) {
  if (text.find('\0') != std::string_view::npos) return fail("not valid JSON");
  bool too_deep = false;
  auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // depth counts the containers already open, so 64 nested arrays pass (the innermost starts at
    // depth 63) and the 65th is declined.
    if (opens && depth >= kMaxDepth) {
      // Declining drops the container unbuilt; the parser itself does not
      // recurse, so it reads on to the end of the text and nothing grows.
      too_deep = true;
      return false;
    }
    if (watch && !too_deep) watch(depth, event, parsed);
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail(too_deep ? "JSON nested too deeply" : "not valid JSON");
  // Declining an inner container leaves a valid outer value without that part, so the flag must be
  // tested even when the parse succeeds.
  if (too_deep) return fail("JSON nested too deeply");
  return value;
}

Result<Json> parse_strict(std::string_view text) {
  // One key set for each object still open. {"a":{"a":1}} passes because the inner object gets its
  // own set; {"a":1,"a":2} fails its second insert.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  auto check = [&](int /*depth*/, Json::parse_event_t event, const Json& parsed) {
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
  };
  auto value = parse_checked(text, check);
  if (value && duplicate) return fail("a key occurs twice in one object");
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
  // A key added twice is written twice.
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
    // Line breaks inside JSON strings are escaped, so a raw one here is layout and takes the pad.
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
    // Dumped as a JSON string, which quotes and escapes the key.
    out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += pretty ? ": " : ":";
    if (pretty) {
      // At indent 0 the key stands at column 2, so a nested object's closing brace must come back
      // to 2 and its members to 4.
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
