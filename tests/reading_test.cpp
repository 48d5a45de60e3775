#include <gtest/gtest.h>

#include "app/reading.h"

using namespace morva::app;
using morva::json::Json;

namespace {

std::string describe(const ReplyEffect& e) {
  if (std::holds_alternative<Nothing>(e)) return "nothing";
  if (auto* v = std::get_if<TakeView>(&e)) return "view " + v->timer.dump();
  const auto& p = std::get<SetProblem>(e);
  return "problem " + p.kind + (p.keep_view ? " keep: " : " drop: ") + p.text;
}

}  // namespace

TEST(ReplyEffect, ByStatusAndBody) {
  const std::string view = R"({"asOf":"2026-12-16T09:30:00Z"})";
  struct Case {
    uint16_t status;
    std::string body;
    std::string effect;
  };
  const Case cases[] = {
      {200, R"({"timer":)" + view + "}", "view " + view},
      {200, view, "view " + view},
      {200, R"({"timer":{"asOf":5,"bogus":true}})", R"(view {"asOf":5,"bogus":true})"},
      {200, R"({"timer":null})", "nothing"},
      {200, R"({"timer":{"AsOf":"x"}})", "nothing"},
      {200, R"({"timer":[1]})", "nothing"},
      {200, "[]", "nothing"},
      {201, view, "nothing"},
      {204, "null", "nothing"},
      {403, R"({"error":"plan"})", std::string("problem plan drop: ") + kPlanText},
      {403, R"({"error":"Plan"})", "nothing"},
      {403, R"({"error":"insufficient_scope"})", "nothing"},
      {403, "null", "nothing"},
      {423, R"({"error":"Closed for the holidays."})", "problem closed drop: Closed for the holidays."},
      {423, R"({"error":""})", std::string("problem closed drop: ") + kClosedText},
      {423, R"({"error":7})", std::string("problem closed drop: ") + kClosedText},
      {423, R"("paused")", std::string("problem closed drop: ") + kClosedText},
      {429, "{}", std::string("problem offline keep: ") + kBreakText},
      {499, "{}", "nothing"},
      {500, "{}", std::string("problem offline keep: ") + kServerTroubleText},
      {503, view, std::string("problem offline keep: ") + kServerTroubleText},
      {302, view, "nothing"},
      {401, "{}", "nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(reply_effect(c.status, Json::parse(c.body))), c.effect) << c.status << " " << c.body;
}

TEST(NewReminders, RecordsEachIdOnceAndKeepsTheLastFifty) {
  auto r = [](const char* id) { return morva::view::Reminder{id, std::string("t") + id, "b"}; };
  std::vector<std::string> shown;
  auto fresh = new_reminders(shown, {r("a"), r("b"), r("a")});
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].id, "a");
  EXPECT_EQ(fresh[1].id, "b");
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(new_reminders(shown, {r("b")}).empty());

  std::vector<std::string> full;
  for (int i = 0; i < 50; ++i) full.push_back("id" + std::to_string(i));
  EXPECT_TRUE(new_reminders(full, {r("id7")}).empty());
  EXPECT_EQ(full.size(), 50u);
  EXPECT_EQ(new_reminders(full, {r("new")}).size(), 1u);
  EXPECT_EQ(full.size(), 50u);
  EXPECT_EQ(full.front(), "id1");
  EXPECT_EQ(full.back(), "new");
  // The dropped id counts as new again.
  EXPECT_EQ(new_reminders(full, {r("id0")}).size(), 1u);
}

TEST(PollWait, FollowsTheServiceDay) {
  constexpr int64_t asOf = 1'797'413'400'000;  // 2026-12-16T09:30:00Z
  auto view = [](const char* as_of, const char* day_ends) {
    morva::view::TimerView v;
    v.as_of = as_of;
    v.day_ends = day_ends;
    return std::optional<morva::view::TimerView>(v);
  };
  struct Case {
    const char* what;
    std::optional<morva::view::TimerView> v;
    int64_t received_at;
    int64_t now;
    int64_t wait;
  };
  const Case cases[] = {
      {"no view", std::nullopt, asOf, asOf, 30'000},
      {"dayEnds no moment", view("2026-12-16T09:30:00Z", "tonight"), asOf, asOf, 30'000},
      {"day ends in 10 s", view("2026-12-16T09:30:00Z", "2026-12-16T09:30:10Z"), asOf, asOf, 12'000},
      {"day ends in an hour", view("2026-12-16T09:30:00Z", "2026-12-16T10:30:00Z"), asOf, asOf, 30'000},
      {"exactly 30 s", view("2026-12-16T09:30:00Z", "2026-12-16T09:30:28Z"), asOf, asOf, 30'000},
      {"20 s after asOf, local clock an hour behind", view("2026-12-16T09:30:00Z", "2026-12-16T09:30:20Z"), asOf - 3'600'000,
       asOf - 3'600'000 + 5'000, 17'000},
      {"20 s after asOf, local clock ahead", view("2026-12-16T09:30:00Z", "2026-12-16T09:30:20Z"), asOf + 90'000, asOf + 90'000, 22'000},
      {"day ended two seconds ago", view("2026-12-16T09:30:00Z", "2026-12-16T09:29:58Z"), asOf, asOf, 30'000},
      {"one ms left", view("2026-12-16T09:30:00Z", "2026-12-16T09:29:58.001Z"), asOf, asOf, 1},
      {"asOf no moment counts no skew", view("later", "2026-12-16T09:30:10Z"), asOf - 50'000, asOf, 12'000},
      {"offsets are instants", view("2026-12-16T11:30:00+02:00", "2026-12-16T09:30:10Z"), asOf, asOf, 12'000},
      {"extreme times", view("0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z"), std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::min(), 30'000},
  };
  for (const auto& c : cases) EXPECT_EQ(poll_wait_ms(c.v, c.received_at, c.now), c.wait) << c.what;
}
