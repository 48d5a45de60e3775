/*
 * Drives the code that sets the quick bar's global shortcut, against a fake registry that can
 * refuse keys, bind others or wait on the user. Tests that use the registry put a FakeShortcuts in
 * f.app.shortcuts before the call, because the app reaches it through that pointer. A request then
 * leaves traces in several places: the answer, the stored preference, the published snapshot, the
 * emitted events and what the registry holds. These can rightly differ from one another, so the
 * tests compare them separately.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/bodies.h"
#include "app/shortcut.h"
#include "fakes/app_fixture.h"
#include "fakes/fixtures.h"
#include "fakes/platform_fakes.h"
#include "settings.h"

namespace morva::testing {
namespace {


// Builds the whole sentence the user reads. `why` is the registry's own reason, so a case's
// expected text must repeat the reason that its fake registry gives.
std::string refusal(const std::string& accelerator, const std::string& why) {
  return "Morva Timer couldn't use " + accelerator + " for the quick bar (" + why + "). Pick another shortcut.";
}

// A case without a result must set `error`, because the loop dereferences it. `stored` is read for
// successes alone; after an error the loop expects the old preference instead.
struct Case {
  std::string name;
  // In force before the call (the snapshot's accelerator).
  std::string previous = "Alt+Space";
  // No value, empty text and blanks alone all ask for the default, which also clears the stored
  // preference.
  std::optional<std::string> given;
  // Accelerators the registry refuses.
  std::vector<std::string> refused = {};
  // Accelerators for which the desktop binds other keys, or none.
  std::vector<std::pair<std::string, platform::BoundKeys>> binds = {};
  // Expected:
  std::optional<std::string> result;  // the accelerator, or none for an error
  std::optional<std::string> error = std::nullopt;
  // None means that the preference was cleared, which is how choosing the default is kept.
  std::optional<std::string> stored = std::nullopt;
  // Holds the keys that the desktop really bound, with a problem if there is one. When Ctrl+K is
  // asked for and Ctrl+Alt+K is bound, this names Ctrl+Alt+K while `stored` stays Ctrl+K.
  app::ShortcutInfo published = {};
  // The accelerator asked of the registry, not the keys bound for it. It is none when both the new
  // and the previous accelerator are refused.
  std::optional<std::string> registered = std::nullopt;
};

// A refusal brings the previous accelerator back: after "Nonsense" the registry holds Alt+Space
// again, published without a problem, though the answer is an error. If the previous one is
// refused as well, the snapshot carries that one's own refusal. Binding no keys is different:
// Ctrl+K stays registered and published, with the problem beside it.
TEST(ShortcutSet, Table) {
  const std::vector<Case> cases = {
      {.name = "null", .given = std::nullopt, .result = "Alt+Space", .published = {"Alt+Space", std::nullopt},
       .registered = "Alt+Space"},
      {.name = "empty", .given = "", .result = "Alt+Space", .published = {"Alt+Space", std::nullopt},
       .registered = "Alt+Space"},
      {.name = "blanks", .given = " \t\u00a0\u3000", .result = "Alt+Space", .published = {"Alt+Space", std::nullopt},
       .registered = "Alt+Space"},
      {.name = "default with blanks", .previous = "Ctrl+K", .given = "  Alt+Space\n", .result = "Alt+Space",
       .published = {"Alt+Space", std::nullopt}, .registered = "Alt+Space"},
      // One form throughout: what is stored, published and answered is the
      // accelerator as Linux desktops write it, so the default never is stored.
      {.name = "other case", .given = "alt+space", .result = "Alt+Space", .published = {"Alt+Space", std::nullopt},
       .registered = "Alt+Space"},
      {.name = "default with blanks around +", .previous = "Ctrl+K", .given = " Alt + Space ", .result = "Alt+Space",
       .published = {"Alt+Space", std::nullopt}, .registered = "Alt+Space"},
      {.name = "blanks around +", .given = "Ctrl + K", .result = "Ctrl+K", .stored = "Ctrl+K",
       .published = {"Ctrl+K", std::nullopt}, .registered = "Ctrl+K"},
      {.name = "the command key", .given = "CmdOrCtrl+Shift+K", .result = "Ctrl+Shift+K", .stored = "Ctrl+Shift+K",
       .published = {"Ctrl+Shift+K", std::nullopt}, .registered = "Ctrl+Shift+K"},
      {.name = "modifiers in another order", .given = "super+shift+alt+control+f5", .result = "Ctrl+Alt+Shift+Super+F5",
       .stored = "Ctrl+Alt+Shift+Super+F5", .published = {"Ctrl+Alt+Shift+Super+F5", std::nullopt},
       .registered = "Ctrl+Alt+Shift+Super+F5"},
      // AltGr is its own modifier: never the default's Alt.
      {.name = "AltGr", .given = "altgr+space", .result = "AltGr+Space", .stored = "AltGr+Space",
       .published = {"AltGr+Space", std::nullopt}, .registered = "AltGr+Space"},
      {.name = "another", .given = " Ctrl+Shift+K ", .result = "Ctrl+Shift+K", .stored = "Ctrl+Shift+K",
       .published = {"Ctrl+Shift+K", std::nullopt}, .registered = "Ctrl+Shift+K"},
      {.name = "refused, previous back", .given = "Nonsense", .refused = {"Nonsense"}, .result = std::nullopt,
       .error = refusal("Nonsense", "unknown key"), .published = {"Alt+Space", std::nullopt},
       .registered = "Alt+Space"},
      {.name = "refused, previous refused too", .previous = "Ctrl+Q", .given = "Nonsense",
       .refused = {"Nonsense", "Ctrl+Q"}, .result = std::nullopt, .error = refusal("Nonsense", "unknown key"),
       .published = {"Ctrl+Q", refusal("Ctrl+Q", "unknown key")}, .registered = std::nullopt},
      {.name = "the desktop binds other keys", .given = "Ctrl+K", .binds = {{"Ctrl+K", "Ctrl+Alt+K"}},
       .result = "Ctrl+Alt+K", .stored = "Ctrl+K", .published = {"Ctrl+Alt+K", std::nullopt}, .registered = "Ctrl+K"},
      {.name = "the desktop binds keys in its own words", .given = "Ctrl+K", .binds = {{"Ctrl+K", "Press Super+K"}},
       .result = "Super+K", .stored = "Ctrl+K", .published = {"Super+K", std::nullopt}, .registered = "Ctrl+K"},
      {.name = "the desktop binds no keys", .given = "Ctrl+K", .binds = {{"Ctrl+K", std::nullopt}},
       .result = std::nullopt, .error = std::string(shortcut::kNoKeysBound),
       .published = {"Ctrl+K", std::string(shortcut::kNoKeysBound)}, .registered = "Ctrl+K"},
      {.name = "refused, previous back with other keys", .previous = "Ctrl+Q", .given = "Nonsense",
       .refused = {"Nonsense"}, .binds = {{"Ctrl+Q", "Ctrl+Alt+Q"}}, .result = std::nullopt,
       .error = refusal("Nonsense", "unknown key"), .published = {"Ctrl+Alt+Q", std::nullopt}, .registered = "Ctrl+Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    FakeShortcuts keys;
    // The reason must match the text given to refusal() in the table, since it ends up inside the
    // message.
    for (const auto& r : c.refused) keys.refused.emplace_back(r, "unknown key");
    keys.binds = c.binds;
    f.app.shortcuts = &keys;
    // No case produces this value, so afterwards it shows whether the preference was replaced,
    // cleared or left alone. It also differs from `previous`: what comes back after a refusal is
    // the snapshot's accelerator, not the stored one.
    f.timer().prefs.with([](settings::Settings& s) { s.shortcut = "Previous+Stored"; });
    f.timer().shared_state.with([&](app::Shared& s) { s.current_snapshot.shortcut = {c.previous, std::nullopt}; });
    f.shell.clear_emitted();

    app::AppBodies bodies(f.app);
    auto got = bodies.set_shortcut(c.given, {});
    if (c.result) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *c.result);
      EXPECT_EQ(f.timer().prefs.get().shortcut, c.stored);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), *c.error);
      EXPECT_EQ(f.timer().prefs.get().shortcut, "Previous+Stored");
    }
    EXPECT_EQ(app::snapshot(f.app).shortcut, c.published);
    // One event for the whole call, even when a refusal leads to a second registration, so the
    // state in between is not published.
    EXPECT_EQ(f.shell.emitted().size(), 1u);
    EXPECT_EQ(keys.registered, c.registered);
    // Every registration removes the program's shortcuts first.
    for (size_t i = 0; i < keys.calls.size(); i += 2) EXPECT_EQ(keys.calls[i], "unregister_all");
  }
}

// The shown form loses a leading "Press", outer blanks and blanks around "+", while the blank
// inside "Page Up" stays. Names take the written form too: "Press Control + Shift + k" becomes
// "Ctrl+Shift+K".
TEST(ShortcutKeys, ShowsTheDesktopsDescriptionAsTheAcceleratorItNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ctrl+Alt+K", "Ctrl+Alt+K"},
      {"Press Super+K", "Super+K"},
      {"Press Ctrl + Shift + K", "Ctrl+Shift+K"},
      {" Ctrl+Page Up ", "Ctrl+Page Up"},
      {"F9", "F9"},
      {"Press Control + Shift + k", "Ctrl+Shift+K"},
  };
  for (const auto& [described, shown] : cases) EXPECT_EQ(shortcut::shown_keys(described), shown) << described;
}

TEST(ShortcutSet, FollowsTheKeysTheUserBindsInTheDesktopsSettings) {
  AppFixture f;
  FakeShortcuts keys;
  f.app.shortcuts = &keys;
  ASSERT_TRUE(shortcut::set_shortcut(f.app, "Ctrl+K").ok());
  f.shell.clear_emitted();

  // Plays the desktop reporting a change made in its own settings, with no call to set_shortcut.
  keys.rebind("Press Super+J");
  EXPECT_EQ(app::snapshot(f.app).shortcut, (app::ShortcutInfo{"Super+J", std::nullopt}));
  keys.rebind(std::nullopt);
  // With no keys left to show, the accelerator falls back to the one asked for, Ctrl+K, and the
  // problem explains why it does nothing.
  EXPECT_EQ(app::snapshot(f.app).shortcut, (app::ShortcutInfo{"Ctrl+K", std::string(shortcut::kNoKeysBound)}));
  EXPECT_EQ(f.shell.emitted().size(), 2u);
  // The preference keeps the keys the user asked the program for.
  EXPECT_EQ(f.timer().prefs.get().shortcut, "Ctrl+K");
}

TEST(ShortcutSet, OldEngineChangesNothing) {
  AppFixture f;
  FakeShortcuts keys;
  f.app.shortcuts = &keys;
  // The engine check has to come before all side effects: the registry is not called, nothing is
  // emitted and no preference is kept.
  f.shell.set_web_engine_version(std::string("617.1"));
  auto got = shortcut::set_shortcut(f.app, "Ctrl+K");
  EXPECT_EQ(got.error(), "The quick bar and Morva's window need Safari 17.5 or later. Update macOS to use them.");
  EXPECT_TRUE(keys.calls.empty());
  EXPECT_TRUE(f.shell.emitted().empty());
  EXPECT_EQ(f.timer().prefs.get().shortcut, std::nullopt);
}

TEST(ShortcutSet, SavesThePreferenceAtOnce) {
  // The process id keeps test runs that go on at the same time out of each other's directory; the
  // removal below clears what an earlier process with that id left.
  auto dir = std::filesystem::temp_directory_path() / ("morva-shortcut-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  AppFixture f({}, std::nullopt, dir);
  FakeShortcuts keys;
  f.app.shortcuts = &keys;
  ASSERT_TRUE(shortcut::set_shortcut(f.app, "Ctrl+K").ok());
  // Read back from disk with no wait in between, so the file must be written before set_shortcut
  // returns.
  EXPECT_EQ(settings::load(dir).shortcut, "Ctrl+K");
  std::filesystem::remove_all(dir);
}

TEST(ShortcutSet, AStopWhileTheUserIsAskedKeepsAndPublishesNothing) {
  AppFixture f;
  FakeShortcuts keys;
  keys.waits_on_user = true;
  f.app.shortcuts = &keys;
  f.shell.clear_emitted();
  std::stop_source stop;
  // Runs on another thread because the registration blocks until the user answers or the stop
  // arrives.
  auto got = std::async(std::launch::async, [&] { return shortcut::set_shortcut(f.app, "Ctrl+K", stop.get_token()); });
  // The stop must land while the registration waits; sent earlier, it would test a different path.
  ASSERT_TRUE(wait_until([&] { return keys.waiting(); }));
  stop.request_stop();
  EXPECT_FALSE(got.get().ok());
  // Only the one registration: the previous shortcut is not asked for again.
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"unregister_all", "register Ctrl+K"}));
  EXPECT_EQ(f.timer().prefs.get().shortcut, std::nullopt);
  EXPECT_TRUE(f.shell.emitted().empty());
}

TEST(ShortcutRegister, PressTogglesReleaseDoesNothing) {
  AppFixture f;
  FakeShortcuts keys;
  f.app.shortcuts = &keys;
  // A failure to remove old shortcuts must not stop the registration, since there may be none to
  // remove.
  keys.fail_unregister = "nothing to remove";
  ASSERT_TRUE(shortcut::register_shortcut(f.app, "Alt+Space").ok());
  // The release comes first, while no quick bar exists, so a window made by it would show.
  // settle() lets queued work finish before the check.
  keys.press(platform::KeyState::Released);
  settle(f.app);
  EXPECT_FALSE(f.shell.has_window("quickbar"));
  keys.press(platform::KeyState::Pressed);
  settle(f.app);
  EXPECT_TRUE(f.shell.window("quickbar")->visible);
  keys.press(platform::KeyState::Pressed);
  // Checked without settle(), so hiding has to be done by the time the press returns.
  EXPECT_FALSE(f.shell.window("quickbar")->visible);
  EXPECT_EQ(f.shell.count("hide_application"), 1u);
}

TEST(ShortcutRegister, WithoutARegistry) {
  AppFixture f;
  // Without a registry the call answers with an ordinary refusal instead of using a missing
  // object.
  EXPECT_EQ(shortcut::register_shortcut(f.app, "Alt+Space").error(),
            refusal("Alt+Space", "there is no shortcut registry"));
}

TEST(ShortcutSet, ADesktopWithoutGlobalShortcutsSaysSoInsteadOfSucceeding) {
  AppFixture f;
  FakeShortcuts keys;
  keys.offered = false;
  f.app.shortcuts = &keys;
  const std::string why(shortcut::kNoGlobalShortcuts);
  EXPECT_EQ(shortcut::register_shortcut(f.app, "Alt+Space").error(), why);
  // The text comes back as it is, not wrapped in the "couldn't use" sentence, because another
  // accelerator would not help.
  EXPECT_EQ(shortcut::set_shortcut(f.app, "Ctrl+K").error(), why);
  const app::ShortcutInfo info = app::snapshot(f.app).shortcut;
  // The failed change falls back to the earlier accelerator, and that one carries the same problem
  // since it cannot be registered either.
  EXPECT_EQ(info.accelerator, "Alt+Space");
  EXPECT_EQ(info.problem, why);
  EXPECT_FALSE(keys.registered);
}

}  // namespace
}  // namespace morva::testing
