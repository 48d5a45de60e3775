#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "api.h"
#include "app/app.h"
#include "app/popover.h"
#include "app/run.h"
#include "app/setup.h"
#include "app/shortcut.h"
#include "fakes/app_fixture.h"
#include "fakes/fixtures.h"
#include "fakes/keychain.h"
#include "fakes/platform_fakes.h"
#include "fakes/service.h"
#include "store.h"

using morva::app::kOldEngineText;
using morva::app::Phase;
using morva::platform::Area;
using morva::platform::Monitor;
using morva::settings::Settings;
using morva::testing::FakeKeychain;
using morva::testing::FakeWindow;
using morva::testing::ShellFake;
using morva::testing::TempDir;
using morva::testing::wait_until;
using namespace std::chrono_literals;

namespace {

using morva::testing::kScreen;
const char* const kProgram = "/usr/bin/morva-timer";

std::string session_json(const std::string& server, const morva::testing::FakeService::Issued& issued) {
  return morva::store::to_json(
      morva::store::Session{server, issued.client_id, issued.access_token, issued.refresh_token, 1'900'000'000'000});
}

// An application started by the set-up step against the recording shell,
// the desktop's fakes, a temporary configuration directory, the fake
// keychain and the fake service (the configured base URL).
struct Started {
  struct Options {
    // The stored session's server: none, "service" (the fake service) or
    // another origin.
    std::optional<std::string> session{};
    // Or this text as the stored item.
    std::optional<std::string> stored_text{};
    bool at_login = false;
    Settings prefs{};
    std::vector<std::string> links{};
    std::string engine = "2.50.6";
    std::vector<std::pair<std::string, std::string>> refused_shortcuts{};
    bool config_dir = true;
    bool login_enabled = false;
    bool login_fails = false;
    bool restarted = false;
    // The "updater" settings' "pubkey"; none: the build's own settings.
    std::optional<std::string> update_key{};
    // The keychain waits for an unlock prompt until the test answers it.
    bool locked_keychain = false;
    // A sign-out of an earlier run that the keychain had not confirmed, an
    // hour ago; the stored session was written this long after it; the mark
    // cannot be removed; the keychain tells the session's age only once
    // unlocked (locked since it was loaded).
    bool sign_out_mark = false;
    std::chrono::milliseconds stored_since_mark = -10min;
    bool mark_stuck = false;
    bool times_hidden = false;
    // Writes and deletions wait until the test lets them go; deletions fail
    // with this text, unlocks with that.
    bool writes_held = false;
    std::optional<std::string> removes_fail{};
    std::optional<std::string> unlocks_fail{};
    // No keychain is there for the moment: every call fails as libsecret's
    // do without a Secret Service.
    bool no_keychain = false;
    // The shortcut registry waits on the user, as a desktop's dialog does.
    bool shortcut_waits = false;
    // Accelerators for which the desktop binds other keys, or none.
    std::vector<std::pair<std::string, morva::platform::BoundKeys>> bound_shortcuts{};
  };

  explicit Started(Options o) : app(shell, clock) {
    shell.set_monitors({kScreen});
    shell.set_web_engine_version(o.engine);
    if (o.config_dir) {
      shell.set_config_dir(dir.path);
      dir.write("settings.json", morva::settings::render(o.prefs));
      const std::filesystem::path mark = dir.path / std::string(morva::store::kSignOutMark);
      if (o.sign_out_mark) {
        // A directory with a file in it is a mark that stays.
        std::filesystem::create_directories(o.mark_stuck ? mark : dir.path);
        dir.write(o.mark_stuck ? std::string(morva::store::kSignOutMark) + "/x" : mark.filename().string(), "");
        std::filesystem::last_write_time(mark, std::filesystem::file_time_type::clock::from_sys(signed_out));
      }
    }
    if (o.session) {
      const std::string server = *o.session == "service" ? svc.base_url() : *o.session;
      keychain.put(std::string(morva::store::kService), std::string(morva::store::kAccount),
                   session_json(server, svc.sign_in()),
                   signed_out + o.stored_since_mark);
    }
    keychain.hide_times(o.times_hidden);
    if (o.stored_text) {
      keychain.put(std::string(morva::store::kService), std::string(morva::store::kAccount), *o.stored_text);
    }
    keychain.hold_writes(o.writes_held);
    keychain.fail_removes(o.removes_fail);
    keychain.fail_unlocks(o.unlocks_fail);
    if (o.no_keychain) {
      const std::string none(morva::platform::kNoKeychain);
      keychain.fail_reads(none);
      keychain.fail_writes(none);
      keychain.fail_removes(none);
      keychain.fail_unlocks(none);
      keychain.fail_written_at(none);
    }
    login_item.enabled = o.login_enabled;
    if (o.login_fails) login_item.fail_query = "no session bus";
    links.links = o.links;
    shortcuts.refused = o.refused_shortcuts;
    shortcuts.waits_on_user = o.shortcut_waits;
    shortcuts.binds = o.bound_shortcuts;
    app.keychain = &keychain;
    app.links = &links;
    app.shortcuts = &shortcuts;
    app.opener = &opener;
    app.login_item = &login_item;
    app.updater = &updater;
    if (o.update_key) app.plugins = {{"updater", {{"pubkey", *o.update_key}}}};
    launch.args = {kProgram};
    if (o.at_login) launch.args.push_back("--autostart");
    launch.restarted = o.restarted;
    launch.morva_url = svc.base_url();
    std::jthread unanswered;
    if (o.locked_keychain) {
      keychain.hold_reads(true);
      // Set-up waits its whole time for the keychain, and no longer.
      unanswered = std::jthread([this] {
        if (clock.wait_for_waiters(1)) clock.advance(app.session_wait);
      });
    }
    status = morva::app::setup(app, ctx, launch);
  }

  // A call still held in the keychain (a test that failed half-way) is let
  // go before the keychain goes.
  ~Started() {
    keychain.hold_reads(false);
    keychain.hold_writes(false);
    (void)wait_until([&] { return keychain.reads_waiting() == 0 && keychain.writes_waiting() == 0; });
  }

  bool popover_shown() { return shell.window("popover")->visible; }
  bool main_open() { return shell.window("main").has_value() || !opener.urls().empty(); }
  morva::app::Snapshot snap() { return morva::app::snapshot(app); }
  // Every state handed to the keychain's writer is written.
  bool keychain_settled() {
    return app.keychain_writer->settle(morva::runtime::system_clock(), morva::runtime::system_clock().now() + 10s);
  }
  // The keychain's unlock prompt is answered: the start-up read comes back
  // and what it posts to the main thread runs.
  bool read_answered() {
    keychain.hold_reads(false);
    if (!wait_until([&] { return keychain.reads_waiting() == 0; })) return false;
    std::this_thread::sleep_for(20ms);
    shell.run_posted();
    return true;
  }
  bool marked() { return std::filesystem::exists(dir.path / std::string(morva::store::kSignOutMark)); }
  morva::app::Timer& timer() { return app.timer(); }

  morva::testing::FakeService svc;
  ShellFake shell;
  morva::runtime::ManualClock clock{1'797'413'400'000};
  // The earlier run's sign-out, in the middle of a second an hour ago.
  const std::chrono::system_clock::time_point signed_out =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - 1h) + 500ms;
  TempDir dir;
  FakeKeychain keychain;
  morva::testing::FakeLinks links;
  morva::testing::FakeShortcuts shortcuts;
  morva::testing::FakeOpener opener;
  morva::testing::FakeLoginItem login_item;
  morva::testing::FakeUpdaterFactory updater;
  morva::context::AppContext ctx = *morva::context::build();
  morva::app::Launch launch;
  morva::app::App app;
  morva::Status status = morva::ok();
};

TEST(Setup, DecidesWhatOpensAtStart) {
  Settings shown, floating, hidden;
  shown.shown = true;
  floating.floating = true;
  hidden.shown = false;
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(morva::testing::closed_port());
  const std::string refused = "Morva Timer couldn't use Alt+Space for the quick bar (taken). Pick another shortcut.";
  struct Case {
    const char* what;
    Started::Options start;
    bool popover, main_after_300ms, quick_bar;
    std::optional<std::string> problem;
    bool both_origins;
  };
  const Case cases[] = {
      {"first start", {}, true, true, false, std::nullopt, false},
      {"at login, signed out: only the item", {.at_login = true}, false, false, false, std::nullopt, false},
      {"at login, popover left open", {.session = "service", .at_login = true, .prefs = shown},
       true, false, false, std::nullopt, false},
      {"signed in, popover left closed", {.session = "service", .prefs = hidden}, false, true, true, std::nullopt, false},
      {"signed in, the older floating flag", {.session = "service", .prefs = floating},
       true, true, true, std::nullopt, false},
      {"a link at start", {.links = {"morva://quick-bar"}}, true, false, true, std::nullopt, false},
      {"an old engine", {.session = "service", .engine = "2.40.0"}, false, true, false, std::string(kOldEngineText), false},
      {"an old macOS engine", {.engine = "617.1"}, true, true, false, std::string(kOldEngineText), false},
      {"a session on another server", {.session = elsewhere}, false, true, true, std::nullopt, true},
      {"a refused shortcut", {.refused_shortcuts = {{"Alt+Space", "taken"}}}, true, true, false, refused, false},
      // The restart into an update goes on with the same session: the first
      // launch's link is not routed again and no window opens by itself.
      {"a restart of a launch by a link", {.links = {"morva://quick-bar"}, .restarted = true},
       true, false, false, std::nullopt, false},
      {"a restart, signed in", {.session = "service", .prefs = shown, .restarted = true},
       true, false, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Started s(c.start);
    ASSERT_TRUE(s.status.ok()) << s.status.error();
    EXPECT_EQ(s.popover_shown(), c.popover);
    // A link's quick bar is built by a task of its own.
    if (c.start.links.empty() || c.start.restarted) {
      EXPECT_EQ(s.shell.window("quickbar").has_value(), c.quick_bar);
    } else {
      EXPECT_TRUE(wait_until([&] { return s.shell.run_posted(), s.shell.window("quickbar").has_value(); }));
    }
    EXPECT_EQ(s.snap().shortcut.problem, c.problem);
    EXPECT_EQ(s.shortcuts.registered.has_value(), c.start.engine == "2.50.6" && c.start.refused_shortcuts.empty());

    const bool signed_in = c.start.session.has_value();
    const std::string server = !signed_in ? s.svc.base_url()
                               : *c.start.session == "service" ? s.svc.base_url() : *c.start.session;
    EXPECT_EQ(s.snap().server, server);
    EXPECT_EQ(s.snap().phase, signed_in ? Phase::Ready : Phase::SignedOut);
    ASSERT_EQ(s.shell.capabilities().size(), 1u);
    std::vector<std::string> origins{s.svc.base_url()};
    if (c.both_origins) origins.push_back(server);
    EXPECT_EQ(s.shell.capabilities()[0].origins, origins);
    EXPECT_EQ(s.shell.capabilities()[0].windows, (std::vector<std::string>{"main", "quickbar"}));

    // The main window opens 300 ms after the start, not before.
    EXPECT_FALSE(s.main_open());
    ASSERT_TRUE(s.clock.wait_for_waiters(c.main_after_300ms ? 3 : 2));
    s.clock.advance(299ms);
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(s.main_open());
    s.clock.advance(1ms);
    if (c.main_after_300ms) {
      EXPECT_TRUE(wait_until([&] { return s.shell.run_posted(), s.main_open(); }));
    } else {
      std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(s.main_open());
    }
    if (c.start.restarted) {
      s.shell.run_posted();
      EXPECT_FALSE(s.timer().link_arrived.load());
      EXPECT_EQ(s.shell.window("quickbar").has_value(), c.quick_bar);
    }
  }
}

TEST(Setup, TheRestartsMarkerIsTakenOutOfTheArguments) {
  using V = std::vector<std::string>;
  struct Case {
    V args, kept;
    bool restarted;
  };
  const Case cases[] = {
      {{kProgram}, {kProgram}, false},
      {{kProgram, "--restarted"}, {kProgram}, true},
      {{kProgram, "--restarted", "--autostart"}, {kProgram, "--autostart"}, true},
      {{kProgram, "morva://quick-bar"}, {kProgram, "morva://quick-bar"}, false},
  };
  for (const auto& c : cases) {
    auto launch = morva::app::read_launch(c.args, std::string("https://morva.example"));
    EXPECT_EQ(launch.args, c.kept);
    EXPECT_EQ(launch.restarted, c.restarted);
    EXPECT_EQ(launch.morva_url, "https://morva.example");
  }
}

TEST(Setup, OnlyAnUpdateKeyThatIsNotBlankStartsTheWatcher) {
  struct Case {
    const char* what;
    std::optional<std::string> key;
    bool watches;
  };
  const Case cases[] = {
      {"this build's settings, without a key", std::nullopt, false},
      {"an empty key", "", false},
      {"white space only", " \t\n ", false},
      {"a key", "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk=", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Started s({.update_key = c.key});
    ASSERT_TRUE(s.status.ok()) << s.status.error();
    s.updater.script->offer = morva::platform::Release{"0.5.0", "https://morva.example/p", "c2ln", {}, {}};
    // The leftovers of an unfinished installation go at every start.
    EXPECT_EQ(s.updater.script->count("remove_leftovers"), 1u);
    const size_t sleepers = 3 + (c.watches ? 1 : 0);  // the loops, open-at-launch and the watcher
    ASSERT_TRUE(s.clock.wait_for_waiters(sleepers));
    s.clock.advance(20s);
    if (c.watches) {
      EXPECT_TRUE(wait_until([&] { return s.snap().update == std::optional<std::string>("0.5.0"); }));
      continue;
    }
    s.clock.advance(6h);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(s.updater.script->count("make"), 0u);
    EXPECT_EQ(s.snap().update, std::nullopt);
  }
}

TEST(Setup, AShortcutTheUserMustConfirmIsRegisteredOffTheMainThreadAndItsAnswerPublished) {
  const std::string refused = "Morva Timer couldn't use Alt+Space for the quick bar (taken). Pick another shortcut.";
  using morva::app::ShortcutInfo;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> refused;
    std::vector<std::pair<std::string, morva::platform::BoundKeys>> bound;
    ShortcutInfo published;
  };
  const Case cases[] = {
      {"confirmed", {}, {}, {"Alt+Space", std::nullopt}},
      {"refused", {{"Alt+Space", "taken"}}, {}, {"Alt+Space", refused}},
      {"confirmed with other keys", {}, {{"Alt+Space", "Press Super+K"}}, {"Super+K", std::nullopt}},
      {"confirmed without keys", {}, {{"Alt+Space", std::nullopt}},
       {"Alt+Space", std::string(morva::shortcut::kNoKeysBound)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Started s({.refused_shortcuts = c.refused, .shortcut_waits = true, .bound_shortcuts = c.bound});
    ASSERT_TRUE(s.status.ok()) << s.status.error();
    // Set-up has returned with the item and the popover while the desktop
    // still asks the user.
    ASSERT_TRUE(wait_until([&] { return s.shortcuts.waiting(); }));
    EXPECT_NE(s.shortcuts.registering_thread, std::this_thread::get_id());
    EXPECT_TRUE(s.app.tray_items().has_value());
    EXPECT_TRUE(s.popover_shown());
    EXPECT_EQ(s.snap().shortcut.problem, std::nullopt);

    s.shortcuts.answer();
    ASSERT_TRUE(wait_until([&] { return !s.shortcuts.waiting(); }));
    EXPECT_TRUE(wait_until([&] { return s.snap().shortcut == c.published; }));
    EXPECT_EQ(s.shortcuts.registered.has_value(), c.refused.empty());
  }
}

TEST(Setup, QuittingWhileTheUserIsAskedAboutTheShortcutGivesUpAndPublishesNothing) {
  Started s({.shortcut_waits = true});
  ASSERT_TRUE(s.status.ok()) << s.status.error();
  ASSERT_TRUE(wait_until([&] { return s.shortcuts.waiting(); }));
  s.app.tasks.stop_all();
  EXPECT_FALSE(s.shortcuts.waiting());
  EXPECT_FALSE(s.shortcuts.registered);
  EXPECT_EQ(s.snap().shortcut.problem, std::nullopt);
}

TEST(Setup, BuildsTheFirstSnapshotAndThePopoverFromThePreferences) {
  Settings prefs;
  prefs.pinned = false;
  prefs.notifications = false;
  prefs.shortcut = "Ctrl+Shift+K";
  prefs.height = 380;
  Started s({.at_login = true, .prefs = prefs});
  const auto snap = s.snap();
  EXPECT_EQ(snap.version, "0.4.0");
  EXPECT_EQ(snap.platform, "macos");
  EXPECT_FALSE(snap.pinned);
  EXPECT_FALSE(snap.notifications);
  EXPECT_FALSE(snap.autostart);
  EXPECT_EQ(snap.shortcut.accelerator, "Ctrl+Shift+K");
  EXPECT_EQ(s.shortcuts.registered, "Ctrl+Shift+K");
  const FakeWindow popover = *s.shell.window("popover");
  EXPECT_FALSE(popover.visible);
  EXPECT_FALSE(popover.always_on_top);
  EXPECT_FALSE(popover.all_workspaces);
  EXPECT_EQ(popover.spec.inner_size, (morva::platform::LogicalSize{340, 400}));
  EXPECT_EQ(popover.spec.url, "index.html");
  EXPECT_EQ(s.shell.count("round_corners popover 12"), 1u);
  EXPECT_EQ(s.shell.policy(), morva::platform::ActivationPolicy::Accessory);
  EXPECT_TRUE(s.links.has_handler());
  // The login item is rewritten once, and that is kept.
  EXPECT_EQ(s.timer().prefs.get().autostart_args, true);
}

TEST(Setup, AutostartMirrorsTheLoginItemAndAFailedQueryCountsAsOff) {
  struct Case {
    bool enabled, fails, autostart;
  };
  for (const Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
    Started s({.login_enabled = c.enabled, .login_fails = c.fails});
    EXPECT_EQ(s.snap().autostart, c.autostart);
  }
}

TEST(Setup, WithoutAConfigurationDirectoryNothingIsSaved) {
  Started s({.config_dir = false});
  ASSERT_TRUE(s.status.ok());
  EXPECT_TRUE(s.popover_shown());
  EXPECT_FALSE(s.timer().prefs_file);
}

TEST(Setup, FailsWhenTheShellRefusesWhatTheProgramCannotDoWithout) {
  for (const char* op : {"add_capability", "build_tray", "build_window"}) {
    morva::testing::AppFixture fx;
    morva::app::App app(fx.shell, fx.clock);
    fx.shell.fail(op, "refused");
    auto st = morva::app::setup(app, *morva::context::build(), morva::app::Launch{{kProgram}, std::nullopt});
    ASSERT_FALSE(st.ok()) << op;
    EXPECT_EQ(st.error(), "refused") << op;
  }
  morva::testing::AppFixture fx;
  morva::app::App app(fx.shell, fx.clock);
  auto ctx = *morva::context::build();
  ctx.windows.clear();
  auto st = morva::app::setup(app, ctx, morva::app::Launch{{kProgram}, std::nullopt});
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("\"popover\""), std::string::npos);
}

TEST(StartHeight, RaisesRoundsAndFitsTheScreen) {
  struct Case {
    std::optional<double> height;
    std::optional<bool> mini, floating;
    std::optional<double> work;
    double used;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {std::nullopt, {}, {}, 1055, 560}, {380, {}, {}, 1055, 400},  {512.4, {}, {}, 1055, 512},
      {512.5, {}, {}, 1055, 513},        {nan, {}, {}, 1055, 560},  {700, true, {}, 1055, 48},
      {700, {}, true, 1055, 48},         {700, false, true, 1055, 700},
      // A huge stored height opens no taller than the work area.
      {1e12, {}, {}, 1055, 1055},        {5000, {}, {}, std::nullopt, 5000},
  };
  for (const auto& c : cases) {
    Settings s;
    s.height = c.height;
    s.mini = c.mini;
    s.floating = c.floating;
    EXPECT_EQ(morva::app::start_height(s, c.work), c.used) << c.height.value_or(-1);
  }
}

TEST(Setup, AHugeStoredHeightStillStartsAndIsKept) {
  Settings prefs;
  prefs.height = 1e300;
  Started s({.prefs = prefs});
  ASSERT_TRUE(s.status.ok());
  EXPECT_EQ(s.shell.window("popover")->spec.inner_size->height, 1055);
  EXPECT_EQ(s.timer().prefs.get().height, 1e300);
}

TEST(AppEvents, WithoutAStatusBarHostASecondLaunchAlsoOpensThePopoverAtTheTop) {
  Started s({.at_login = true});
  ASSERT_FALSE(s.popover_shown());
  s.shell.tray_host("timer", true);
  morva::app::second_launch(s.app, {kProgram});
  EXPECT_FALSE(s.popover_shown());

  s.shell.tray_host("timer", false);
  morva::app::second_launch(s.app, {kProgram});
  ASSERT_TRUE(s.popover_shown());
  // Centred at the top of the primary monitor's work area.
  const auto popover = *s.shell.window("popover");
  const auto size = *s.shell.outer_size("popover");
  EXPECT_EQ(popover.position.x, kScreen.work.x + int32_t(kScreen.work.width / 2) - int32_t(size.width / 2));
  EXPECT_EQ(popover.position.y, kScreen.work.y + 6);
  EXPECT_TRUE(wait_until([&] { return s.shell.run_posted(), s.shell.window("main").has_value(); }));
}

TEST(AppEvents, WithoutAStatusBarHostALaunchByTheUserOpensThePopoverButALoginStartDoesNot) {
  Settings hidden;
  hidden.shown = false;
  Started user({.session = "service", .prefs = hidden});
  ASSERT_FALSE(user.popover_shown());
  user.shell.tray_host("timer", false);
  EXPECT_TRUE(user.popover_shown());

  Started login({.session = "service", .at_login = true});
  login.shell.tray_host("timer", false);
  EXPECT_FALSE(login.popover_shown());

  // A panel that leaves after showing the item (at logout) opens nothing.
  Started shown({.session = "service", .prefs = hidden});
  shown.shell.tray_host("timer", true);
  shown.shell.tray_host("timer", false);
  EXPECT_FALSE(shown.popover_shown());
}

TEST(AppEvents, SecondLaunchLinksReopenAndThePopoversEvents) {
  Started s({.at_login = true});
  morva::app::second_launch(s.app, {kProgram, "morva://open"});
  EXPECT_FALSE(s.main_open());
  morva::app::second_launch(s.app, {kProgram});
  EXPECT_TRUE(wait_until([&] { return s.shell.run_posted(), s.shell.window("main").has_value(); }));

  Started r({.at_login = true});
  morva::app::run_event(r.app, morva::platform::RunEvent::Reopen);
  EXPECT_TRUE(wait_until([&] { return r.shell.run_posted(), r.shell.window("main").has_value(); }));

  Started l({.at_login = true});
  l.links.arrive("not json");
  l.links.arrive(R"(["https://morva.app/"])");
  EXPECT_FALSE(l.timer().link_arrived.load());
  l.links.arrive(R"(["morva://quick-bar"])");
  EXPECT_TRUE(l.timer().link_arrived.load());

  Started p({});
  ASSERT_TRUE(p.popover_shown());
  EXPECT_EQ(p.shell.deliver("popover", morva::platform::CloseRequested{}), morva::platform::EventAnswer::PreventClose);
  EXPECT_FALSE(p.popover_shown());
  EXPECT_EQ(p.timer().prefs.get().shown, false);
  EXPECT_EQ(p.shell.deliver("popover", morva::platform::Focused{false}), morva::platform::EventAnswer::Proceed);
  EXPECT_EQ(p.timer().blurred_at.get(), p.clock.now());
  p.clock.advance(600ms);
  p.shell.deliver("popover", morva::platform::Moved{{5, 6}});
  EXPECT_EQ(p.timer().prefs.get().window_at, (morva::settings::Point{5, 6}));
}

// A keychain that waits for the user to unlock it: start-up goes on signed
// out; a session read once it is unlocked becomes the sign-in, unless a
// sign-in has begun meanwhile, or came and went (its writes wait behind the
// prompt too, so the read still finds the older session); a dismissed prompt
// gives none.
TEST(Setup, ALockedKeychainNeitherHoldsUpTheStartNorLosesTheSession) {
  const std::string stored_key[] = {std::string(morva::store::kService), std::string(morva::store::kAccount)};
  {
    SCOPED_TRACE("unlocked later");
    Started s({.session = "service", .locked_keychain = true});
    ASSERT_TRUE(s.status.ok()) << s.status.error();
    EXPECT_EQ(s.snap().phase, Phase::SignedOut);
    EXPECT_TRUE(s.shell.tray("timer").has_value());
    s.keychain.hold_reads(false);
    ASSERT_TRUE(wait_until([&] { return s.shell.run_posted(), s.snap().phase == Phase::Ready; }));
    EXPECT_EQ(s.snap().server, s.svc.base_url());
    EXPECT_EQ(s.timer().service_client->server(), s.svc.base_url());
    EXPECT_TRUE(s.app.tray_items().has_value());
    // The timer is read at once with the session.
    EXPECT_TRUE(wait_until([&] { return !s.svc.requests_to("/api/v1/timer").empty(); }));
    for (const auto& call : s.keychain.calls()) EXPECT_EQ(call.op, "read");
  }
  {
    SCOPED_TRACE("a sign-in began first");
    Started s({.session = "service", .locked_keychain = true});
    morva::app::update(s.app, [](morva::app::Shared& shared) { shared.current_snapshot.phase = Phase::SigningIn; });
    ASSERT_TRUE(s.read_answered());
    EXPECT_EQ(s.snap().phase, Phase::SigningIn);
    EXPECT_FALSE(s.timer().service_client->server().has_value());
  }
  {
    SCOPED_TRACE("a sign-in and a sign-out came first");
    Started s({.session = "service", .locked_keychain = true});
    const auto stored = s.keychain.item(stored_key[0], stored_key[1]);
    // The keychain takes none of the newer states.
    s.keychain.fail_writes("locked");
    s.keychain.fail_removes("locked");
    const auto issued = s.svc.sign_in();
    s.timer().service_client->signed_in(
        {s.svc.base_url(), issued.client_id, issued.access_token, issued.refresh_token, 1'900'000'000'000});
    ASSERT_TRUE(s.timer().service_client->take_session().has_value());
    ASSERT_TRUE(s.read_answered());
    EXPECT_EQ(s.snap().phase, Phase::SignedOut);
    EXPECT_FALSE(s.timer().service_client->server().has_value());
    EXPECT_EQ(s.keychain.item(stored_key[0], stored_key[1]), stored);
  }
  {
    SCOPED_TRACE("prompt dismissed");
    Started s({.session = "service", .locked_keychain = true});
    const auto stored = s.keychain.item(stored_key[0], stored_key[1]);
    s.keychain.fail_reads("the prompt was dismissed");
    ASSERT_TRUE(s.read_answered());
    EXPECT_EQ(s.snap().phase, Phase::SignedOut);
    EXPECT_EQ(s.keychain.item(stored_key[0], stored_key[1]), stored);
  }
}

// A sign-out ends with no session in the keychain, whether or not this run
// could read it: the read still waits for the unlock prompt, or the item
// did not read as a session. A read that comes back after the sign-out is
// not taken up.
TEST(Setup, ASignOutDeletesWhatTheKeychainHoldsEvenUnread) {
  const std::string stored_key[] = {std::string(morva::store::kService), std::string(morva::store::kAccount)};
  struct Case {
    const char* what;
    std::optional<std::string> stored;  // none: a session of the fake service
    bool locked;
    bool dismissed;  // the first unlock prompt
  };
  const Case cases[] = {
      {"a sign-out while the read waits for the unlock prompt", std::nullopt, true, false},
      {"a sign-out after the prompt was dismissed", std::nullopt, true, true},
      {"a sign-out with an unreadable item", R"({"server":"s"})", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The deletion waits in the keychain too, so a read let go afterwards
    // still finds the session.
    Started s({.session = c.stored ? std::nullopt : std::optional<std::string>("service"),
               .stored_text = c.stored,
               .locked_keychain = c.locked,
               .writes_held = true});
    ASSERT_TRUE(s.status.ok()) << s.status.error();
    if (c.dismissed) {
      s.keychain.fail_reads("the prompt was dismissed");
      ASSERT_TRUE(s.read_answered());
      s.keychain.fail_reads(std::nullopt);
    }
    EXPECT_EQ(s.snap().phase, Phase::SignedOut);
    s.app.hooks.sign_out_now(s.app, {});
    ASSERT_TRUE(wait_until([&] { return s.keychain.writes_waiting() == 1; }));
    EXPECT_TRUE(s.marked());
    // Then the user unlocks the keychain: the read comes back first.
    ASSERT_TRUE(s.read_answered());
    EXPECT_EQ(s.snap().phase, Phase::SignedOut);
    EXPECT_FALSE(s.timer().service_client->server().has_value());
    s.keychain.hold_writes(false);
    ASSERT_TRUE(s.keychain_settled());
    EXPECT_EQ(s.keychain.item(stored_key[0], stored_key[1]), std::nullopt);
    EXPECT_FALSE(s.marked());
  }
}

// After a sign-out that the keychain had not confirmed when the program
// quit, the next start is signed out without reading (or unlocking) the
// keychain, deletes what it holds in the background and only then lets the
// mark go; a sign-in kept before that ends the mark too. A start that finds
// no keychain keeps the mark for the next one, without a word.
TEST(Setup, AnUnconfirmedSignOutHoldsAtTheNextStart) {
  const std::string stored_key[] = {std::string(morva::store::kService), std::string(morva::store::kAccount)};
  {
    SCOPED_TRACE("the keychain deletes the session");
    Started s({.session = "service", .locked_keychain = true, .sign_out_mark = true});
    ASSERT_TRUE(s.status.ok()) << s.status.error();
    EXPECT_EQ(s.snap().phase, Phase::SignedOut);
    ASSERT_TRUE(s.keychain_settled());
    EXPECT_EQ(s.keychain.item(stored_key[0], stored_key[1]), std::nullopt);
    EXPECT_FALSE(s.marked());
    // Nothing was unlocked to be read.
    for (const auto& call : s.keychain.calls()) EXPECT_NE(call.op, "read");
  }
  {
    SCOPED_TRACE("the keychain refuses the deletion");
    Started s({.session = "service", .sign_out_mark = true, .removes_fail = "the keychain stayed locked"});
    ASSERT_TRUE(s.keychain_settled());
    EXPECT_EQ(s.snap().phase, Phase::SignedOut);
    EXPECT_TRUE(s.keychain.item(stored_key[0], stored_key[1]).has_value());
    EXPECT_TRUE(s.marked());
  }
  {
    SCOPED_TRACE("no keychain at this start");
    testing::internal::CaptureStderr();
    std::string said;
    {
      Started s({.session = "service", .sign_out_mark = true, .no_keychain = true});
      ASSERT_TRUE(s.keychain_settled());
      EXPECT_EQ(s.snap().phase, Phase::SignedOut);
      // The next start that reaches a keychain finishes the sign-out.
      EXPECT_TRUE(s.marked());
      EXPECT_TRUE(morva::app::let_keychain_go(s.app));
      said = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(said, "");
  }
  {
    SCOPED_TRACE("a sign-in while the deletion waits");
    Started s({.session = "service", .sign_out_mark = true, .writes_held = true});
    ASSERT_TRUE(wait_until([&] { return s.keychain.writes_waiting() == 1; }));
    const auto issued = s.svc.sign_in();
    const morva::store::Session fresh{s.svc.base_url(), issued.client_id, issued.access_token, issued.refresh_token,
                                      1'900'000'000'000};
    s.timer().service_client->signed_in(fresh);
    EXPECT_TRUE(s.marked());
    s.keychain.hold_writes(false);
    ASSERT_TRUE(s.keychain_settled());
    EXPECT_EQ(s.keychain.item(stored_key[0], stored_key[1]), morva::store::to_json(fresh));
    EXPECT_FALSE(s.marked());
  }
}

// A sign-out mark counts only against sessions stored before it: a later
// sign-in's session starts signed in and voids the mark, also when the mark
// cannot be removed (said on standard error). A keyring locked since it was
// loaded hides the session's age: the start is signed out, and the deletion
// that finishes the older sign-out asks the user to unlock it; a later
// session then shows and becomes the sign-in, an earlier one goes.
TEST(Setup, ASignOutMarkNeverUndoesALaterSignIn) {
  const std::string stored_key[] = {std::string(morva::store::kService), std::string(morva::store::kAccount)};
  struct Case {
    const char* what;
    std::chrono::milliseconds stored_since_mark;
    bool mark_stuck;
    bool times_hidden;
    std::optional<std::string> unlock_fails;
    Phase phase;           // at start
    Phase answered_phase;  // once the keychain answered
    bool kept;
    bool marked;
    std::string said;
  };
  const std::string stuck = "Morva Timer couldn't remove its note of an earlier sign-out: Directory not empty\n";
  const std::optional<std::string> fine;
  const Case cases[] = {
      {"stored before the sign-out", -10min, false, false, fine, Phase::SignedOut, Phase::SignedOut, false, false, ""},
      {"stored in the sign-out's own second", 300ms, false, false, fine, Phase::SignedOut, Phase::SignedOut, false,
       false, ""},
      {"a later sign-in", 10min, false, false, fine, Phase::Ready, Phase::Ready, true, false, ""},
      {"a later sign-in, the mark stuck", 10min, true, false, fine, Phase::Ready, Phase::Ready, true, true, stuck},
      {"a later sign-in in a keyring locked since loaded", 10min, false, true, fine, Phase::SignedOut, Phase::Ready,
       true, false, ""},
      {"the same, the mark stuck", 10min, true, true, fine, Phase::SignedOut, Phase::Ready, true, true, stuck},
      {"an earlier session in a keyring locked since loaded", -10min, false, true, fine, Phase::SignedOut,
       Phase::SignedOut, false, false, ""},
      {"a later sign-in, its keyring's unlock dismissed", 10min, false, true, "dismissed", Phase::SignedOut,
       Phase::SignedOut, true, true, "Morva Timer couldn't forget the sign-in: dismissed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    std::string said;
    {
      Started s({.session = "service",
                 .sign_out_mark = true,
                 .stored_since_mark = c.stored_since_mark,
                 .mark_stuck = c.mark_stuck,
                 .times_hidden = c.times_hidden,
                 .unlocks_fail = c.unlock_fails});
      ASSERT_TRUE(s.status.ok()) << s.status.error();
      EXPECT_EQ(s.snap().phase, c.phase);
      ASSERT_TRUE(s.keychain_settled());
      s.shell.run_posted();
      EXPECT_EQ(s.snap().phase, c.answered_phase);
      if (c.answered_phase == Phase::Ready) {
        EXPECT_EQ(s.timer().service_client->server(), s.svc.base_url());
      }
      EXPECT_EQ(s.keychain.item(stored_key[0], stored_key[1]).has_value(), c.kept);
      EXPECT_EQ(s.marked(), c.marked);
      EXPECT_TRUE(morva::app::let_keychain_go(s.app));
      said = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(said, c.said);
  }
}

TEST(SessionChanged, KeepsTheSessionInTheKeychainOrForgetsIt) {
  FakeKeychain keychain;
  morva::testing::AppFixture fx;
  fx.app.keychain = &keychain;
  fx.app.keychain_writer = std::make_unique<morva::store::Writer>(keychain);
  const auto written = [&] {
    return fx.app.keychain_writer->settle(morva::runtime::system_clock(), morva::runtime::system_clock().now() + 10s);
  };
  const morva::store::Session session{"https://morva.app", "c", "a", "r", 1};
  morva::app::session_changed(fx.app, &session);
  ASSERT_TRUE(written());
  EXPECT_EQ(keychain.item(std::string(morva::store::kService), std::string(morva::store::kAccount)),
            morva::store::to_json(session));
  keychain.fail_writes("locked");
  testing::internal::CaptureStderr();
  morva::app::session_changed(fx.app, &session);
  ASSERT_TRUE(written());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Morva Timer couldn't keep the sign-in: locked\n");
  morva::app::session_changed(fx.app, nullptr);
  ASSERT_TRUE(written());
  EXPECT_EQ(keychain.size(), 0u);
}

}  // namespace
