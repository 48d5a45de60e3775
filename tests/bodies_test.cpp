/*
 * Sends commands through the channel to the real command bodies and checks both the JSON answer
 * and what it leaves behind in the fake shell, the settings file, the poll wake and the snapshot.
 * Most tests call through a window and page, so a call first has to pass the access rules and then
 * reaches the bodies. The refresh and sign-out tests skip the channel and call the bodies directly
 * against a scripted service, because their subject is the requests sent and the resulting phase.
 */
#include <gtest/gtest.h>

#include "fakes/service_app.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "app/bodies.h"
#include "app/channel.h"
#include "fakes/app_fixture.h"
#include "fakes/fixtures.h"

using morva::app::AppBodies;
using morva::runtime::WaitEnd;
using morva::testing::AppFixture;
using morva::testing::TempDir;

namespace {

const char* const kApp = morva::testing::kAppPage;

// The application with its real bodies behind the channel, as a start
// wires it.
struct Served : AppFixture {
  // The base fixture is built first, so app exists by the time the bodies are bound to it. Without
  // a directory, a test can look at settings only in memory, not at a saved file.
  explicit Served(morva::settings::Settings prefs = {}, std::optional<std::filesystem::path> dir = std::nullopt)
      : AppFixture(std::move(prefs), std::nullopt, std::move(dir)) {
    morva::app::serve_commands(app, morva::testing::access_at_start(), std::make_shared<AppBodies>(app));
  }

  // Calls as the popover on the application's own page. Access depends on window and page
  // together, so the choice between this helper and from_service decides which commands are
  // granted.
  morva::Result<std::string> from_popover(const char* command, const char* args = "{}") {
    return shell.invoke_from("popover", kApp, command, args);
  }
  morva::Result<std::string> from_service(const char* command, const char* args = "{}") {
    return shell.invoke_from("main", "https://morva.app/focus", command, args);
  }
};

}  // namespace

TEST(Bodies, SnapshotAnswersTheRecordWithItsKeysInOrder) {
  Served s;
  // The look goes in as theme then shade but is expected back as shade then theme: loose JSON
  // sorts its keys, while the record around it keeps its fixed field order.
  morva::app::update(s.app, [](morva::app::Shared& shared) {
    shared.current_snapshot.problem = morva::app::Problem{morva::app::ProblemKind::Offline, "Can't reach morva.app."};
    shared.current_snapshot.look = morva::json::Json{{"theme", "dusk"}, {"shade", "deep"}};
    shared.current_snapshot.update = "0.5.0";
  });
  auto answer = s.from_popover("snapshot");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer,
            R"({"phase":"signedOut","view":null,"receivedAt":0,)"
            R"("problem":{"kind":"offline","text":"Can't reach morva.app."},"server":"https://morva.app",)"
            R"("autostart":false,"pinned":true,"mini":false,"notifications":true,"look":{"shade":"deep","theme":"dusk"},)"
            R"("version":"0.4.0","platform":"macos","update":"0.5.0",)"
            R"("shortcut":{"accelerator":"Alt+Space","problem":null}})");
  EXPECT_EQ(*answer, morva::app::snapshot(s.app).to_json());
}

TEST(Bodies, HideHidesThePopoverAndSavesTheShownStateOnceChanged) {
  TempDir dir;
  morva::settings::Settings prefs;
  prefs.shown = true;
  Served s(prefs, dir.path);
  s.shell.with_window("popover", [](morva::testing::FakeWindow& w) { w.visible = true; });

  EXPECT_EQ(*s.from_popover("hide"), "null");
  EXPECT_FALSE(s.shell.window("popover")->visible);
  EXPECT_EQ(s.shell.count("hide popover"), 1u);
  // The recorded value had been true, so hiding is a change and must reach both memory and the
  // file.
  EXPECT_EQ(s.timer().prefs.get().shown, false);
  auto saved = dir.read("settings.json");
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find(R"("shown": false)"), std::string::npos) << *saved;

  // Already recorded as hidden: nothing is written again.
  std::filesystem::remove(dir.path / "settings.json");
  EXPECT_EQ(*s.from_popover("hide"), "null");
  EXPECT_EQ(s.shell.count("hide popover"), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "settings.json"));
}

TEST(Bodies, HideWithoutAPopoverOrWithAFailingShellStillRecordsIt) {
  TempDir dir;
  // The default settings leave shown unset, and no popover window is created, so the shell gets no
  // hide call at all.
  Served s({}, dir.path);
  EXPECT_EQ(*s.from_popover("hide"), "null");
  EXPECT_EQ(s.shell.count("hide"), 0u);
  // An absent value counts as a change.
  EXPECT_EQ(s.timer().prefs.get().shown, false);
  EXPECT_TRUE(dir.read("settings.json"));

  morva::settings::Settings shown;
  shown.shown = true;
  Served failing(shown);
  failing.shell.with_window("popover", [](morva::testing::FakeWindow& w) { w.visible = true; });
  // The shell's hide now fails, yet the command still answers null and records the popover as
  // hidden.
  failing.shell.fail("hide");
  EXPECT_EQ(*failing.from_popover("hide"), "null");
  EXPECT_EQ(failing.timer().prefs.get().shown, false);
}

TEST(Bodies, QuitEndsWithStatusZero) {
  Served s;
  EXPECT_EQ(*s.from_popover("quit"), "null");
  EXPECT_EQ(s.shell.exit_status(), 0);
}

TEST(Bodies, TimerChangedWakesAWaitingPoll) {
  Served s;
  // The wait needs its own thread, because the command that ends it is sent from this one.
  auto ended = std::async(std::launch::async, [&] {
    return s.timer().poll_wake.wait_for(s.clock, std::chrono::seconds(30), std::stop_token{});
  });
  // Sending the command only once a waiter is registered proves that a wait in progress is woken.
  // Without this step the wake could come first and the test would cover the remembered wake
  // instead.
  ASSERT_TRUE(s.clock.wait_for_waiters(1));
  EXPECT_EQ(*s.from_service("timer_changed"), "null");
  EXPECT_EQ(ended.get(), WaitEnd::Woken);
}

TEST(Bodies, TimerChangedWhileNobodyWaitsEndsExactlyOneWait) {
  Served s;
  // Three wakes with nobody waiting collapse into one. The first wait finds it and ends as Woken
  // although its deadline is already now; the second finds nothing left and times out.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*s.from_service("timer_changed"), "null");
  auto& wake = s.timer().poll_wake;
  EXPECT_EQ(wake.wait_until(s.clock, s.clock.now(), std::stop_token{}), WaitEnd::Woken);
  EXPECT_EQ(wake.wait_until(s.clock, s.clock.now(), std::stop_token{}), WaitEnd::TimedOut);
}

TEST(Bodies, CancelSignInWithNoSignInRunningAnswersNullAndChangesNothing) {
  Served s;
  // Taken before the call, so the comparison covers the whole snapshot and not just the phase.
  const auto before = morva::app::snapshot(s.app);
  EXPECT_EQ(*s.from_popover("cancel_sign_in"), "null");
  EXPECT_EQ(morva::app::snapshot(s.app), before);
}

TEST(Bodies, QuickBarCommandsReachTheQuickBarOnlyFromTheServicesWindows) {
  Served s;
  s.shell.with_window("quickbar", [](morva::testing::FakeWindow& w) { w.visible = true; });
  // The caller gives only the height; the width stays 680, so 300 becomes 680x300.
  auto sized = s.from_service("show_quick_bar", R"({"height":300})");
  ASSERT_TRUE(sized.ok()) << sized.error();
  EXPECT_EQ(*sized, "null");
  EXPECT_EQ(s.shell.count("set_size quickbar 680x300"), 1u);

  // Page and command are the ones the main window may use, so only the window label can cause this
  // refusal. The next call keeps the main window and differs only in coming from a sub-frame.
  auto from_popout = s.shell.invoke_from("popout-1", "https://morva.app/focus", "hide_quick_bar", "{}");
  EXPECT_FALSE(from_popout.ok());
  auto from_frame = s.shell.invoke_from("main", "https://morva.app/focus", "hide_quick_bar", "{}", false);
  EXPECT_FALSE(from_frame.ok());
  EXPECT_TRUE(s.shell.window("quickbar")->visible);

  auto hidden = s.from_service("hide_quick_bar", "{}");
  ASSERT_TRUE(hidden.ok()) << hidden.error();
  EXPECT_FALSE(s.shell.window("quickbar")->visible);
  EXPECT_EQ(s.shell.count("hide_application"), 1u);
}

TEST(Bodies, RefreshReadsTheTimerAndAnswersNullWhateverTheOutcome) {
  morva::testing::ServiceApp::Options o;
  o.timeout = std::chrono::seconds(1);  // the first reading must still arrive on a loaded machine
  morva::testing::ServiceApp s(o);
  morva::app::AppBodies bodies(s.app());
  s.svc.set_timer(morva::json::Json{{"asOf", "2026-12-16T09:30:00Z"}, {"today", {{"ms", 0}, {"rate", 0}}}, {"dayEnds", "x"}});
  EXPECT_TRUE(bodies.refresh({}).ok());
  EXPECT_EQ(s.svc.requests_to("/api/v1/timer").size(), 1u);
  EXPECT_EQ(s.snap().phase, morva::app::Phase::Ready);
  EXPECT_FALSE(s.snap().view.is_null());

  // The answer has status 200 but takes ten seconds against a time-out of one, so the client gives
  // up first. Refresh still succeeds, and the failure shows only as an Offline problem in the
  // snapshot.
  auto late = morva::testing::json_answer(200, morva::json::Json::object());
  late.delay = std::chrono::seconds(10);  // past the client's time-out
  s.svc.script("/api/v1/timer", late);
  EXPECT_TRUE(bodies.refresh({}).ok());
  ASSERT_TRUE(s.snap().problem);
  EXPECT_EQ(s.snap().problem->kind, morva::app::ProblemKind::Offline);
}

TEST(Bodies, SignOutRunsToItsEnd) {
  morva::testing::ServiceApp s;
  morva::app::AppBodies bodies(s.app());
  // Sign-out must have finished when it returns: one revoke request sent, the phase changed and
  // the keychain empty.
  EXPECT_TRUE(bodies.sign_out({}).ok());
  EXPECT_EQ(s.svc.requests_to("/api/oauth/revoke").size(), 1u);
  EXPECT_EQ(s.snap().phase, morva::app::Phase::SignedOut);
  EXPECT_EQ(s.keychain.size(), 0u);
}
