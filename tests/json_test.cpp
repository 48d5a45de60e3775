#include <gtest/gtest.h>

#include "json/json.h"

using morva::json::Json;
using morva::json::parse_strict;
using morva::json::Record;

TEST(ParseStrict, RefusesDuplicateKeysAtAnyDepthWithoutQuotingTheInput) {
  struct Case {
    const char* text;
    bool ok;
  };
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
      EXPECT_EQ(r.error().find("secret"), std::string::npos);
    }
  }
}

TEST(ParseStrict, ANulByteIsNeverWhiteSpace) {
  using namespace std::string_view_literals;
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
  r.field("phase", "ready").field("view", nullptr).field("anArray", Json::array({1, 2})).field("obj", Json{{"b", 1}, {"a", true}});
  EXPECT_EQ(r.dump(), R"({"phase":"ready","view":null,"anArray":[1,2],"obj":{"a":true,"b":1}})");
  EXPECT_EQ(r.dump_pretty(),
            "{\n  \"phase\": \"ready\",\n  \"view\": null,\n  \"anArray\": [\n    1,\n    2\n  ],\n"
            "  \"obj\": {\n    \"a\": true,\n    \"b\": 1\n  }\n}");
  EXPECT_EQ(Record().dump(), "{}");
}

TEST(Record, InvalidUtf8IsReplacedNotThrown) {
  Record r;
  r.field("t", std::string("a\xff"));
  EXPECT_EQ(r.dump(), "{\"t\":\"a\xEF\xBF\xBD\"}");
}
