/*
 * Drives day changes, notes, ticket moves and searches against a scripted local service, then
 * checks the requests it logged, the value returned and the application's snapshot. Day is the
 * common start: the application has read day 1 and the service already holds day 2, so day 2 in a
 * snapshot proves that another reading took place. An answered change is followed by a reading of
 * the timer, whereas a search or a change without an answer is not. Tests script a path before
 * making the call, since the call uses the answer at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/day.h"
#include "app/reading.h"
#include "fakes/service_app.h"

using morva::json::Json;
using morva::testing::Answer;
using morva::testing::json_answer;
using morva::testing::ServiceApp;
using morva::testing::text_answer;

namespace {

// A GET of this path is a reading; the tests count requests to it to tell whether one followed a
// call.
constexpr const char* kTimerPath = "/api/v1/timer";
constexpr const char* kToday = "/api/v1/timer/today";
constexpr const char* kSearch = "/api/v1/timer/search";

// "METHOD path" of every request the service saw, in order.
std::vector<std::string> lines(const ServiceApp& s) {
  std::vector<std::string> out;
  for (const auto& r : s.svc.requests()) out.push_back(r.method + " " + r.path);
  return out;
}

// A signed-in application already showing a view.
struct Day : ServiceApp {
  Day() : Day(Options{}) {}
  explicit Day(Options o) : ServiceApp(o) {
    svc.set_timer(Json{{"asOf", "2026-12-16T09:30:00Z"}, {"day", 1}});
    morva::app::read_timer(app());
    // Set after the reading, so the snapshot still shows day 1 until something reads the timer
    // again.
    svc.set_timer(Json{{"asOf", "2026-12-16T09:31:00Z"}, {"day", 2}});
    // Drops the set-up's own reading from the log, so that the first request a test finds is the
    // one its call made.
    svc.clear_log();
    fx.shell.clear_emitted();
  }
};

}  // namespace

TEST(DayChanges, EachSendsItsBodyAndReadsTheTimerBeforeAnswering) {
  struct Case {
    const char* name;
    // The calls differ in arguments and result type, so each case reduces its own to whether it
    // succeeded.
    std::function<bool(ServiceApp&)> run;  // true when it succeeded
    const char* request;
    const char* body;
  };
  // Bodies are compared as text, so key order matters: "done" comes before "id". Two cases guard
  // what is easily lost: a null time is sent as an explicit null, not left out, and a title keeps
  // its surrounding blanks.
  const Case cases[] = {
      {"mark_done", [](ServiceApp& s) { return morva::app::mark_done(s.app(), "d 1", true).ok(); },
       "PATCH /api/v1/timer/today", R"({"done":true,"id":"d 1"})"},
      {"set_todo_time", [](ServiceApp& s) { return morva::app::set_todo_time(s.app(), "d", Json{{"min", 30}}).ok(); },
       "PATCH /api/v1/timer/today", R"({"id":"d","timeFor":{"min":30}})"},
      {"set_todo_time with null", [](ServiceApp& s) { return morva::app::set_todo_time(s.app(), "d", nullptr).ok(); },
       "PATCH /api/v1/timer/today", R"({"id":"d","timeFor":null})"},
      {"add_todo", [](ServiceApp& s) { return morva::app::add_todo(s.app(), "  Call Ana ").ok(); },
       "POST /api/v1/timer/today", R"({"title":"  Call Ana "})"},
      {"save_note", [](ServiceApp& s) { return morva::app::save_note(s.app(), "note").ok(); },
       "POST /api/v1/timer/notes", R"({"body":"note"})"},
      {"move_ticket", [](ServiceApp& s) { return morva::app::move_ticket(s.app(), "T-1", "done").ok(); },
       "POST /api/v1/timer/move", R"({"status":"done","taskId":"T-1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Day s;
    EXPECT_TRUE(c.run(s));
    // Comparing the full list also rules out a repeated change or a second reading.
    EXPECT_EQ(lines(s), (std::vector<std::string>{c.request, std::string("GET ") + kTimerPath}));
    EXPECT_EQ(s.svc.requests().front().body, c.body);
    EXPECT_EQ(s.svc.requests().front().header("content-type"), "application/json");
    // The changed day was published before the answer came back.
    EXPECT_EQ(s.snap().view.value("day", 0), 2);
  }
}

TEST(DayChanges, TheReplyDecidesTheAnswer) {
  struct Case {
    const char* name;
    Answer answer;
    std::optional<std::string> error;  // none: success
    // Whether the snapshot must end with a SignIn problem.
    bool scope_problem;
  };
  // A 204 or 200 succeeds whatever its body says, and so does a 422 whose code is needs_evidence.
  // Otherwise a non-empty text under "error" becomes the error as it stands; a missing, empty or
  // non-text one gives the sentence with the status. The scope code must match exactly: one
  // trailing space or a capital letter makes it an ordinary error that raises no problem.
  const Case cases[] = {
      {"204 without a body", text_answer(204, ""), {}, false},
      {"200 with an error text", json_answer(200, {{"error", "late"}}), {}, false},
      {"422 needing evidence", json_answer(422, {{"error", "needs_evidence"}}), {}, false},
      {"422 with another code", json_answer(422, {{"error", "too_long"}}), "too_long", false},
      {"422 without a body", text_answer(422, ""), "Morva answered 422. Try again in a moment.", false},
      {"403 for the scope", json_answer(403, {{"error", "insufficient_scope"}}), morva::app::kDayScopeText, true},
      {"403 for a code that only looks like it", json_answer(403, {{"error", "insufficient_scope "}}),
       "insufficient_scope ", false},
      {"403 for the scope in other case", json_answer(403, {{"error", "Insufficient_scope"}}), "Insufficient_scope",
       false},
      {"500 with the empty text", json_answer(500, {{"error", ""}}), "Morva answered 500. Try again in a moment.",
       false},
      {"500 with a number", json_answer(500, {{"error", 7}}), "Morva answered 500. Try again in a moment.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Day s;
    s.svc.script(kToday, c.answer);
    auto answer = morva::app::mark_done(s.app(), "d", true);
    // An empty optional in the case means that success is expected.
    EXPECT_EQ(answer.ok(), !c.error);
    // The second condition keeps error() from being asked of a success when the check above has
    // already failed.
    if (c.error && !answer.ok()) {
      EXPECT_EQ(answer.error(), *c.error);
    }
    // A refusal is an answer too, so the timer is read once in every case and the view moves to
    // day 2.
    EXPECT_EQ(s.svc.requests_to(kTimerPath).size(), 1u);
    const auto snap = s.snap();
    EXPECT_EQ(snap.phase, morva::app::Phase::Ready);
    EXPECT_EQ(snap.view.value("day", 0), 2);
    if (c.scope_problem) {
      // The timer has been read by now, and the scope problem must stand beside the new view with
      // the phase still Ready.
      ASSERT_TRUE(snap.problem);
      EXPECT_EQ(snap.problem->kind, morva::app::ProblemKind::SignIn);
      EXPECT_EQ(snap.problem->text, morva::app::kDayScopeText);
    } else {
      EXPECT_FALSE(snap.problem);
    }
  }
}

TEST(DayChanges, ACallThatGetsNoAnswerIsNotFollowedByAReading) {
  ServiceApp::Options o;
  // The limit of 100 ms runs out long before the 5 s delay set below, so the call ends without a
  // reply.
  o.timeout = std::chrono::milliseconds(100);
  Day s(o);
  Answer late = text_answer(204, "");
  late.delay = std::chrono::seconds(5);
  s.svc.script(kToday, late);
  auto answer = morva::app::add_todo(s.app(), "t");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "127.0.0.1 didn't answer in time. Trying again soon.");
  // Unlike a refusal, silence from the service must not lead to a second request.
  EXPECT_TRUE(s.svc.requests_to(kTimerPath).empty());
  ASSERT_TRUE(s.snap().problem);
  EXPECT_EQ(s.snap().problem->kind, morva::app::ProblemKind::Offline);
}

TEST(DayChanges, AScopeRefusalAnsweredAfterASignOutLeavesTheSignedOutStateAlone) {
  Day s;
  Answer refused = json_answer(403, {{"error", "insufficient_scope"}});
  // Leaves time to change the session after the request has arrived but before its refusal does.
  refused.delay = std::chrono::milliseconds(300);
  s.svc.script(kToday, refused);
  // The call blocks until the refusal comes, so it needs its own thread while this one signs out.
  std::thread late([&] { EXPECT_FALSE(morva::app::mark_done(s.app(), "d", true).ok()); });
  while (s.svc.requests_to(kToday).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Runs once the service has logged the request, so the call belongs to the earlier session.
  // Raising the epoch together with the phase stands for the sign-out.
  morva::app::update(s.app(), [](morva::app::Shared& shared) {
    ++shared.session_epoch;
    shared.current_snapshot.phase = morva::app::Phase::SignedOut;
  });
  // The refusal must have been handled before the snapshot is checked; an earlier look would pass
  // without testing anything.
  late.join();
  EXPECT_FALSE(s.snap().problem);
}

TEST(SaveNote, AnswersTheNoteIdWhenItIsAText) {
  struct Case {
    Answer answer;
    std::string id;
  };
  // An id that is a number, sits in an array or is absent gives an empty text, not an error: the
  // note was accepted all the same. A 422 for needs_evidence counts as accepted and can carry an
  // id too.
  const Case cases[] = {
      {json_answer(201, {{"id", "n-7"}}), "n-7"},
      {json_answer(200, {{"id", 7}}), ""},
      {json_answer(200, Json::array({"n-7"})), ""},
      {json_answer(422, {{"error", "needs_evidence"}, {"id", "n-8"}}), "n-8"},
      {json_answer(422, {{"error", "needs_evidence"}}), ""},
  };
  for (const auto& c : cases) {
    Day s;
    s.svc.script("/api/v1/timer/notes", c.answer);
    auto id = morva::app::save_note(s.app(), "b");
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(*id, c.id);
  }
}

TEST(MoveTicket, NeedingEvidenceOpensTheMoveInTheMainWindow) {
  Day s;
  // Starts the window on a neutral page, so the address checked at the end can only come from the
  // move.
  s.fx.shell.with_window("main", [](morva::testing::FakeWindow& w) { w.url = "about:blank"; });
  s.svc.script("/api/v1/timer/move", json_answer(422, {{"error", "needs_evidence"}}));
  auto answer = morva::app::move_ticket(s.app(), "T 1&2", "in review");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "opened");
  // Query values are form-encoded: the space in "T 1&2" becomes a plus and the ampersand %26,
  // which keeps it from ending the move parameter.
  const std::string expected = s.svc.base_url() + "/focus?move=T+1%262&to=in+review";
  // The main window checks the service and then navigates on the main thread.
  morva::testing::settle(s.app());
  EXPECT_EQ(s.fx.shell.window("main")->url, expected);
}

TEST(MoveTicket, MovedOpensNoWindow) {
  Day s;
  s.svc.script("/api/v1/timer/move", json_answer(201, Json::object()));
  auto answer = morva::app::move_ticket(s.app(), "T-1", "done");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "moved");
  // Comes before the counts, so that background work does not change them while they are checked.
  s.app().tasks.stop_all();
  EXPECT_EQ(s.fx.shell.count("navigate"), 0u);
  EXPECT_EQ(s.fx.shell.count("build_window"), 0u);
}

TEST(SearchText, TrimsWhiteSpaceAndKeepsThreeHundredCharacters) {
  std::string e_acute;
  // Each character takes two bytes, so 300 of them fill 600 bytes; a limit counted in bytes would
  // keep only 150.
  for (int i = 0; i < 300; ++i) e_acute += "\xC3\xA9";
  struct Case {
    const char* name;
    std::string query;
    std::string sent;
  };
  // Trimming covers Unicode blanks at both ends, yet the no-break space between "a" and "b" stays.
  // The literals in that case are split because a hex escape swallows any hex digit after it, and
  // both "a" and "b" are hex digits.
  const Case cases[] = {
      {"blanks around", "  two words \t", "two words"},
      {"empty", "", ""},
      {"blanks only", " \t\n ", ""},
      {"Unicode white space", "\xE3\x80\x80" "a\xC2\xA0" "b\xE2\x80\xA8", "a\xC2\xA0" "b"},
      {"301 characters", std::string(301, 'x'), std::string(300, 'x')},
      {"300 two-byte characters", e_acute, e_acute},
      {"301 two-byte characters", e_acute + "\xC3\xA9", e_acute},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(morva::app::search_text(c.query), c.sent) << c.name;
  }
}

TEST(Search, SendsTheEncodedQueryAndNeverReadsTheTimer) {
  struct Case {
    std::string query;
    std::string sent;
  };
  std::string e_acute, encoded;
  for (int i = 0; i < 300; ++i) {
    e_acute += "\xC3\xA9";
    encoded += "%C3%A9";
  }
  // Form encoding turns a space into a plus and ~ into %7E but leaves * - . _ alone. A blank query
  // is still sent, as an empty q.
  const Case cases[] = {
      {"  two words  ", "q=two+words"},
      {"", "q="},
      {"   ", "q="},
      {"a&b=c*-._~", "q=a%26b%3Dc*-._%7E"},
      {e_acute, "q=" + encoded},
  };
  for (const auto& c : cases) {
    Day s;
    auto answer = morva::app::search(s.app(), c.query);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The service's JSON is handed back whole, not just its list of results.
    EXPECT_EQ(*answer, Json({{"results", Json::array()}}));
    ASSERT_EQ(s.svc.requests().size(), 1u);
    EXPECT_EQ(s.svc.requests().front().path, kSearch);
    EXPECT_EQ(s.svc.requests().front().query, c.sent);
  }
}

TEST(Search, RepliesOtherThan200AreInterpretedThenRefused) {
  struct Case {
    const char* name;
    Answer answer;
    // Set when the search must succeed. JSON null is a value here, so the reply that is not JSON
    // expects success with null, whereas an empty optional expects an error.
    std::optional<Json> result;
    std::string error;
    std::optional<morva::app::ProblemKind> problem;
  };
  // Only 200 succeeds; even 204 is refused. An empty error text is passed on as it is, unlike in a
  // day change, and a number falls back to the general text. Of these replies, 429 and 503 also
  // mark the application Offline, while 400 and 204 leave no problem behind.
  const Case cases[] = {
      {"200 with an array", json_answer(200, Json::array({1, 2})), Json::array({1, 2}), "", {}},
      {"200 that is not JSON", text_answer(200, "hello"), Json(nullptr), "", {}},
      {"204", text_answer(204, ""), {}, morva::app::kSearchTroubleText, {}},
      {"429 with the empty text", json_answer(429, {{"error", ""}}), {}, "", morva::app::ProblemKind::Offline},
      {"400 with a code", json_answer(400, {{"error", "too_short"}}), {}, "too_short", {}},
      {"503 with a number", json_answer(503, {{"error", 3}}), {}, morva::app::kSearchTroubleText,
       morva::app::ProblemKind::Offline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Day s;
    s.svc.script(kSearch, c.answer);
    auto answer = morva::app::search(s.app(), "q");
    if (c.result) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(*answer, *c.result);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_TRUE(s.svc.requests_to(kTimerPath).empty());
    const auto snap = s.snap();
    // Reduces the problem to its kind, so one comparison covers both its absence and a wrong kind.
    EXPECT_EQ(snap.problem ? std::optional(snap.problem->kind) : std::nullopt, c.problem);
  }
}
