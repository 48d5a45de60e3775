/*
 * Checks how a clock computes its reading and how it is read from JSON. A reading starts from ms
 * at the asOf moment and grows by rate for each elapsed millisecond; once a reset moment has
 * passed, it counts from zero at that moment instead. The JSON tests cover the object and array
 * forms and the error texts.
 */
#include <gtest/gtest.h>

#include "clock.h"
#include "json/json.h"

using morva::clock::Clock;
using morva::clock::read_clock;
using morva::json::Json;

namespace {

constexpr int64_t kAsOf = 1'797'413'400'000;  // 2026-12-16T09:30:00Z
const char* const kResetAtAsOfPlus1h = "2026-12-16T10:30:00Z";

// Without a third argument the clock has no reset.
Clock make(double ms, double rate, std::optional<std::string> resets_at = std::nullopt) {
  return Clock{ms, rate, std::move(resets_at)};
}

}  // namespace

TEST(ClockRead, FollowsTheResetRule) {
  struct Case {
    const char* what;
    Clock clock;
    int64_t now;
    double expected;
  };
  // One hour after kAsOf. At reset + 1'000 a rate of 1 reads 1'000, since the 1'500 from before no
  // longer counts; at reset - 1 it still reads 1'500 + 3'599'999.
  const int64_t reset = kAsOf + 3'600'000;
  const Case cases[] = {
      {"grows from ms at asOf", make(1'500, 1), kAsOf + 2'000, 3'500},
      {"at the reset moment reads 0", make(1'500, 1, kResetAtAsOfPlus1h), reset, 0},
      {"a second after the reset reads 1000", make(1'500, 1, kResetAtAsOfPlus1h), reset + 1'000, 1'000},
      {"a reset after now is ignored", make(1'500, 1, kResetAtAsOfPlus1h), reset - 1, 1'500 + 3'599'999},
      {"an invalid reset is treated as absent", make(1'500, 1, "tomorrow"), reset + 1'000, 1'500 + 3'601'000},
      {"an offset is the same instant", make(1'500, 1, "2026-12-16T12:30:00+02:00"), reset + 1'000, 1'000},
      {"rate 0 stays at ms before the reset", make(1'500, 0, kResetAtAsOfPlus1h), reset - 1, 1'500},
      {"rate 0 reads 0 from the reset on", make(1'500, 0, kResetAtAsOfPlus1h), reset + 50'000, 0},
      {"now before asOf never reads negative", make(100, 1), kAsOf - 5'000, 0},
      {"half rate", make(0, 0.5), kAsOf + 1'000, 500},
      {"NaN reads 0", make(std::nan(""), 1), kAsOf, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.clock.read(kAsOf, c.now), c.expected) << c.what;
}

TEST(ClockRead, ExtremeMomentsSaturateInsteadOfOverflowing) {
  const auto max = std::numeric_limits<int64_t>::max();
  const auto min = std::numeric_limits<int64_t>::min();
  // The true distance is 2^64 - 1, which no int64_t can hold, so a plain subtraction would
  // overflow. With the moments swapped the reading stops at 0.
  EXPECT_GT(make(0, 1).read(min, max), 9e18);
  EXPECT_EQ(make(0, 1).read(max, min), 0);
}

TEST(ClockJson, AcceptsTheObjectAndArrayFormsAndRefusesTheRest) {
  struct Case {
    const char* json;
    bool ok;
  };
  // The object form may omit resetsAt and carry extra keys, but the array form needs exactly three
  // elements. The reset text is not parsed here; a bad one is treated as absent when the clock is
  // read.
  const Case cases[] = {
      {R"({"ms":1500,"rate":1})", true},
      {R"([1500,1,null])", true},
      {R"({"ms":1500,"rate":1,"resetsAt":null,"other":[1]})", true},
      {R"({"ms":-2,"rate":0.25,"resetsAt":"not checked here"})", true},
      {R"({"ms":18446744073709551615,"rate":1})", true},
      {R"([1500,1,"2026-12-16T10:30:00Z"])", true},
      {R"({"ms":1500})", false},
      {R"({"rate":1})", false},
      {R"([1500,1])", false},
      {R"([1500,1,null,null])", false},
      {R"(["1500",1,null])", false},
      {R"({"ms":"1500","rate":1})", false},
      {R"({"ms":1500,"rate":1,"resetsAt":5})", false},
      {R"({"ms":null,"rate":1})", false},
      {"null", false},
      {"1500", false},
      {R"("1500")", false},
      {"true", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_clock(Json::parse(c.json)).ok(), c.ok) << c.json;
}

TEST(ClockJson, ObjectAndArrayFormsReadAlike) {
  auto a = read_clock(Json::parse(R"({"ms":1500,"rate":1})"));
  auto b = read_clock(Json::parse(R"([1500,1,null])"));
  // Both must have succeeded before their fields are read.
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->ms, b->ms);
  EXPECT_EQ(a->rate, b->rate);
  EXPECT_EQ(a->resets_at, b->resets_at);
  EXPECT_EQ(a->read(kAsOf, kAsOf + 10), 1'510);
}

TEST(ClockJson, ErrorsNameTheExpectedStruct) {
  EXPECT_NE(read_clock(Json(nullptr)).error().find("struct Clock"), std::string::npos);
  // Two elements are one too few, so the message also has to give the expected length.
  EXPECT_NE(read_clock(Json::parse("[1,2]")).error().find("struct Clock with 3 elements"), std::string::npos);
}
