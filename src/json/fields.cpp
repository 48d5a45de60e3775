/*
 * Turns JSON values into typed fields, with errors that name types and never the value itself.
 * parse_for makes the value from text, read_fields walks it by its shape and calls back with a
 * field index, and the callback can use the small readers below on each value. A failed Status
 * stops the walk at once and goes up unchanged.
 */
#include "json/fields.h"

namespace morva::json {

Status invalid_type(const Json& got, std::string_view expected) {
  return fail("invalid type: " + type_name(got) + ", expected " + std::string(expected));
}

Result<Json> parse_for(std::string_view text, const RecordShape& shape) {
  std::vector<bool> seen(shape.fields.size(), false);
  bool duplicate = false;
  // Only notes a repeat and lets the parse go on, so a syntax error found later is the one
  // reported.
  auto check = [&](int depth, Json::parse_event_t event, const Json& parsed) {
    // Depth 1 holds the keys of the top-level object.
    if (event != Json::parse_event_t::key || depth != 1) return;
    const auto& key = parsed.get_ref<const std::string&>();
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].key != key) continue;
      if (seen[i]) duplicate = true;
      seen[i] = true;
    }
  };
  auto value = parse_checked(text, check);
  if (value && duplicate) return fail("a key occurs twice in one object");
  return value;
}

Status read_fields(const Json& v, const RecordShape& shape, const FieldReader& read) {
  const auto& fields = shape.fields;
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // The map hands out its keys sorted, so read sees the fields in that order and not as
    // declared.
    for (const auto& [key, value] : v.items()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) {
          if (auto s = read(i, value); !s) return s;
          seen[i] = true;
          break;
        }
      }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required) return fail("missing field `" + std::string(fields[i].key) + "`");
    }
    return ok();
  }
  if (v.is_array()) {
    if (v.size() > fields.size()) {
      return fail("invalid length " + std::to_string(v.size()) + ", expected " + std::string(shape.positional));
    }
    // With three fields and a two-element array, index 2 passes only if it has_default; read is
    // then not called for it, and the field keeps what it held.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i < v.size()) {
        if (auto s = read(i, v[i]); !s) return s;
      } else if (!fields[i].has_default) {
        return fail("invalid length " + std::to_string(v.size()) + ", expected " + std::string(shape.positional));
      }
    }
    return ok();
  }
  return invalid_type(v, shape.expecting);
}

Status read_string(const Json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return ok();
}

Status read_i64(const Json& v, int64_t& out) {
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for both
  // kinds, hence the second test.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return ok();
  }
  // Compared as unsigned before the cast: 9223372036854775807 fits, one more falls through to the
  // range error.
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(v.get<uint64_t>());
    return ok();
  }
  if (v.is_number_unsigned()) return fail("invalid value: an integer beyond the range, expected i64");
  return invalid_type(v, "i64");
}

Status read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return ok();
}

Status read_number(const Json& v, double& out) {
  // Integers pass too and are converted.
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return ok();
}

Status read_optional_string(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return ok();
  }
  // Read into a local, so a failure leaves out as it was.
  std::string s;
  if (auto st = read_string(v, s); !st) return st;
  out = std::move(s);
  return ok();
}

Status read_optional_number(const Json& v, std::optional<double>& out) {
  if (v.is_null()) {
    out.reset();
    return ok();
  }
  double d = 0;
  if (auto st = read_number(v, d); !st) return st;
  out = d;
  return ok();
}

}  // namespace morva::json
