// Reading typed records from JSON values, all or nothing. A record is read
// from an object by its keys (others passed over) or from an array by
// position, in the order its fields are declared.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace morva::json {

struct FieldRule {
  std::string_view key;
  // A missing key fails the reading in the object form.
  bool required;
  // The field may be left off the end of the positional form.
  bool has_default;
};

struct RecordShape {
  std::string_view expecting;   // "struct Clock"
  std::string_view positional;  // "struct Clock with 3 elements"
  std::span<const FieldRule> fields;
};

using FieldReader = std::function<Status(size_t index, const Json& value)>;

// Parses one JSON text that holds a flat record of this shape: a key of the
// shape given twice in the top-level object fails, as in parse_strict; any
// other key may repeat, since the record ignores it. The error never quotes
// the input.
Result<Json> parse_for(std::string_view text, const RecordShape& shape);

// Walks the value as the shape says and hands each present field to `read`.
Status read_fields(const Json& v, const RecordShape& shape, const FieldReader& read);

Status invalid_type(const Json& got, std::string_view expected);

// Reads a record R field by field: `field(r, index, value)` for each present
// field, all or nothing.
template <class R, class F>
Result<R> read_record(const Json& v, const RecordShape& shape, F&& field) {
  R r{};
  auto st = read_fields(v, shape, [&](size_t i, const Json& f) { return field(r, i, f); });
  if (!st) return std::move(st).take_error();
  return r;
}

// Row rules.
Status read_string(const Json& v, std::string& out);
// A whole number within the signed 64-bit range; a fraction or an exponent fails.
Status read_i64(const Json& v, int64_t& out);
Status read_bool(const Json& v, bool& out);
Status read_number(const Json& v, double& out);
// JSON null gives none.
Status read_optional_string(const Json& v, std::optional<std::string>& out);
Status read_optional_number(const Json& v, std::optional<double>& out);

template <class T>
using RecordReader = Result<T> (*)(const Json&);

// A record row whose null is none.
template <class T>
Status read_optional(const Json& v, std::optional<T>& out, RecordReader<T> reader) {
  if (v.is_null()) {
    out.reset();
    return ok();
  }
  auto r = reader(v);
  if (!r) return std::move(r).take_error();
  out = std::move(r).value();
  return ok();
}

// A record row that must be present and not null.
template <class T>
Status read_required(const Json& v, T& out, RecordReader<T> reader) {
  auto r = reader(v);
  if (!r) return std::move(r).take_error();
  out = std::move(r).value();
  return ok();
}

// An array row: null fails; every element read in order.
template <class T>
Status read_list(const Json& v, std::vector<T>& out, RecordReader<T> reader) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const Json& e : v) {
    auto r = reader(e);
    if (!r) return std::move(r).take_error();
    out.push_back(std::move(r).value());
  }
  return ok();
}

}  // namespace morva::json
