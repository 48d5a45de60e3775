// The sign-in flow against the fake service: a test browser loads the
// authorization page that the flow shows and follows its redirect to the
// flow's loopback listener.
#include "app/signin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/app.h"
#include "app/session.h"
#include "app/setup.h"
#include "fakes/browser.h"
#include "fakes/fixtures.h"
#include "fakes/service_app.h"
#include "rules.h"
#include "store.h"
#include "url/url.h"

namespace morva::app {
namespace {

using testing::FakeService;
using testing::ServiceApp;

// Records what the flow asks of the windows.
class Windows {
 public:
  SignInWindows get() {
    return SignInWindows{
        [this](App&) { return new_engine; },
        [this](App&, const std::string& address) -> Status {
          std::lock_guard g(m_);
          calls_.push_back("show_main_url");
          pages_.emplace_back(address);
          cv_.notify_all();
          if (fail_show) return fail(*fail_show);
          return ok();
        },
        [this](App&, std::optional<std::string_view> path) { record("show_main " + std::string(path.value_or(""))); },
        [this](App&, std::optional<platform::Rect>) { record("show_popover"); },
    };
  }
  // The nth page shown (from 1), once it has been.
  std::string page(size_t n) {
    std::unique_lock l(m_);
    EXPECT_TRUE(cv_.wait_for(l, std::chrono::seconds(10), [&] { return pages_.size() >= n; }));
    return pages_.size() >= n ? pages_[n - 1] : "";
  }
  std::vector<std::string> calls() {
    std::lock_guard g(m_);
    return calls_;
  }

  bool new_engine = true;
  std::optional<std::string> fail_show;

 private:
  void record(std::string call) {
    std::lock_guard g(m_);
    calls_.push_back(std::move(call));
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::vector<std::string> pages_;
};

ServiceApp::Options signed_out_at_service() {
  ServiceApp::Options o;
  o.signed_in = false;
  o.service_is_base = true;
  return o;
}

struct Rig : ServiceApp {
  explicit Rig(Options o = signed_out_at_service()) : ServiceApp(o) {}

  SignInOptions options() {
    SignInOptions o;
    o.windows = windows.get();
    o.listen = auth::ListenLimits{std::chrono::milliseconds(200), 8192, 1024};
    return o;
  }
  std::future<void> start() {
    return std::async(std::launch::async, [this, o = options()] { sign_in(app(), {}, o); });
  }
  int get(const std::string& address) { return browser.get(address); }
  int follow(const std::string& address) { return browser.follow(address); }
  // The redirect address that the authorization address names.
  static std::string redirect_of(const std::string& address) { return rules::loopback_of(address).value_or(""); }

  Windows windows;
  testing::TestBrowser browser{svc, client};
};

// Starts a flow whose registration the service answers late, and returns
// once the flow has sent it.
std::future<void> start_registering_slowly(Rig& rig, std::chrono::milliseconds delay) {
  auto slow = testing::json_answer(201, {{"client_id", "client-slow"}});
  slow.delay = delay;
  rig.svc.script("/api/oauth/register", slow);
  auto flow = rig.start();
  for (int i = 0; i < 5000 && rig.svc.requests_to("/api/oauth/register").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return flow;
}

bool done(std::future<void>& f) { return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

enum class Browser { Follows, WrongStateFirst, Cancels, Waits, None };

struct Case {
  const char* name;
  std::function<void(Rig&)> setup;
  Browser browser;
  std::optional<std::string> problem;  // the signIn problem's text; none for no problem
  bool signed_in;
};

TEST(SignIn, EndsInTheRightPhaseForEveryOutcome) {
  const std::string unreadable = "error decoding response body: ";
  const Case cases[] = {
      {"success", [](Rig&) {}, Browser::Follows, std::nullopt, true},
      {"a wrong state, then the right one", [](Rig&) {}, Browser::WrongStateFirst, std::nullopt, true},
      {"denied", [](Rig& r) { r.svc.deny_next_authorization(); }, Browser::Follows,
       "Morva Timer wasn't allowed. Sign in again whenever you're ready.", false},
      {"registration 503", [](Rig& r) { r.svc.script("/api/oauth/register", testing::text_answer(503, "busy")); },
       Browser::None, "Morva didn't take the sign-in (503). Try again in a moment.", false},
      {"registration without a client id",
       [](Rig& r) { r.svc.script("/api/oauth/register", testing::json_answer(201, {{"client", "x"}})); },
       Browser::None, unreadable + "missing field `client_id`", false},
      {"the page cannot be opened", [](Rig& r) { r.windows.fail_show = "No browser here."; }, Browser::None,
       "No browser here.", false},
      {"exchange refused with a description",
       [](Rig& r) {
         r.svc.script("/api/oauth/token", testing::json_answer(400, {{"error", "invalid_grant"},
                                                                     {"error_description", "The code expired."}}));
       },
       Browser::Follows, "The code expired.", false},
      {"exchange refused with an empty description",
       [](Rig& r) {
         r.svc.script("/api/oauth/token",
                      testing::json_answer(400, {{"error", "invalid_grant"}, {"error_description", ""}}));
       },
       Browser::Follows, "", false},
      {"exchange refused without a description",
       [](Rig& r) { r.svc.script("/api/oauth/token", testing::json_answer(400, {{"error", "invalid_grant"}})); },
       Browser::Follows, "Morva didn't finish the sign-in. Try again.", false},
      {"exchange refused without JSON",
       [](Rig& r) { r.svc.script("/api/oauth/token", testing::text_answer(500, "<html>oops</html>")); },
       Browser::Follows, "Morva didn't finish the sign-in. Try again.", false},
      {"exchange answered unreadably",
       [](Rig& r) { r.svc.script("/api/oauth/token", testing::json_answer(200, {{"access_token", "a"}})); },
       Browser::Follows, unreadable + "missing field `refresh_token`", false},
      {"cancel", [](Rig&) {}, Browser::Cancels, std::nullopt, false},
      {"time-out", [](Rig&) {}, Browser::Waits, "Sign-in took too long. Try again.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.setup(rig);
    auto flow = rig.start();
    if (c.browser != Browser::None) {
      const std::string address = rig.windows.page(1);
      EXPECT_EQ(rig.timer().pending_redirect_uri.get(), Rig::redirect_of(address));
      EXPECT_EQ(rig.snap().phase, Phase::SigningIn);
      switch (c.browser) {
        case Browser::WrongStateFirst: {
          EXPECT_EQ(rig.get(Rig::redirect_of(address) + "?state=forged&code=stolen"), 404);
          EXPECT_EQ(rig.follow(address), 200);
          break;
        }
        case Browser::Follows: EXPECT_EQ(rig.follow(address), 200); break;
        case Browser::Cancels: cancel_sign_in(rig.app()); break;
        case Browser::Waits:
          ASSERT_TRUE(rig.fx.clock.wait_for_waiters(1));
          rig.fx.clock.advance(std::chrono::seconds(600));
          break;
        case Browser::None: break;
      }
    }
    ASSERT_TRUE(done(flow));
    const Snapshot s = rig.snap();
    EXPECT_EQ(s.phase, c.signed_in ? Phase::Ready : Phase::SignedOut);
    if (c.problem) {
      ASSERT_TRUE(s.problem);
      EXPECT_EQ(s.problem->kind, ProblemKind::SignIn);
      EXPECT_EQ(s.problem->text, *c.problem);
    } else {
      EXPECT_EQ(s.problem, std::nullopt);
    }
    auto kept = store::load(rig.keychain);
    EXPECT_EQ(kept.has_value(), c.signed_in);
    EXPECT_EQ(rig.timer().pending_redirect_uri.get(), std::nullopt);
    EXPECT_FALSE(rig.timer().sign_in_cancel.with([](auto& slot) { return slot.has_value(); }));
    // With a new web engine the main window leaves the sign-in page, whatever came of it.
    const auto calls = rig.windows.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "show_main /focus");
    const bool page_shown = c.browser != Browser::None || rig.windows.fail_show;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "show_main_url"), page_shown ? 1 : 0);
    EXPECT_EQ(rig.svc.requests_to("/api/v1/timer").size(), c.signed_in ? 1u : 0u);
  }
}

TEST(SignIn, SendsTheExactRequestsAndKeepsTheSession) {
  Rig rig;
  rig.svc.set_timer({{"asOf", "2026-12-16T09:30:00Z"}, {"today", {{"ms", 0}, {"rate", 0}}}});
  auto flow = rig.start();
  const std::string address = rig.windows.page(1);
  const std::string redirect = Rig::redirect_of(address);
  ASSERT_FALSE(redirect.empty());
  EXPECT_EQ(rig.follow(address), 200);
  ASSERT_TRUE(done(flow));

  const auto registered = rig.svc.requests_to("/api/oauth/register");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].header("content-type"), "application/json");
  EXPECT_EQ(registered[0].body, auth::registration_body(auth::client_name(), redirect));
  EXPECT_FALSE(registered[0].header("authorization"));

  const auto authorized = rig.svc.requests_to("/oauth/authorize");
  ASSERT_EQ(authorized.size(), 1u);
  const auto q = authorized[0].query_pairs();
  const std::string client_id = url::form_get(q, "client_id").value_or("");
  EXPECT_EQ(url::form_get(q, "state").value_or("").size(), 22u);

  const auto exchanged = rig.svc.requests_to("/api/oauth/token");
  ASSERT_EQ(exchanged.size(), 1u);
  EXPECT_FALSE(exchanged[0].header("authorization"));
  const auto form = exchanged[0].form();
  ASSERT_EQ(form.size(), 6u);
  const std::vector<std::string> names = {"grant_type", "code", "redirect_uri", "client_id", "code_verifier", "resource"};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(form[i].first, names[i]);
  EXPECT_EQ(form[0].second, "authorization_code");
  EXPECT_EQ(form[2].second, redirect);
  EXPECT_EQ(form[3].second, client_id);
  EXPECT_EQ(auth::challenge_of(form[4].second), url::form_get(q, "code_challenge"));
  EXPECT_EQ(form[5].second, rig.svc.base_url() + "/api/v1/timer");

  auto kept = store::load(rig.keychain);
  ASSERT_TRUE(kept.has_value());
  const store::Session& session = *kept;
  EXPECT_EQ(session.server, rig.svc.base_url());
  EXPECT_EQ(session.client_id, client_id);
  EXPECT_TRUE(rig.svc.access_valid(session.access_token));
  EXPECT_TRUE(rig.svc.refresh_valid(session.refresh_token));
  EXPECT_EQ(session.access_expires_at, rig.fx.clock.wall_ms() + 3'600'000);
  // The first reading came through the new session.
  EXPECT_EQ(rig.snap().phase, Phase::Ready);
  EXPECT_EQ(rig.snap().view["asOf"], "2026-12-16T09:30:00Z");
  EXPECT_EQ(rig.windows.calls(), (std::vector<std::string>{"show_main_url", "show_main /focus"}));
}

TEST(SignIn, WithAnOldWebEngineShowsThePopoverAndLeavesTheMainWindow) {
  Rig rig;
  rig.windows.new_engine = false;
  auto flow = rig.start();
  EXPECT_EQ(rig.follow(rig.windows.page(1)), 200);
  ASSERT_TRUE(done(flow));
  EXPECT_EQ(rig.snap().phase, Phase::Ready);
  EXPECT_EQ(rig.windows.calls(), (std::vector<std::string>{"show_main_url", "show_popover"}));
}

TEST(SignIn, AFailureAfterReadyKeepsTheEarlierSession) {
  ServiceApp::Options o;
  o.service_is_base = true;
  Rig rig(o);
  const auto before = store::load(rig.keychain);
  ASSERT_TRUE(before.has_value());
  rig.svc.script("/api/oauth/register", testing::text_answer(503, ""));
  sign_in(rig.app(), {}, rig.options());
  EXPECT_EQ(rig.snap().phase, Phase::SignedOut);
  EXPECT_EQ(store::load(rig.keychain), before);
  EXPECT_EQ(rig.api->server(), rig.svc.base_url());
}

TEST(SignIn, ASecondSignInWhileOneRunsDoesNothing) {
  Rig rig;
  auto flow = rig.start();
  const std::string address = rig.windows.page(1);
  const auto snapshot = rig.snap();
  sign_in(rig.app(), {}, rig.options());  // returns at once
  EXPECT_EQ(rig.snap(), snapshot);
  EXPECT_EQ(rig.svc.requests_to("/api/oauth/register").size(), 1u);
  EXPECT_EQ(rig.timer().pending_redirect_uri.get(), Rig::redirect_of(address));
  EXPECT_EQ(rig.follow(address), 200);
  ASSERT_TRUE(done(flow));
  EXPECT_EQ(rig.snap().phase, Phase::Ready);
}

TEST(SignIn, ACancelWithNoSignInRunningDoesNothing) {
  Rig rig;
  const auto snapshot = rig.snap();
  cancel_sign_in(rig.app());
  EXPECT_EQ(rig.snap(), snapshot);
}

// Nothing looks at a cancel before the wait: the page still opens, and the
// wait then ends at once.
TEST(SignIn, ACancelDuringTheRegistrationEndsTheWaitAtOnce) {
  Rig rig;
  auto flow = start_registering_slowly(rig, std::chrono::milliseconds(200));
  cancel_sign_in(rig.app());
  ASSERT_TRUE(done(flow));
  EXPECT_EQ(rig.windows.calls(), (std::vector<std::string>{"show_main_url", "show_main /focus"}));
  EXPECT_EQ(rig.snap().phase, Phase::SignedOut);
  EXPECT_EQ(rig.snap().problem, std::nullopt);
}

// A flow cancelled while it registers goes on to its end after a newer flow
// has started: it must neither take the newer flow's cancel handle or
// pending redirect, nor move the window, nor publish over it.
TEST(SignIn, AnOlderFlowEndingLeavesANewerOneAlone) {
  Rig rig;
  auto older = start_registering_slowly(rig, std::chrono::milliseconds(500));
  cancel_sign_in(rig.app());
  auto newer = rig.start();
  const std::string address = rig.windows.page(1);
  ASSERT_TRUE(done(older));
  EXPECT_EQ(rig.windows.calls(), std::vector<std::string>{"show_main_url"});
  EXPECT_EQ(rig.snap().phase, Phase::SigningIn);
  EXPECT_EQ(rig.timer().pending_redirect_uri.get(), Rig::redirect_of(address));
  EXPECT_TRUE(rig.timer().sign_in_cancel.with([](auto& slot) { return slot.has_value(); }));

  EXPECT_EQ(rig.follow(address), 200);
  ASSERT_TRUE(done(newer));
  EXPECT_EQ(rig.snap().phase, Phase::Ready);
  EXPECT_EQ(rig.timer().pending_redirect_uri.get(), std::nullopt);
}

// The older flow, cancelled while it registers, ends only after a newer one
// has failed: it neither opens its dead page nor the window, nor publishes
// over the newer flow's problem.
TEST(SignIn, AnOlderFlowEndingAfterANewerOneFailedLeavesItsProblem) {
  Rig rig;
  auto older = start_registering_slowly(rig, std::chrono::milliseconds(500));
  cancel_sign_in(rig.app());
  rig.svc.script("/api/oauth/register", testing::text_answer(503, ""));
  sign_in(rig.app(), {}, rig.options());
  const auto failed = rig.snap();
  ASSERT_EQ(failed.phase, Phase::SignedOut);
  ASSERT_TRUE(failed.problem);
  EXPECT_EQ(failed.problem->text, "Morva didn't take the sign-in (503). Try again in a moment.");
  ASSERT_TRUE(done(older));
  const auto after = rig.snap();
  EXPECT_EQ(after.phase, Phase::SignedOut);
  EXPECT_EQ(after.problem.value_or(Problem{}).text, failed.problem->text);
  EXPECT_EQ(after, failed);
  EXPECT_EQ(rig.windows.calls(), std::vector<std::string>{"show_main /focus"});
  EXPECT_EQ(rig.timer().pending_redirect_uri.get(), std::nullopt);
}

// A keychain that waits for its unlock prompt (a latch the test opens) holds
// up neither the sign-in, the sign-out nor the quit; once it answers it holds
// the newest state, and a save left behind at quit is said.
TEST(SignIn, AKeychainWaitingForItsPromptHoldsUpNothing) {
  ServiceApp::Options o = signed_out_at_service();
  o.program_keychain = true;
  Rig rig(o);
  std::future<void> sign_out;
  // Opens the latch however the test ends, before anything waits for the
  // calls that it holds.
  struct Opens {
    testing::FakeKeychain& keychain;
    ~Opens() { keychain.hold_writes(false); }
  } opens{rig.keychain};
  // The nth sign-in, with every keychain write held: true when it ended
  // ready while its save waits.
  const auto ready_while_held = [&](size_t nth) {
    rig.keychain.hold_writes(true);
    rig.app().tasks.spawn([&rig, options = rig.options()](std::stop_token stop) { sign_in(rig.app(), stop, options); });
    EXPECT_EQ(rig.follow(rig.windows.page(nth)), 200);
    return testing::wait_until([&] {
      return rig.snap().phase == Phase::Ready && rig.app().tasks.running() == 0 && rig.keychain.writes_waiting() == 1;
    });
  };
  const auto written = [&] {
    return rig.app().keychain_writer->settle(runtime::system_clock(),
                                             runtime::system_clock().now() + std::chrono::seconds(10));
  };

  ASSERT_TRUE(ready_while_held(1)) << "the sign-in waits";
  // The session is in use before the keychain has it.
  EXPECT_EQ(rig.api->server(), rig.svc.base_url());
  sign_out = std::async(std::launch::async, [&] { sign_out_now(rig.app()); });
  ASSERT_EQ(sign_out.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the sign-out waits";
  EXPECT_EQ(rig.snap().phase, Phase::SignedOut);
  // The prompt is answered: the session that was being written goes, and
  // the sign-out's deletion follows it.
  rig.keychain.hold_writes(false);
  ASSERT_TRUE(written());
  EXPECT_EQ(rig.keychain.size(), 0u);
  std::vector<std::string> ops;
  for (const auto& call : rig.keychain.calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"write", "remove"}));

  // Quitting while the new session's save waits: a short grace, then it is
  // left behind, with a line that says so.
  ASSERT_TRUE(ready_while_held(2)) << "the sign-in waits";
  std::jthread grace([&] {
    if (rig.fx.clock.wait_for_waiters(1)) rig.fx.clock.advance(rig.app().keychain_grace);
  });
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(let_keychain_go(rig.app()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Morva Timer couldn't keep the sign-in: the keychain did not answer before Morva Timer quit\n");
  rig.keychain.hold_writes(false);
  EXPECT_TRUE(written());
}

}  // namespace
}  // namespace morva::app
