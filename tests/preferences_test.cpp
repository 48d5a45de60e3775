/*
 * Checks that changing a preference reaches every place that depends on it: the stored
 * preferences, the settings file, the popover window and the snapshot sent to the pages. Each test
 * builds an application with a fake shell and a fake login item, calls one function and compares
 * those places. Open at login is the exception, as its truth lies with the login facility; the
 * settings file holds only a marker that the registration has been renewed. Failures are injected
 * by text in the login item or by call name in the shell, to show which steps still run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/preferences.h"
#include "fakes/app_fixture.h"
#include "fakes/fixtures.h"
#include "fakes/platform_fakes.h"

using morva::app::snapshot;
using morva::testing::AppFixture;
using morva::testing::FakeLoginItem;
using morva::testing::TempDir;

namespace {

// A base class rather than a member of Prefs, because bases are built in order: the directory must
// exist before AppFixture is given its path. It is also removed last, after the application has
// ended and written what was pending.
struct WithDir {
  TempDir dir;
};

// The application with a login item and a settings file of its own.
struct Prefs : WithDir, AppFixture {
  // Stands in for the system's login facility. The application holds a plain pointer to the
  // member, so a Prefs must stay where it was built.
  explicit Prefs(morva::settings::Settings prefs = {}) : AppFixture(std::move(prefs), std::nullopt, dir.path) {
    app.login_item = &login;
  }
  // Not part of the constructor, since some tests need the window to be missing. Both states start
  // as true, so that unpinning has something to change.
  void with_popover() {
    shell.with_window("popover", [](morva::testing::FakeWindow& w) {
      w.always_on_top = true;
      w.all_workspaces = true;
    });
  }
  // An absent file reads as empty text, so searches in it simply find nothing.
  std::string saved() { return dir.read("settings.json").value_or(""); }

  FakeLoginItem login;
};

}  // namespace

// After a successful change the facility is asked again and its answer is published; if the
// question fails, the asked value is used instead. A refused change returns the facility's own
// text, emits nothing and leaves the snapshot alone.
TEST(SetAutostart, PublishesWhatTheFacilityReportsAfterTheChange) {
  struct Case {
    const char* name;
    bool on;
    bool was_enabled;
    // The three optional texts are the injected refusal, the injected failure of the question, and
    // the error the caller should get.
    std::optional<std::string> fail_change;
    std::optional<std::string> fail_query;
    std::optional<std::string> error;
    bool autostart;
  };
  const Case cases[] = {
      {"enable", true, false, {}, {}, {}, true},
      {"enable, the question fails: the asked value", true, false, {}, "no answer", {}, true},
      {"disable", false, true, {}, {}, {}, false},
      {"disable, the question fails", false, true, {}, "no answer", {}, false},
      {"enable refused: the old value stays", true, false, "can't write the entry", {}, "can't write the entry", false},
      {"disable refused: the old value stays", false, true, "can't remove the entry", {}, "can't remove the entry", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prefs p;
    p.login.enabled = c.was_enabled;
    // Brings the snapshot in line with the facility first. Otherwise a refused disable could not
    // show that the old true is kept.
    morva::app::update(p.app, [&](morva::app::Shared& s) { s.current_snapshot.autostart = c.was_enabled; });
    (c.on ? p.login.fail_enable : p.login.fail_disable) = c.fail_change;
    p.login.fail_query = c.fail_query;
    // From here on only events caused by the change itself are counted.
    p.shell.clear_emitted();

    auto answer = morva::app::set_autostart(p.app, c.on);
    if (c.error) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), *c.error);
      EXPECT_TRUE(p.shell.emitted().empty());
    } else {
      EXPECT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(p.shell.emitted().size(), 1u);
    }
    EXPECT_EQ(snapshot(p.app).autostart, c.autostart);
    // Open at login lives in the facility, never in the settings file.
    EXPECT_FALSE(std::filesystem::exists(p.dir.path / "settings.json"));
  }
}

// The window starts in the opposite state for both values, so a step that was left out shows up as
// a wrong state.
TEST(SetPinned, StoresSavesSetsBothWindowStatesAndPublishes) {
  for (bool on : {false, true}) {
    Prefs p;
    p.with_popover();
    if (on) p.shell.with_window("popover", [](auto& w) { w.always_on_top = w.all_workspaces = false; });
    morva::app::set_pinned(p.app, on);
    EXPECT_EQ(p.shell.window("popover")->always_on_top, on);
    EXPECT_EQ(p.shell.window("popover")->all_workspaces, on);
    EXPECT_EQ(p.timer().prefs.get().pinned, on);
    EXPECT_NE(p.saved().find(on ? R"("pinned": true)" : R"("pinned": false)"), std::string::npos) << p.saved();
    EXPECT_EQ(snapshot(p.app).pinned, on);
    ASSERT_FALSE(p.shell.emitted().empty());
    // The last event must carry the whole snapshot as it now stands, not just the changed value.
    EXPECT_EQ(p.shell.emitted().back().payload, snapshot(p.app).to_json());
  }
}

// The window steps are best effort: neither a missing window nor a refused call may keep the
// preference from being stored and published.
TEST(SetPinned, WithoutAPopoverOrWithAFailingShellStillStoresAndPublishes) {
  Prefs missing;
  morva::app::set_pinned(missing.app, false);
  EXPECT_EQ(missing.shell.count("set_always_on_top"), 0u);
  EXPECT_EQ(missing.timer().prefs.get().pinned, false);
  EXPECT_FALSE(snapshot(missing.app).pinned);

  Prefs failing;
  failing.with_popover();
  failing.shell.fail("set_always_on_top");
  morva::app::set_pinned(failing.app, false);
  // The second window step still runs after the first one failed.
  EXPECT_FALSE(failing.shell.window("popover")->all_workspaces);
  EXPECT_FALSE(snapshot(failing.app).pinned);
}

// Folding gives 48 and ignores the stored 700. Unfolding uses the stored height within its limits:
// 300 is raised to 400, 640.4 is rounded to 640, and no value gives 560. The width is 340 in both
// forms.
TEST(SetMini, FoldsToTheMiniBarAndUnfoldsToTheFullHeight) {
  struct Case {
    const char* name;
    bool on;
    std::optional<double> stored;
    double height;
  };
  const Case cases[] = {
      {"mini bar", true, 700.0, 48.0},
      {"no stored height", false, std::nullopt, 560.0},
      {"a stored height below the least", false, 300.0, 400.0},
      {"a stored height", false, 640.4, 640.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    morva::settings::Settings prefs;
    prefs.height = c.stored;
    Prefs p(prefs);
    p.with_popover();
    morva::app::set_mini(p.app, c.on);
    const auto w = p.shell.window("popover");
    EXPECT_EQ(w->inner.width, 340u);
    // The window holds whole pixels, and the expected heights are whole numbers, so the cast loses
    // nothing.
    EXPECT_EQ(w->inner.height, static_cast<uint32_t>(c.height));
    EXPECT_EQ(p.timer().prefs.get().mini, c.on);
    EXPECT_NE(p.saved().find(c.on ? R"("mini": true)" : R"("mini": false)"), std::string::npos);
    EXPECT_EQ(snapshot(p.app).mini, c.on);
  }
}

// Only the sizing depends on the window. The choice is kept, so a popover shown later can follow
// it.
TEST(SetMini, WithoutAPopoverStillStoresAndPublishes) {
  Prefs p;
  morva::app::set_mini(p.app, true);
  EXPECT_EQ(p.shell.count("set_size"), 0u);
  EXPECT_TRUE(snapshot(p.app).mini);
  EXPECT_EQ(p.timer().prefs.get().mini, true);
}

TEST(SetNotifications, StoresSavesAndPublishes) {
  Prefs p;
  morva::app::set_notifications(p.app, false);
  EXPECT_EQ(p.timer().prefs.get().notifications, false);
  EXPECT_NE(p.saved().find(R"("notifications": false)"), std::string::npos);
  EXPECT_FALSE(snapshot(p.app).notifications);
  // One change gives exactly one event.
  EXPECT_EQ(p.shell.emitted().size(), 1u);
}

// The marker autostart_args makes this a one-time step: with any value present, true or false, the
// facility isn't even asked. Without one, the item is registered again only if it is known to be
// enabled, and the marker is set in each of these cases, also when the question failed.
TEST(RewriteAutostart, RegistersAnEnabledItemOnceAndLeavesAMarker) {
  struct Case {
    const char* name;
    std::optional<bool> marker;
    bool enabled;
    std::optional<std::string> fail_query;
    // The exact order of calls to the login item. An enabled item is asked about, registered over
    // the old entry, then asked about again; disable never appears.
    std::vector<std::string> calls;
    std::optional<bool> marker_after;
  };
  const Case cases[] = {
      {"marked false: nothing", false, true, {}, {}, false},
      {"marked true: nothing", true, true, {}, {}, true},
      {"disabled: only the marker", std::nullopt, false, {}, {"is_enabled"}, true},
      {"unknown: only the marker", std::nullopt, true, "no answer", {"is_enabled"}, true},
      {"enabled: one replacing registration", std::nullopt, true, {}, {"is_enabled", "enable", "is_enabled"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    morva::settings::Settings prefs;
    prefs.autostart_args = c.marker;
    Prefs p(prefs);
    p.login.enabled = c.enabled;
    p.login.fail_query = c.fail_query;
    morva::app::rewrite_autostart(p.app);
    EXPECT_EQ(p.login.calls, c.calls);
    EXPECT_EQ(p.timer().prefs.get().autostart_args, c.marker_after);
    // Renewing must not change the user's choice in either direction.
    EXPECT_EQ(p.login.enabled, c.enabled);
    // The file is written only when the marker was absent before, so even the case marked true
    // leaves no file behind.
    EXPECT_EQ(p.saved().find(R"("autostartArgs": true)") != std::string::npos, !c.marker && c.marker_after);
  }
}

// No marker is stored after a failure, and that is what makes the next start try again. The user
// loses nothing meanwhile, because the old entry is replaced in place.
TEST(RewriteAutostart, AFailedRegistrationKeepsTheItemAndTriesAgainNextStart) {
  Prefs p;
  p.login.enabled = true;
  p.login.fail_enable = "the autostart directory is read-only";
  ::testing::internal::CaptureStderr();
  morva::app::rewrite_autostart(p.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Morva Timer couldn't keep Open at login: the autostart directory is read-only\n");
  // Never taken away, so the user still opens the program at login.
  EXPECT_TRUE(p.login.enabled);
  // Removing the entry first and adding it again would lose it whenever the second step failed.
  EXPECT_EQ(std::count(p.login.calls.begin(), p.login.calls.end(), "disable"), 0);
  EXPECT_FALSE(p.timer().prefs.get().autostart_args);
  EXPECT_FALSE(std::filesystem::exists(p.dir.path / "settings.json"));
}
