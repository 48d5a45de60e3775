// Strict JSON reading and record writing.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace morva::json {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects that a reader takes in: far above
// any value the service or the program writes, and far below what the JSON
// map's recursive writing, copying and comparing can bear.
inline constexpr int kMaxDepth = 64;

// Sees each event of a parse with the number of arrays and objects around
// it: 0 for the top-level value's start, 1 for the top-level object's keys.
using ParseWatch = std::function<void(int depth, Json::parse_event_t event, const Json& parsed)>;

// Parses one JSON text as every reader of text from outside does: a NUL byte
// (which the parser would take for the end of the text) and nesting deeper
// than kMaxDepth refuse it while it is read, before anything recurses over
// the value. Duplicate keys are left to `watch`; the JSON map keeps the last.
// The error never quotes the input, since a body can carry tokens.
Result<Json> parse_checked(std::string_view text, const ParseWatch& watch = nullptr);

// parse_checked that also refuses a key that occurs twice in one object (the
// JSON map would silently keep the last one).
Result<Json> parse_strict(std::string_view text);

// Names a JSON value's type for error texts ("a string", "null", ...).
std::string type_name(const Json& v);

// A JSON object written in the order its fields are added (the JSON map
// sorts its keys, records keep their declared order).
class Record {
 public:
  Record& field(std::string key, Json value);
  // Compact text.
  std::string dump() const;
  // Pretty text, two spaces an indent, as the preferences file is written.
  std::string dump_pretty() const;

 private:
  std::vector<std::pair<std::string, Json>> fields_;
  void write(std::string& out, int indent, bool pretty) const;
};

// Writes a JSON value in the same style as Record::dump_pretty, or compact;
// text that is not UTF-8 is replaced, never thrown over.
std::string dump_pretty(const Json& v);
std::string dump(const Json& v);

// An optional value as itself, or null when absent.
template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace morva::json
