/*
 * Checks how starting a timer, stopping it and opening a link behave against a fake service and a
 * fake platform. The timer tests set or script the service's answers where these matter, call a
 * command, then compare its result with the requests the service logged and with the app's
 * snapshot. Two clocks are in play: request time-outs run in real time, while the waits between
 * repeated stops pass only when a test advances the fake clock. Tests that first read a timer
 * clear the request log afterwards, so their counts cover the stop alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/app.h"
#include "app/reading.h"
#include "app/timer_commands.h"
#include "fakes/fixtures.h"
#include "fakes/platform_fakes.h"
#include "fakes/service_app.h"

using morva::app::Phase;
using morva::app::ProblemKind;
using morva::json::Json;
using morva::testing::json_answer;
using morva::testing::ServiceApp;
using namespace std::chrono_literals;

namespace {

const char* const kTimerPath = "/api/v1/timer";

// The entry id matters to the stop tests: once this view has been read into the app, a repeated
// stop names "e7".
Json running_view() {
  return Json{{"asOf", "2026-12-16T09:30:00Z"},
              {"running", {{"entryId", "e7"}, {"clock", {{"ms", 0}, {"rate", 1}}}}},
              {"today", {{"ms", 0}, {"rate", 1}}},
              {"dayEnds", "2026-12-17T00:00:00Z"}};
}

std::vector<Json> bodies_sent(ServiceApp& s) {
  std::vector<Json> out;
  for (const auto& r : s.svc.requests_to(kTimerPath)) out.push_back(Json::parse(r.body));
  return out;
}

// A request that outlasts the client's time-out: a passing failure.
morva::testing::Answer no_answer_in_time() {
  // The 10 s delay far outlasts the 1 s time-out of quick_timeout, so this 200 is never taken as a
  // reply. Tests that script it build their app with those options.
  auto late = json_answer(200, Json::object());
  late.delay = 10s;
  return late;
}

// Short enough to keep the waits for late answers brief, long enough that
// the answers these tests do expect arrive on a loaded machine (at 100 ms a
// request under load could time out before the fake service even saw it).
ServiceApp::Options quick_timeout() {
  ServiceApp::Options o;
  o.timeout = 1s;
  return o;
}

// The snapshot is compared without any wait, so the reply's view must be in place before
// start_timer returns. A target without a project sends projectId as an explicit null.
TEST(Start, SendsTheTargetsBodyAndTakesTheReplyBeforeAnswering) {
  ServiceApp s;
  s.svc.set_timer(running_view());
  morva::app::Target t;
  t.activity_id = "a1";
  auto reply = morva::app::start_timer(s.app(), t, {});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  const auto requests = s.svc.requests_to(kTimerPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"activityId", "a1"}, {"projectId", nullptr}}));
  EXPECT_EQ(s.snap().phase, Phase::Ready);
  EXPECT_EQ(s.snap().view, running_view());
}

// A 409 is still an ok result that carries the service's status and body. An error means that
// nothing could be sent or that no reply came, and then its text equals the snapshot's problem
// text.
TEST(Start, RefusesAnEmptyTargetAndHandsOnRefusalsAndFailures) {
  ServiceApp s(quick_timeout());
  // A project id alone, with neither an activity nor the personal flag, is refused before any
  // request. The log must be checked here, before the later calls add to it.
  morva::app::Target project_only;
  project_only.project_id = "p";
  auto nothing = morva::app::start_timer(s.app(), project_only, {});
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "Nothing to start.");
  EXPECT_TRUE(s.svc.requests_to(kTimerPath).empty());

  morva::app::Target personal;
  personal.personal = true;
  s.svc.script(kTimerPath, json_answer(409, {{"error", "already_running"}}));
  auto refused = morva::app::start_timer(s.app(), personal, {});
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->to_json(), R"({"status":409,"body":{"error":"already_running"}})");

  s.svc.script(kTimerPath, no_answer_in_time());
  auto failed = morva::app::start_timer(s.app(), personal, {});
  ASSERT_FALSE(failed.ok());
  ASSERT_TRUE(s.snap().problem);
  EXPECT_EQ(s.snap().problem->kind, ProblemKind::Offline);
  EXPECT_EQ(failed.error(), s.snap().problem->text);
}

TEST(Stop, SendsTheBaseBodyOnceWhenItGetsAReply) {
  for (bool pause : {false, true}) {
    // A fresh app for each pass keeps the expected count at one request.
    ServiceApp s;
    auto reply = morva::app::stop_timer(s.app(), pause, {});
    ASSERT_TRUE(reply.ok());
    const auto sent = bodies_sent(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(s.svc.requests_to(kTimerPath)[0].method, "DELETE");
    EXPECT_EQ(sent[0], (pause ? Json{{"reason", "paused"}} : Json::object()));
  }
}

// Runs a stop in a thread of its own; the test moves the clock through its
// waits.
std::future<morva::Result<morva::api::Reply>> stop_async(ServiceApp& s, bool pause) {
  // The lambda holds the app by reference. A future from std::async blocks in its destructor until
  // the stop returns, so declare it after the ServiceApp, as the callers do.
  return std::async(std::launch::async, [&s, pause] { return morva::app::stop_timer(s.app(), pause, {}); });
}

TEST(Stop, RepeatsAPassingFailureAfterOneTwoAndFourSecondsNamingTheEntry) {
  ServiceApp s(quick_timeout());
  s.svc.set_timer(running_view());
  morva::app::read_timer(s.app());
  s.svc.clear_log();
  // Four late answers: one for the first request and one for each of its three repeats.
  for (int i = 0; i < 4; ++i) s.svc.script(kTimerPath, no_answer_in_time());

  auto stop = stop_async(s, true);
  size_t sent_so_far = 0;
  for (auto wait : {1s, 2s, 4s}) {
    // The request went out and failed; the stop now waits.
    ++sent_so_far;
    // Both conditions are needed. The count alone is already true while the request is still
    // timing out, and advancing the clock then would come before the stop has begun its wait.
    ASSERT_TRUE(morva::testing::wait_until(
        [&] { return s.svc.requests_to(kTimerPath).size() == sent_so_far && s.fx.clock.waiters() == 1; }));
    s.fx.clock.advance(wait - 1ms);
    EXPECT_EQ(stop.wait_for(5ms), std::future_status::timeout);
    s.fx.clock.advance(1ms);
  }
  auto answer = stop.get();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), s.snap().problem->text);
  EXPECT_EQ(s.snap().problem->kind, ProblemKind::Offline);
  EXPECT_FALSE(s.snap().view.is_null());  // a passing failure keeps the view

  // "ago" is the fake time since the first attempt: 1000, then 1000 + 2000 = 3000, then 3000 +
  // 4000 = 7000. The real time-outs in between do not move that clock and add nothing. The first
  // request names no entry.
  const auto sent = bodies_sent(s);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], (Json{{"reason", "paused"}}));
  EXPECT_EQ(sent[1], (Json{{"reason", "paused"}, {"entry", "e7"}, {"ago", 1000}}));
  EXPECT_EQ(sent[2], (Json{{"reason", "paused"}, {"entry", "e7"}, {"ago", 3000}}));
  EXPECT_EQ(sent[3], (Json{{"reason", "paused"}, {"entry", "e7"}, {"ago", 7000}}));
}

TEST(Stop, NeverRepeatsWithoutARunningEntryAfterAReplyOrOnceTheSessionEnded) {
  {
    // No running timer in the stored view: one request.
    ServiceApp s(quick_timeout());
    // This call runs on the test's own thread: if the stop began to wait for a repeat, nobody
    // would advance the fake clock and it would not return.
    s.svc.script(kTimerPath, no_answer_in_time());
    EXPECT_FALSE(morva::app::stop_timer(s.app(), false, {}).ok());
    EXPECT_EQ(bodies_sent(s).size(), 1u);
  }
  {
    // The repeat gets a 500: the page gets it, nothing more is sent.
    ServiceApp s(quick_timeout());
    s.svc.set_timer(running_view());
    morva::app::read_timer(s.app());
    s.svc.clear_log();
    s.svc.script(kTimerPath, no_answer_in_time());
    s.svc.script(kTimerPath, json_answer(500, Json::object()));
    auto stop = stop_async(s, false);
    ASSERT_TRUE(s.fx.clock.wait_for_waiters(1));
    s.fx.clock.advance(1s);
    auto answer = stop.get();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(bodies_sent(s).size(), 2u);
    ASSERT_TRUE(s.snap().problem);
  }
  {
    // A second 401 ends the session: signed out, not repeated.
    ServiceApp s;
    // With a running entry in the view, a repeat would be possible, so its absence below comes
    // from the ended session.
    s.svc.set_timer(running_view());
    morva::app::read_timer(s.app());
    s.svc.clear_log();
    s.svc.script(kTimerPath, json_answer(401, {{"error", "invalid_token"}}));
    s.svc.script(kTimerPath, json_answer(401, {{"error", "invalid_token"}}));
    auto answer = morva::app::stop_timer(s.app(), false, {});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), morva::app::kEndedText);
    EXPECT_EQ(s.snap().phase, Phase::SignedOut);
    EXPECT_EQ(bodies_sent(s).size(), 2u);  // the request and its one retry after a refresh
  }
}

TEST(OpenLink, AcceptsOnlyLinksOnTheServerInUse) {
  struct Case {
    bool signed_in;
    std::string link;  // "{svc}" stands for the fake service's origin
    bool accepted;
  };
  // Signed in, the link must match the service's origin; signed out, the configured base URL.
  // Scheme, host and port all count: "localhost" with the right port is refused, as are port 444
  // and a subdomain, while upper case in scheme and host is accepted.
  const Case cases[] = {
      {true, "{svc}/focus?x=1#top", true},
      {true, "{svc}", true},
      {true, "https://morva.app/focus", false},  // the configured base URL, while signed in elsewhere
      {true, "http://localhost:{port}/focus", false},
      {true, "http://127.0.0.1:1/focus", false},
      {true, "mailto:someone@morva.app", false},
      {true, "not a url", false},
      {false, "https://morva.app/x", true},
      {false, "HTTPS://MORVA.APP/x", true},
      {false, "https://app.morva.app/x", false},
      {false, "https://morva.app:444/x", false},
      {false, "http://morva.app/x", false},
      {false, "tel:123", false},
  };
  for (const auto& c : cases) {
    ServiceApp::Options o;
    o.signed_in = c.signed_in;
    ServiceApp s(o);
    std::string link = c.link;
    if (auto at = link.find("{svc}"); at != std::string::npos) link.replace(at, 5, s.svc.base_url());
    if (auto at = link.find("{port}"); at != std::string::npos) link.replace(at, 6, std::to_string(s.svc.port()));
    auto st = morva::app::open_link(s.app(), link);
    EXPECT_EQ(st.ok(), c.accepted) << link;
    if (!st.ok()) {
      EXPECT_EQ(st.error(), "That link isn't Morva's.") << link;
    }
    // Pending work is run first, so that a refused link is also shown to have opened no window.
    morva::testing::settle(s.app());
    EXPECT_EQ(s.fx.shell.window("main").has_value(), c.accepted) << link;
  }
}

TEST(OpenLink, WithAnOldEngineOpensTheBrowserAndReportsItsFailure) {
  ServiceApp::Options o;
  o.signed_in = false;
  ServiceApp s(o);
  morva::testing::FakeOpener opener;
  s.app().opener = &opener;
  // At this engine version an accepted link goes to the opener, whose failure text comes back
  // unchanged.
  s.fx.shell.set_web_engine_version(std::string("2.38.0"));
  EXPECT_TRUE(morva::app::open_link(s.app(), "https://morva.app/a").ok());
  EXPECT_EQ(opener.urls(), std::vector<std::string>{"https://morva.app/a"});
  opener.fail_open = "no browser";
  auto st = morva::app::open_link(s.app(), "https://morva.app/b");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "no browser");
}

}  // namespace
