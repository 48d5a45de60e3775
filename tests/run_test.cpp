#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "app/run.h"
#include "fakes/app_fixture.h"
#include "fakes/browser.h"
#include "fakes/fixtures.h"
#include "fakes/keychain.h"
#include "fakes/platform_fakes.h"
#include "fakes/service.h"
#include "json/json.h"
#include "store.h"

using morva::json::Json;
using morva::testing::ShellFake;
using morva::testing::TempDir;

namespace {

using morva::testing::kScreen;

struct Claims final : morva::platform::SingleInstance {
  Claims(morva::testing::FakeSingleInstance& to, std::function<void()> during) : to(to), during(std::move(during)) {}
  morva::Result<morva::platform::InstanceRole> claim(std::vector<std::string> args, std::string cwd,
                                                     morva::platform::SecondLaunch handler) override {
    if (during) during();
    return to.claim(std::move(args), std::move(cwd), std::move(handler));
  }
  morva::testing::FakeSingleInstance& to;
  std::function<void()> during;
};

// The desktop of a test: every facility a recording fake, the shell made
// when `run` asks for it, with `during` posted to run once set-up is done.
struct Desktop {
  morva::platform::Platform platform(std::function<void(ShellFake&)> during) {
    morva::platform::Platform p;
    p.make_shell = [this, during = std::move(during)](const morva::context::AppContext& ctx)
        -> morva::Result<std::unique_ptr<morva::platform::Shell>> {
      ++shells_made;
      if (at_shell) at_shell();
      if (shell_fails) return morva::fail(*shell_fails);
      auto shell = std::make_unique<ShellFake>();
      shell->set_monitors({kScreen});
      shell->set_config_dir(dir.path);
      windows_in_context = ctx.windows.size();
      ShellFake* raw = shell.get();
      if (at_setup_start) {
        shell->on_call([raw, hook = at_setup_start, once = std::make_shared<bool>(false)](std::string_view op) {
          if (op != "config_dir" || *once) return;
          *once = true;
          hook(*raw);
        });
      }
      (void)shell->post([raw, during] { during(*raw); });
      return std::unique_ptr<morva::platform::Shell>(std::move(shell));
    };
    single_instance.role = role;
    p.single_instance = std::make_unique<Claims>(single_instance, at_claim);
    auto links = std::make_unique<morva::testing::FakeLinks>();
    links_fake = links.get();
    p.links = std::move(links);
    p.shortcuts = std::make_unique<morva::testing::FakeShortcuts>();
    p.opener = std::make_unique<morva::testing::FakeOpener>();
    p.login_item = std::make_unique<morva::testing::FakeLoginItem>();
    p.keychain = std::move(keychain);
    auto updater = std::make_unique<morva::testing::FakeUpdaterFactory>();
    updater->script = updates;
    p.updater = std::move(updater);
    p.stop_requested = [this] { return stop_requested.load(); };
    return p;
  }

  int run(std::function<void(ShellFake&)> during, std::vector<std::string> args = {"morva-timer"}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    morva::RunOptions options;
    options.clock = &clock;
    options.morva_url = svc.base_url();
    return morva::run(static_cast<int>(argv.size()), argv.data(), platform(std::move(during)), options);
  }

  morva::testing::FakeService svc;
  morva::runtime::ManualClock clock{1'797'413'400'000};
  TempDir dir;
  std::unique_ptr<morva::testing::FakeKeychain> keychain = std::make_unique<morva::testing::FakeKeychain>();
  morva::platform::InstanceRole role = morva::platform::InstanceRole::First;
  std::optional<std::string> shell_fails;
  // Runs while the single instance is claimed.
  std::function<void()> at_claim;
  // Runs when the shell is made, before the application is.
  std::function<void()> at_shell;
  // Runs when set-up begins, before it has made `Timer`.
  std::function<void(ShellFake&)> at_setup_start;
  int shells_made = 0;
  size_t windows_in_context = 0;
  // Outlives `run`, which owns only the facility that forwards to it.
  morva::testing::FakeSingleInstance single_instance;
  morva::testing::FakeLinks* links_fake = nullptr;
  std::shared_ptr<morva::testing::UpdaterScript> updates = std::make_shared<morva::testing::UpdaterScript>();
  // A stop signal has come.
  std::atomic<bool> stop_requested{false};
};

morva::Result<std::string> from_popover(ShellFake& shell, const char* command, const char* args = "{}") {
  return shell.invoke_from("popover", morva::testing::kAppPage, command, args);
}

TEST(Run, StartsSignedInPaintsAndAnswersStartAndStop) {
  Desktop d;
  const auto issued = d.svc.sign_in();
  ASSERT_TRUE(morva::store::save(*d.keychain, {d.svc.base_url(), issued.client_id, issued.access_token,
                                               issued.refresh_token, 1'900'000'000'000})
                  .ok());
  d.svc.set_timer(Json{{"asOf", "2026-12-16T09:30:00Z"},
                       {"running", {{"entryId", "e1"}, {"clock", {{"ms", 0}, {"rate", 1}}}}},
                       {"today", {{"ms", 0}, {"rate", 1}}},
                       {"dayEnds", "2026-12-17T00:00:00Z"}});
  bool checked = false;
  const int status = d.run([&](ShellFake& shell) {
    // The polling task reads at once and publishes the view.
    const auto published = [&] {
      for (const auto& e : shell.emitted()) {
        if (e.event == "timer://state" && e.payload.find("\"entryId\":\"e1\"") != std::string::npos) return true;
      }
      return false;
    };
    ASSERT_TRUE(morva::testing::wait_until(published));
    auto snap = from_popover(shell, "snapshot");
    ASSERT_TRUE(snap.ok());
    EXPECT_NE(snap->find("\"phase\":\"ready\""), std::string::npos);
    EXPECT_TRUE(shell.tray("timer").has_value());
    EXPECT_TRUE(morva::testing::wait_until([&] { return shell.count("set_tray_picture") > 0; }));
    EXPECT_TRUE(shell.window("quickbar").has_value());

    auto started = from_popover(shell, "start", R"({"target":{"taskId":"t1"}})");
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(Json::parse(*started)["status"], 200);
    auto stopped = from_popover(shell, "stop", R"({"pause":true})");
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    auto nothing = from_popover(shell, "start", R"({"target":{}})");
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error(), "Nothing to start.");

    // The popover opens from the status-bar item and is moved by the user.
    shell.tray_event("timer", morva::platform::TrayEvent{.rect = {1000, 0, false, 30, 24, false}});
    EXPECT_TRUE(shell.window("popover")->visible);
    d.clock.advance(std::chrono::seconds(1));
    shell.deliver("popover", morva::platform::Moved{{300, 200}});
    // A second launch without a link opens the main window.
    d.single_instance.second_launch({"morva-timer"}, "/");
    EXPECT_TRUE(morva::testing::wait_until([&] { return shell.run_posted(), shell.window("main").has_value(); }));
    checked = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(d.windows_in_context, 1u);
  const auto methods = [&] {
    std::vector<std::string> m;
    for (const auto& r : d.svc.requests_to("/api/v1/timer")) m.push_back(r.method);
    return m;
  }();
  EXPECT_NE(std::find(methods.begin(), methods.end(), "POST"), methods.end());
  EXPECT_NE(std::find(methods.begin(), methods.end(), "DELETE"), methods.end());
  // The move was saved on the way out, though its 600 ms had not passed.
  auto saved = morva::settings::parse(*d.dir.read("settings.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->window_at, (morva::settings::Point{300, 200}));
}

// A new user: signed out with an empty keychain, signs in from the popover;
// the main window shows the service's authorization page, whose redirect
// reaches the sign-in's loopback listener.
TEST(Run, ANewUserSignsInFromThePopover) {
  Desktop d;
  d.svc.set_timer(Json{{"asOf", "2026-12-16T09:30:00Z"},
                       {"running", {{"entryId", "e7"}, {"clock", {{"ms", 0}, {"rate", 1}}}}},
                       {"today", {{"ms", 0}, {"rate", 1}}},
                       {"dayEnds", "2026-12-17T00:00:00Z"}});
  morva::testing::FakeKeychain* keychain = d.keychain.get();
  bool checked = false;
  const int status = d.run([&](ShellFake& shell) {
    auto snap = from_popover(shell, "snapshot");
    ASSERT_TRUE(snap.ok());
    EXPECT_NE(snap->find("\"phase\":\"signedOut\""), std::string::npos);
    auto signing_in = std::async(std::launch::async, [&] { return from_popover(shell, "sign_in"); });
    const auto authorizing = [&] {
      shell.run_posted();
      auto main = shell.window("main");
      return main && main->url.find("/oauth/authorize?") != std::string::npos;
    };
    ASSERT_TRUE(morva::testing::wait_until(authorizing));
    // The main window follows the service's redirect to the listener.
    auto client = *morva::http::Client::build();
    const morva::testing::TestBrowser browser(d.svc, client);
    EXPECT_EQ(browser.follow(shell.window("main")->url), 200);
    auto answered = signing_in.get();
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(*answered, "null");

    // After the sign-in the main window goes to the service's focus page.
    EXPECT_TRUE(morva::testing::wait_until(
        [&] { return shell.run_posted(), shell.window("main")->url == d.svc.base_url() + "/focus"; }));
    auto after = from_popover(shell, "snapshot");
    ASSERT_TRUE(after.ok());
    EXPECT_NE(after->find("\"phase\":\"ready\""), std::string::npos);
    const auto session = morva::store::load(*keychain);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->server, d.svc.base_url());
    EXPECT_TRUE(d.svc.access_valid(session->access_token));
    // The item shows the service's timer.
    EXPECT_TRUE(morva::testing::wait_until(
        [&] { return shell.tray("timer") && shell.tray("timer")->tooltip == "Morva Timer \u00b7 your timer \u00b7 0:00"; }));
    checked = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(checked);
}

// A link given to a second launch is routed in the first, which opens no
// window of its own for it.
TEST(Run, ALinkGivenToASecondLaunchIsRoutedInTheFirst) {
  Desktop d;
  bool checked = false;
  const int status = d.run(
      [&](ShellFake& shell) {
        d.single_instance.second_launch({"morva-timer", "morva://open?path=/focus"}, "/");
        EXPECT_FALSE(shell.window("main").has_value());
        d.links_fake->arrive(R"(["morva://open?path=/focus"])");
        EXPECT_TRUE(morva::testing::wait_until([&] { return shell.run_posted(), shell.window("main").has_value(); }));
        checked = true;
      },
      {"morva-timer", "--autostart"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(checked);
}

// Launches that come while the context is built or set-up runs are held, and
// handled once set-up has made everything they reach.
TEST(Run, LaunchesBeforeSetUpHasRunAreHandledAfterIt) {
  Desktop d;
  d.at_shell = [&] { d.single_instance.second_launch({"morva-timer"}, "/"); };
  bool early = false;
  d.at_setup_start = [&](ShellFake&) {
    d.single_instance.second_launch({"morva-timer"}, "/");
    early = true;
  };
  bool checked = false;
  const int status = d.run(
      [&](ShellFake& shell) {
        EXPECT_TRUE(early);
        EXPECT_TRUE(morva::testing::wait_until([&] { return shell.run_posted(), shell.window("main").has_value(); }));
        checked = true;
      },
      {"morva-timer", "--autostart"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(checked);
}

TEST(Run, ASecondInstanceHandsOverAndEnds) {
  Desktop d;
  d.role = morva::platform::InstanceRole::Handed;
  EXPECT_EQ(d.run([](ShellFake&) {}, {"morva-timer", "morva://open?path=/x"}), 0);
  EXPECT_EQ(d.shells_made, 0);
  EXPECT_EQ(d.single_instance.claimed_args, (std::vector<std::string>{"morva-timer", "morva://open?path=/x"}));
}

// Another program holds the place but did not take this launch: this one
// says so once and ends, before it builds anything or cleans up what an
// installation of the other left.
TEST(Run, ALaunchThatCannotClaimItsPlaceEndsWith1) {
  Desktop d;
  d.single_instance.fail_claim = "another Morva Timer is running but didn't take this launch: Timeout was reached";
  testing::internal::CaptureStderr();
  EXPECT_EQ(d.run([](ShellFake&) { ADD_FAILURE() << "the program ran"; }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Morva Timer couldn't start: another Morva Timer is running but didn't take this launch: "
            "Timeout was reached\n");
  EXPECT_EQ(d.shells_made, 0);
  EXPECT_EQ(d.updates->count("remove_leftovers"), 0u);
}

// A stop signal before the event loop runs ends start-up at its next step
// with status 0, as the menu's Quit would: nothing further is built.
TEST(Run, AStopBeforeTheLoopEndsStartUpWithStatus0) {
  enum class When { BeforeTheClaim, DuringTheClaim, WhileTheShellIsMade };
  for (When when : {When::BeforeTheClaim, When::DuringTheClaim, When::WhileTheShellIsMade}) {
    SCOPED_TRACE(static_cast<int>(when));
    Desktop d;
    d.stop_requested = when == When::BeforeTheClaim;
    if (when == When::DuringTheClaim) d.at_claim = [&] { d.stop_requested = true; };
    if (when == When::WhileTheShellIsMade) d.at_shell = [&] { d.stop_requested = true; };
    bool set_up = false;
    d.at_setup_start = [&](ShellFake&) { set_up = true; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.run([](ShellFake&) {}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(set_up);
    EXPECT_EQ(d.single_instance.claimed_args.empty(), when == When::BeforeTheClaim);
    EXPECT_EQ(d.shells_made, when == When::WhileTheShellIsMade ? 1 : 0);
    EXPECT_EQ(d.updates->count("remove_leftovers"), 0u);
  }
}

TEST(Run, AShellThatCannotBeMadeEndsWith101) {
  Desktop d;
  d.shell_fails = "no display";
  testing::internal::CaptureStderr();
  EXPECT_EQ(d.run([](ShellFake&) {}), 101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Morva Timer couldn't start: no display\n");
}

}  // namespace
