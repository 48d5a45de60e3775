/*
 * Follows a timer reply from its JSON text to the texts and flags of the tray. read_view sends the
 * text through body_json and read_timer_view; the tests then check whether it was accepted, what
 * the fields hold, or what tray_face makes of them. tray_face takes the local arrival time and the
 * local present, both in milliseconds since 1970, and the tests pass them as fixed numbers, so no
 * result depends on the real clock.
 */
#include <gtest/gtest.h>

#include "api.h"
#include "json/json.h"
#include "view.h"

using morva::json::Json;
using namespace morva::view;

namespace {

// Must stay the asOf of kMinimal: the face tests set local times around it and compare the outcome
// with resets written out as 09:30:10 in their JSON.
constexpr int64_t kAsOf = 1'797'413'400'000;  // 2026-12-16T09:30:00Z
const char* const kMinimal = R"({"asOf":"2026-12-16T09:30:00Z","today":{"ms":0,"rate":0},"dayEnds":"2026-12-17T00:00:00Z"})";

// A view with the three required keys and `extra` spliced in.
std::string view_with(const std::string& extra) {
  // Works only while kMinimal ends in a closing brace and extra holds at least one member, since a
  // comma is put before it. extra may name a key that is already there; the duplicate then comes
  // last and is the one that counts.
  std::string v = kMinimal;
  v.pop_back();
  return v + "," + extra + "}";
}

// The program's path: the reply body as the service client reads it, then
// the typed reader over that value.
morva::Result<TimerView> read_view(const std::string& text) { return read_timer_view(morva::api::body_json(text)); }

// nested(2) gives [[1]]. Put into view_with, the outer object adds a level, so a depth of 63 makes
// 64 levels in all, the most the reader takes, and 64 makes 65.
std::string nested(int depth, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

}  // namespace

// One bad member refuses the whole reply. null stands for absent where a value may be missing, as
// with running, paused, hunter and budgetMs, but is refused for text, for the lists and for
// personal. Unknown keys are ignored, also inside nested objects, and a value of the wrong type
// fails even when it could be converted, such as the string "100" for a number.
TEST(TimerViewRead, AcceptsAndRefusesAsAWhole) {
  struct Case {
    const char* what;
    std::string json;
    bool ok;
  };
  // An array can stand for an object, its members given by position. At the top the first five are
  // asOf, running, paused, today and dayEnds, and the last three may be left out; nine are too
  // many. A clock is [ms, rate, resetsAt], a name is [id, name], and running ends with its clock
  // as the seventh. The array form of a name needs both places, although the object form may leave
  // out the id.
  const Case cases[] = {
      {"only the required keys", kMinimal, true},
      {"missing today", R"({"asOf":"x","dayEnds":"y"})", false},
      {"missing asOf", R"({"today":[0,0,null],"dayEnds":"y"})", false},
      {"asOf in the wrong case is unknown", R"({"AsOf":"x","today":[0,0,null],"dayEnds":"y"})", false},
      {"asOf that is no moment still reads", R"({"asOf":"soon","today":[0,0,null],"dayEnds":"later"})", true},
      {"asOf a number", R"({"asOf":5,"today":[0,0,null],"dayEnds":"y"})", false},
      {"asOf null", R"({"asOf":null,"today":[0,0,null],"dayEnds":"y"})", false},
      {"today null", R"({"asOf":"x","today":null,"dayEnds":"y"})", false},
      {"projects null fails", view_with(R"("projects":null)"), false},
      {"reminders null fails", view_with(R"("reminders":null)"), false},
      {"running null is none", view_with(R"("running":null)"), true},
      {"paused null is none", view_with(R"("paused":null)"), true},
      {"hunter null is none", view_with(R"("hunter":null)"), true},
      {"hunter without art", view_with(R"("hunter":{})"), false},
      {"hunter art a number", view_with(R"("hunter":{"art":3})"), false},
      {"running without clock", view_with(R"("running":{"entryId":"e"})"), false},
      {"running without entryId", view_with(R"("running":{"clock":[0,1,null]})"), false},
      {"running personal null", view_with(R"("running":{"entryId":"e","clock":[0,1,null],"personal":null})"), false},
      {"running personal a string", view_with(R"("running":{"entryId":"e","clock":[0,1,null],"personal":"yes"})"), false},
      {"running project with only a name", view_with(R"("running":{"entryId":"e","clock":[0,1,null],"project":{"name":"P"}})"), true},
      {"running project with only an id", view_with(R"("running":{"entryId":"e","clock":[0,1,null],"project":{"id":"p"}})"), false},
      {"named id null fails", view_with(R"("paused":{"todo":{"id":null,"name":"T"}})"), false},
      {"running as a string", view_with(R"("running":"yes")"), false},
      {"budgetMs as a string of digits", view_with(R"("projects":[{"id":"p","month":{"tracked":[0,0,null],"budgetMs":"100"}}])"), false},
      {"budgetMs null is none", view_with(R"("projects":[{"id":"p","month":{"tracked":[0,0,null],"budgetMs":null}}])"), true},
      {"month without tracked", view_with(R"("projects":[{"id":"p","month":{"budgetMs":1}}])"), false},
      {"project without id", view_with(R"("projects":[{"month":null}])"), false},
      {"projects an object", view_with(R"("projects":{})"), false},
      {"one reminder without body fails all", view_with(R"("reminders":[{"id":"1","title":"t","body":"b"},{"id":"2","title":"t"}])"), false},
      {"unknown keys at every level", view_with(R"("windowLook":{"a":1},"running":{"entryId":"e","clock":{"ms":0,"rate":1,"x":2},"itemClock":[1,2,3]})"), true},
      {"a duplicate key counts with its last value", view_with(R"("asOf":"again")"), true},
      {"so does a nested one", view_with(R"("hunter":{"art":"a","art":"b"})"), true},
      {"a repeated key whose last value fails", view_with(R"("dayEnds":3)"), false},
      {"a look nested as deep as a reader takes", view_with(R"("look":)" + nested(63)), true},
      {"a look nested deeper", view_with(R"("look":)" + nested(64)), false},
      {"a NUL byte in a text", view_with(std::string(R"("x":"a)") + '\0' + R"(b")"), false},
      {"five-element array", R"(["2026-12-16T09:30:00Z",null,null,{"ms":1,"rate":0},"2026-12-17T00:00:00Z"])", true},
      {"four-element array", R"(["2026-12-16T09:30:00Z",null,null,{"ms":1,"rate":0}])", false},
      {"eight-element array", R"(["a",null,null,[0,0,null],"b",null,[],[]])", true},
      {"nine-element array", R"(["a",null,null,[0,0,null],"b",null,[],[],1])", false},
      {"running array of 6", view_with(R"("running":["e",null,null,null,null,false])"), false},
      {"running array of 7", view_with(R"("running":["e",null,null,null,null,false,[0,1,null]])"), true},
      {"paused array of 3", view_with(R"("paused":[null,null,{"name":"T"}])"), true},
      {"paused array of 2", view_with(R"("paused":[null,null])"), false},
      {"named array of 2", view_with(R"("paused":{"todo":["t","T"]})"), true},
      {"named array of 1", view_with(R"("paused":{"todo":["T"]})"), false},
      {"not an object", "[]", false},
      {"null", "null", false},
      {"a number", "42", false},
      {"huge numbers", view_with(R"("projects":[{"id":"p","month":{"tracked":[1e308,1e308,null],"budgetMs":-1e308}}])"), true},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_view(c.json).ok(), c.ok) << c.what;
}

TEST(TimerViewRead, ARepeatedKeyCountsWithItsLastValueOnBothSides) {
  const Json body = morva::api::body_json(view_with(R"("hunter":{"art":"a","art":"b"})"));
  EXPECT_EQ(body["hunter"]["art"], "b");  // what the page is sent
  auto v = read_timer_view(body);
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->hunter);
  EXPECT_EQ(v->hunter->art, "b");
}

TEST(TimerViewRead, MinimalViewHasDefaults) {
  auto v = read_view(kMinimal);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->as_of, "2026-12-16T09:30:00Z");
  EXPECT_FALSE(v->running);
  EXPECT_FALSE(v->paused);
  EXPECT_FALSE(v->hunter);
  EXPECT_TRUE(v->projects.empty());
  EXPECT_TRUE(v->reminders.empty());
}

// Text keeps its spaces, a name without id gets the empty string, and personal is false when left
// out. A budget may be negative and fractional.
TEST(TimerViewRead, FieldsAreKeptExactly) {
  auto v = read_view(view_with(R"("running":{"entryId":"e1","project":{"name":" Web "},"activity":{"id":"a","name":"Design"},"clock":{"ms":5,"rate":1,"resetsAt":"r"}},
    "hunter":{"art":"fire-female-s"},"projects":[{"id":"p","month":{"tracked":[1,1,null],"budgetMs":-2.5}},{"id":"q"}],
    "reminders":[{"id":"r1","title":"Stand-up","body":"In 5 minutes"}])"));
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->running->entry_id, "e1");
  EXPECT_EQ(v->running->project->id, "");
  EXPECT_EQ(v->running->project->name, " Web ");
  EXPECT_EQ(v->running->activity->name, "Design");
  EXPECT_FALSE(v->running->personal);
  EXPECT_EQ(v->running->clock.resets_at, "r");
  EXPECT_EQ(v->hunter->art, "fire-female-s");
  ASSERT_EQ(v->projects.size(), 2u);
  EXPECT_EQ(v->projects[0].month->budget_ms, -2.5);
  EXPECT_FALSE(v->projects[1].month);
  ASSERT_EQ(v->reminders.size(), 1u);
  EXPECT_EQ(v->reminders[0].body, "In 5 minutes");
}

TEST(TimerViewRead, ArrayFormReadsLikeTheObjectForm) {
  auto a = read_view(R"(["2026-12-16T09:30:00Z",null,null,{"ms":1,"rate":0},"2026-12-17T00:00:00Z"])");
  auto o = read_view(R"({"asOf":"2026-12-16T09:30:00Z","running":null,"paused":null,"today":{"ms":1,"rate":0},"dayEnds":"2026-12-17T00:00:00Z"})");
  ASSERT_TRUE(a.ok() && o.ok());
  EXPECT_EQ(a->as_of, o->as_of);
  EXPECT_EQ(a->day_ends, o->day_ends);
  EXPECT_EQ(a->today.ms, o->today.ms);
  EXPECT_EQ(a->tray_face(kAsOf, kAsOf), o->tray_face(kAsOf, kAsOf));
}

TEST(TimerViewRead, BudgetKeepsAnyNumber) {
  for (const char* b : {"100", "0.5", "-7", "1e3"}) {
    auto v = read_view(view_with(std::string(R"("projects":[{"id":"p","month":{"tracked":[0,0,null],"budgetMs":)") + b + "}}]"));
    ASSERT_TRUE(v.ok()) << b;
    EXPECT_EQ(*v->projects[0].month->budget_ms, std::stod(b));
  }
}

TEST(TimeTexts, FaceTextAndTooltipTimes) {
  struct Case {
    double ms;
    const char* hms;
    const char* hm;
  };
  // Parts of a second or minute are cut off, not rounded, and hours run on past 24: 90,061 s is 25
  // h, 1 min and 1 s. Negative times and NaN show zero. 1e300 is capped at the largest int64
  // number of seconds, 9,223,372,036,854,775,807; that is 2,562,047,788,015,215 whole hours and
  // 1,807 s more, hence 30:07.
  const Case cases[] = {
      {0, "0:00:00", "0:00"},
      {59'999, "0:00:59", "0:00"},
      {3'599'999, "0:59:59", "0:59"},
      {3'900'000, "1:05:00", "1:05"},
      {90'061'000, "25:01:01", "25:01"},
      {1'234.5, "0:00:01", "0:00"},
      {-5'000, "0:00:00", "0:00"},
      {std::nan(""), "0:00:00", "0:00"},
      {1e300, "2562047788015215:30:07", "2562047788015215:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hms(c.ms), c.hms) << c.ms;
    EXPECT_EQ(hours_minutes(c.ms), c.hm) << c.ms;
  }
}

TEST(Named, FirstRuleThatApplies) {
  const Named act{"a", "Design"}, proj{"p", "Website"}, tick{"t", "Bug 12"}, todo{"d", "Write"};
  struct Case {
    std::optional<Named> activity;
    bool personal;
    std::optional<Named> project, ticket, todo;
    const char* expected;
  };
  const Case cases[] = {
      {act, false, proj, tick, todo, "Design \u00b7 Website"},
      {act, true, std::nullopt, tick, todo, "Design"},
      {std::nullopt, true, proj, tick, todo, "Personal time"},
      {std::nullopt, false, proj, tick, todo, "Website"},
      {std::nullopt, false, std::nullopt, tick, todo, "Bug 12"},
      {std::nullopt, false, std::nullopt, std::nullopt, todo, "Write"},
      {std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, "your timer"},
  };
  for (const auto& c : cases) EXPECT_EQ(named(c.activity, c.personal, c.project, c.ticket, c.todo), c.expected);
}

namespace {

TrayFace face_of(const std::string& extra, int64_t received_at, int64_t now) {
  auto v = read_view(view_with(extra));
  // A reply that fails to read is reported here and gives an empty face, so the caller can go on
  // without touching a view that is not there.
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
  return v.ok() ? v->tray_face(received_at, now) : TrayFace{};
}

const char* const kRunningDesign =
    R"("running":{"entryId":"e","activity":{"name":"Design"},"project":{"id":"p","name":"Website"},"clock":{"ms":3900000,"rate":1}})";

}  // namespace

TEST(TrayFace, RunningTimerOfTheWorkedExample) {
  // Arrival and present are the same moment, so the clock shows its ms unchanged. The face carries
  // seconds, the tooltip only hours and minutes.
  TrayFace f = face_of(std::string(kRunningDesign) + R"(,"hunter":{"art":"no-such-art"})", kAsOf, kAsOf);
  EXPECT_EQ(f.face_text, "1:05:00");
  EXPECT_EQ(f.tooltip, "Morva Timer \u00b7 Design \u00b7 Website \u00b7 1:05");
  EXPECT_EQ(f.art, "no-such-art");
  EXPECT_TRUE(f.is_running);
  EXPECT_FALSE(f.is_paused);
  EXPECT_FALSE(f.over_budget);
}

TEST(TrayFace, ClocksAdvanceWithLocalTimeSinceArrival) {
  // Received one minute after asOf by a local clock that runs an hour behind:
  // elapsed times only count the local time since arrival.
  const int64_t received = kAsOf - 3'600'000 + 60'000;
  // 3,900,000 + 5,000 ms gives 1:05:05. Counting from asOf instead would make the elapsed time
  // -3,535,000 ms, since the local clock reads almost an hour less.
  TrayFace f = face_of(kRunningDesign, received, received + 5'000);
  EXPECT_EQ(f.face_text, "1:05:05");
}

TEST(TrayFace, ResetIsComparedWithTheServiceMoment) {
  // The reset is 10 s after asOf on the service; the local clock is an hour
  // behind, so only service time makes the reset take effect.
  const std::string today = R"("today":{"ms":7200000,"rate":1,"resetsAt":"2026-12-16T09:30:10Z"})";
  const int64_t received = kAsOf - 3'600'000;
  auto v = read_view(R"({"asOf":"2026-12-16T09:30:00Z",)" + today + R"(,"dayEnds":"x"})");
  ASSERT_TRUE(v.ok());
  // Service time is asOf plus the local time since arrival. After 9 s it is 09:30:09, before the
  // reset, so 7,200 + 9 s show. After 15 s it is 5 s past the reset, and the count starts from
  // zero at the reset.
  EXPECT_EQ(v->tray_face(received, received + 9'000).face_text, "2:00:09");
  EXPECT_EQ(v->tray_face(received, received + 15'000).face_text, "0:00:05");
}

TEST(TrayFace, UnparsableAsOfCountsFromArrivalOnLocalTime) {
  // With no readable asOf the local clock stands in for service time. In the first check the
  // present is 09:29:20, 50 s before the reset, and 60 s have passed since arrival, so 60,000 +
  // 60,000 ms give 0:02:00. In the second it is 09:30:20, 10 s past the reset, and only those 10 s
  // count.
  auto v = read_view(R"({"asOf":"whenever","today":{"ms":60000,"rate":1,"resetsAt":"2026-12-16T09:30:10Z"},"dayEnds":"x"})");
  ASSERT_TRUE(v.ok());
  // Local time before the reset: counts from ms.
  EXPECT_EQ(v->tray_face(kAsOf - 100'000, kAsOf - 40'000).face_text, "0:02:00");
  // Local time past the reset: compared with local time, so it resets.
  EXPECT_EQ(v->tray_face(kAsOf, kAsOf + 20'000).face_text, "0:00:10");
}

TEST(TrayFace, PausedAndIdleFaces) {
  // An empty paused object still means paused; with nothing to name, the tooltip falls back to the
  // fixed text. The paused and idle faces show the today clock, and its rate of 0 keeps the 30 s
  // since arrival from adding to it.
  auto paused = read_view(R"({"asOf":"2026-12-16T09:30:00Z","paused":{},"today":[3900000,0,null],"dayEnds":"x"})");
  ASSERT_TRUE(paused.ok());
  TrayFace f = paused->tray_face(kAsOf, kAsOf + 30'000);
  EXPECT_EQ(f.tooltip, "Morva Timer \u00b7 paused \u00b7 your timer \u00b7 1:05 today");
  EXPECT_EQ(f.face_text, "1:05:00");
  EXPECT_TRUE(f.is_paused);
  EXPECT_FALSE(f.is_running || f.over_budget);
  EXPECT_FALSE(f.art);

  auto idle = read_view(R"({"asOf":"2026-12-16T09:30:00Z","today":[59999,0,null],"dayEnds":"x"})");
  ASSERT_TRUE(idle.ok());
  TrayFace g = idle->tray_face(kAsOf, kAsOf);
  EXPECT_EQ(g.tooltip, "Morva Timer \u00b7 no timer running \u00b7 0:00 today");
  EXPECT_EQ(g.face_text, "0:00:59");
  EXPECT_FALSE(g.is_running || g.is_paused || g.over_budget);
}

TEST(TrayFace, RunningWinsOverPausedAndPersonalNaming) {
  TrayFace f = face_of(R"("paused":{"todo":{"name":"T"}},"running":{"entryId":"e","personal":true,"project":{"name":"Site"},"clock":[0,1,null]})", kAsOf, kAsOf + 1'000);
  EXPECT_TRUE(f.is_running);
  EXPECT_FALSE(f.is_paused);
  EXPECT_EQ(f.tooltip, "Morva Timer \u00b7 Personal time \u00b7 0:00");
  EXPECT_EQ(f.face_text, "0:00:01");
}

// Over budget needs a running timer whose project id equals that of an entry in projects, a budget
// above zero and tracked time that has reached it. The first entry with the id decides, even when
// it has no month and a later one would be over.
TEST(TrayFace, OverBudget) {
  struct Case {
    const char* what;
    std::string running_project;
    std::string projects;
    bool over;
  };
  const Case cases[] = {
      {"tracked equals budget", R"({"id":"p","name":"P"})", R"([{"id":"p","month":{"tracked":[1000,0,null],"budgetMs":1000}}])", true},
      {"tracked below budget", R"({"id":"p","name":"P"})", R"([{"id":"p","month":{"tracked":[999,0,null],"budgetMs":1000}}])", false},
      {"tracked grows past budget", R"({"id":"p","name":"P"})", R"([{"id":"p","month":{"tracked":[999,1,null],"budgetMs":1000}}])", true},
      {"zero budget never", R"({"id":"p","name":"P"})", R"([{"id":"p","month":{"tracked":[5000,0,null],"budgetMs":0}}])", false},
      {"negative budget never", R"({"id":"p","name":"P"})", R"([{"id":"p","month":{"tracked":[5000,0,null],"budgetMs":-1}}])", false},
      {"no budget", R"({"id":"p","name":"P"})", R"([{"id":"p","month":{"tracked":[5000,0,null]}}])", false},
      {"no month", R"({"id":"p","name":"P"})", R"([{"id":"p"}])", false},
      {"first entry decides", R"({"id":"p","name":"P"})", R"([{"id":"p"},{"id":"p","month":{"tracked":[5000,0,null],"budgetMs":1}}])", false},
      {"other project only", R"({"id":"p","name":"P"})", R"([{"id":"q","month":{"tracked":[5000,0,null],"budgetMs":1}}])", false},
      {"empty id matches empty id", R"({"name":"P"})", R"([{"id":"","month":{"tracked":[5000,0,null],"budgetMs":1}}])", true},
      {"empty id does not match others", R"({"name":"P"})", R"([{"id":"p","month":{"tracked":[5000,0,null],"budgetMs":1}}])", false},
      {"ids compare case-sensitively", R"({"id":"P","name":"P"})", R"([{"id":"p","month":{"tracked":[5000,0,null],"budgetMs":1}}])", false},
  };
  for (const auto& c : cases) {
    // The present is 1 s after arrival, so tracked [999,1] has grown to 1,999 ms and passes the
    // budget of 1,000, while [999,0] stays below.
    TrayFace f = face_of(R"("running":{"entryId":"e","project":)" + c.running_project +
                             R"(,"clock":[0,1,null]},"projects":)" + c.projects,
                         kAsOf, kAsOf + 1'000);
    EXPECT_EQ(f.over_budget, c.over) << c.what;
  }
  // No project at all differs from a project with an empty id: here the entry with id "" must not
  // match.
  TrayFace no_project = face_of(R"("running":{"entryId":"e","clock":[0,1,null]},"projects":[{"id":"","month":{"tracked":[5,0,null],"budgetMs":1}}])", kAsOf, kAsOf);
  EXPECT_FALSE(no_project.over_budget);
}

TEST(TrayFace, ExtremeTimesDoNotOverflow) {
  auto v = read_view(std::string(R"({"asOf":"9999-12-31T23:59:59Z","today":[1e308,1e308,null],"dayEnds":"x"})"));
  ASSERT_TRUE(v.ok());
  const auto min = std::numeric_limits<int64_t>::min();
  const auto max = std::numeric_limits<int64_t>::max();
  // The distance between these two times does not fit in int64, and the clock values are near the
  // largest double, so plain sums would overflow. Both directions are tried.
  EXPECT_FALSE(v->tray_face(min, max).face_text->empty());
  EXPECT_FALSE(v->tray_face(max, min).face_text->empty());
}
