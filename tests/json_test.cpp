/*
 * Checks how JSON text from outside is read and how records are written. The reader tests run one
 * table of awkward values against one table of parsers: each parser is wrapped in a function that
 * plants the value in an object it would otherwise accept and says whether it still does. They all
 * share the depth cap and the refusal of NUL bytes, while only the strict parser also refuses a
 * repeated key. The Record tests cover field order, layout and text that is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include "api.h"
#include "auth.h"
#include "json/json.h"
#include "settings.h"
#include "store.h"
#include "view.h"

using morva::json::Json;
using morva::json::parse_strict;
using morva::json::Record;

TEST(ParseStrict, RefusesDuplicateKeysAtAnyDepthWithoutQuotingTheInput) {
  struct Case {
    const char* text;
    bool ok;
  };
  // A key must be unique within its own object only, at whatever depth. A repeat is refused even
  // when both values are equal, as with "q" below.
  const Case cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":{"x":1},"b":{"x":2}})", true},  // the same key in two objects
      {R"([{"a":1},{"a":1}])", true},
      {R"({"a":1,"a":2})", false},
      {R"({"o":{"k":"secret-token","k":1}})", false},
      {R"([1,{"z":[{"q":1,"q":1}]}])", false},
      {R"({"a":1)", false},
      {R"({"a":1} trailing)", false},
      {"", false},
      {"\xff", false},
  };
  for (const auto& c : cases) {
    auto r = parse_strict(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) {
      // Error texts may end up in front of people or in logs, so they must not quote the input,
      // which here holds a token.
      EXPECT_EQ(r.error().find("secret"), std::string::npos);
    }
  }
}

TEST(ParseStrict, ANulByteIsNeverWhiteSpace) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the literal's full length, so "{}\0" is 3 bytes. As a plain C string it
  // would end at the NUL and pass for "{}".
  const std::pair<std::string_view, bool> cases[] = {
      {"{}"sv, true},
      {"{} \n"sv, true},
      {"{}\0"sv, false},
      {"{}\0{\"more\":1}"sv, false},
      {"\0{}"sv, false},
      {"[1,\0 2]"sv, false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse_strict(text).ok(), ok) << text.size();
}

TEST(Record, WritesFieldsInTheirOrderCompactAndPretty) {
  Record r;
  // The record keeps the order of the calls, but a nested Json object sorts its keys: "b" goes in
  // first here and "a" comes out first.
  r.field("phase", "ready").field("view", nullptr).field("anArray", Json::array({1, 2})).field("obj", Json{{"b", 1}, {"a", true}});
  EXPECT_EQ(r.dump(), R"({"phase":"ready","view":null,"anArray":[1,2],"obj":{"a":true,"b":1}})");
  EXPECT_EQ(r.dump_pretty(),
            "{\n  \"phase\": \"ready\",\n  \"view\": null,\n  \"anArray\": [\n    1,\n    2\n  ],\n"
            "  \"obj\": {\n    \"a\": true,\n    \"b\": 1\n  }\n}");
  EXPECT_EQ(Record().dump(), "{}");
}

TEST(Record, InvalidUtf8IsReplacedNotThrown) {
  Record r;
  // The byte FF never occurs in valid UTF-8; it comes out as the replacement character U+FFFD,
  // which is EF BF BD.
  r.field("t", std::string("a\xff"));
  EXPECT_EQ(r.dump(), "{\"t\":\"a\xEF\xBF\xBD\"}");
}

namespace {

// `depth` arrays around 1.
std::string nested(size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// `depth` objects, each the value of "a" in the one around it.
std::string nested_objects(size_t depth) {
  std::string text;
  // A depth of 2 gives {"a":{"a":1}}.
  for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

// Cuts the closing brace and adds one more key, so the object must end in its brace and already
// hold a key: {"a":1} with [1] becomes {"a":1,"x":[1]}. The extra text goes in raw and may be
// broken JSON.
std::string with_extra(const std::string& object, const std::string& extra) {
  return object.substr(0, object.size() - 1) + ",\"x\":" + extra + "}";
}

// Every reader of JSON text that comes from outside, each over an object
// that it accepts, with `extra` as the value of a key it does not read.
struct Reader {
  const char* name;
  bool (*accepts)(const std::string& extra);
};

// Each object must be accepted as it stands, or a refusal would prove nothing. When a reader
// starts to need another key, add it here; the accepted cases fail until then.
const Reader kReaders[] = {
    {"parse_strict", [](const std::string& x) { return parse_strict(with_extra(R"({"a":1})", x)).ok(); }},
    {"body_json", [](const std::string& x) { return !morva::api::body_json(with_extra(R"({"a":1})", x)).is_null(); }},
    {"read_tokens",
     [](const std::string& x) {
       return morva::auth::read_tokens(with_extra(R"({"access_token":"a","refresh_token":"r","expires_in":1})", x)).ok();
     }},
    {"read_refusal", [](const std::string& x) { return morva::auth::read_refusal(with_extra(R"({"error":"e"})", x)).ok(); }},
    {"read_registered",
     [](const std::string& x) { return morva::auth::read_registered(with_extra(R"({"client_id":"c"})", x)).ok(); }},
    {"read_session",
     [](const std::string& x) {
       return morva::store::read_session(
                  with_extra(R"({"server":"s","clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":1})", x))
           .ok();
     }},
    {"settings", [](const std::string& x) { return morva::settings::parse(with_extra(R"({"pinned":true})", x)).ok(); }},
    {"timer view",
     [](const std::string& x) {
       return morva::view::read_timer_view_text(with_extra(R"({"asOf":"a","today":[0,0,null],"dayEnds":"d"})", x)).ok();
     }},
};

}  // namespace

TEST(Readers, RefuseNestingBeyondTheCapAndNulBytesWhileReading) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string extra;  // one level inside the top-level object
    bool ok;
  };
  // The object around the value is itself one level, so cap - 1 levels inside it reach the cap
  // exactly and cap levels go one beyond.
  const size_t cap = morva::json::kMaxDepth;
  const Case cases[] = {
      {"arrays up to the cap", nested(cap - 1), true},
      {"objects up to the cap", nested_objects(cap - 1), true},
      {"arrays one beyond", nested(cap), false},
      {"objects one beyond", nested_objects(cap), false},
      // A 200 KB body that overflowed the stack when it was written out.
      {"arrays 100,000 deep", nested(100'000), false},
      {"objects 70,000 deep", nested_objects(70'000), false},
      {"a NUL inside a text", "\"a\0b\""s, false},
      {"a NUL after the value", "1}\0"s, false},
  };
  // The reader's name and the case go into the message, since one line checks all pairs.
  for (const auto& reader : kReaders) {
    for (const auto& c : cases) EXPECT_EQ(reader.accepts(c.extra), c.ok) << reader.name << ": " << c.what;
  }
}

TEST(Readers, OnlyTheStrictReaderRefusesARepeatedKey) {
  // The checked reader lets a repeated key pass, and the last value wins.
  EXPECT_EQ(*morva::json::parse_checked(R"({"a":1,"a":2})"), Json::parse(R"({"a":2})"));
  EXPECT_EQ(parse_strict(R"({"a":1,"a":2})").error(), "a key occurs twice in one object");
  EXPECT_EQ(parse_strict(nested(100'000)).error(), "JSON nested too deeply");
}
