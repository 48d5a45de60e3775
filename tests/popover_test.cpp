/*
 * Checks how the popover window is placed, sized, shown, hidden and kept on screen, by calling the
 * application's functions against a fake shell and a fake clock. A test sets up monitors,
 * preferences and a window, makes its calls, then reads back the window, the shell's call log or
 * the stored preferences. The times in placed_at, moved_at and blurred_at link the calls: they
 * decide whether a later move, correction or toggle counts as the user's or the program's. Most
 * expected positions follow from a window of 340 × 560 and a work area that starts at y 25 and is
 * 1055 high.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/app.h"
#include "app/popover.h"
#include "app/tray.h"
#include "fakes/app_fixture.h"
#include "fakes/fixtures.h"

using morva::app::kPopoverLabel;
using morva::platform::Area;
using morva::platform::Monitor;
using morva::platform::Position;
using morva::platform::Rect;
using morva::settings::Point;
using morva::settings::Settings;
using morva::testing::AppFixture;
using morva::testing::FakeWindow;
using morva::testing::TempDir;
using namespace std::chrono_literals;

namespace {

const std::string kPop(kPopoverLabel);
using morva::testing::kScreen;
// To the right of it, its dock at the bottom.
const Monitor kSecond{Area{1920, 0, 1920, 1080}, Area{1920, 0, 1920, 1040}, 1};

// Both flags are false, so position and size are in physical pixels; the test at scale two passes
// true for both instead.
Rect physical(double x, double y, double w, double h) { return Rect{x, y, false, w, h, false}; }

// An application whose shell already has a popover window. Without a directory there is no
// settings file, so the tests that look at the file pass one in.
struct Pop : AppFixture {
  explicit Pop(Settings prefs = {}, std::optional<std::filesystem::path> dir = std::nullopt,
               std::vector<Monitor> monitors = {kScreen}, double scale = 1)
      : AppFixture(std::move(prefs), std::nullopt, std::move(dir)) {
    // Monitors and window have to be in place before the test's first call, because placing and
    // sizing read them.
    shell.set_monitors(std::move(monitors));
    shell.with_window(kPop, [&](FakeWindow& w) {
      w.spec.label = kPop;
      w.scale = scale;
    });
  }
  // Returns a copy of the fake window, so call it again after each step. The window must exist, as
  // the result is dereferenced unchecked.
  FakeWindow win() { return *shell.window(kPop); }
  Position at() { return win().position; }
  Settings prefs() { return timer().prefs.get(); }
};

// The window is centred under the item: 1000 + 30 / 2 − 340 / 2 = 845, and y is 24 + 6 = 30. At
// the right edge x stops at 1920 − 340 − 6 = 1574. Above an item at y 1050 the window starts at
// 1050 − 6 − 560 = 484.
TEST(ShowPopover, PlacesTheWindowByTheStatusBarItem) {
  struct Case {
    const char* what;
    // The rectangle handed to show_popover; it wins over the one the shell reports for the item.
    std::optional<Rect> anchor;
    std::optional<Rect> tray;
    std::vector<Monitor> monitors;
    Position to;
  };
  // Only 300 wide, less than the window's 340, so both edges can't be respected and the left
  // margin has to win.
  const Monitor narrow{Area{0, 0, 300, 1080}, Area{0, 25, 300, 1055}, 1};
  // The work area's middle is 25 + 1055 / 2 = 552.5, and the item's top is compared with it. At
  // 552 the window goes below, but 552 + 30 + 6 = 588 would run off the screen, so y is held at
  // 1080 − 560 = 520. At 553 it goes above, and 553 − 6 − 560 = −13 is held at 25.
  const Case cases[] = {
      {"centred under the item, 6 px below it", physical(1000, 0, 30, 24), {}, {kScreen}, {845, 30}},
      {"near the right edge: 6 px inside it", physical(1900, 0, 20, 24), {}, {kScreen}, {1574, 30}},
      {"near the left edge: 6 px inside it", physical(2, 0, 20, 24), {}, {kScreen}, {6, 30}},
      {"an item in the lower half: above it", physical(1000, 1050, 30, 30), {}, {kScreen}, {845, 484}},
      {"an item just above the middle: below it", physical(1000, 552, 30, 30), {}, {kScreen}, {845, 520}},
      {"an item at the middle: above it", physical(1000, 553, 30, 30), {}, {kScreen}, {845, 25}},
      {"a narrow work area: its left edge plus 6", physical(100, 0, 30, 24), {}, {narrow}, {6, 30}},
      {"no anchor: the item's own rectangle", std::nullopt, physical(1000, 0, 30, 24), {kScreen}, {845, 30}},
      {"no anchor and no item: the top right corner", std::nullopt, std::nullopt, {kScreen}, {1574, 31}},
      {"an item on the second monitor", physical(3000, 0, 30, 24), {}, {kScreen, kSecond}, {2845, 30}},
  };
  for (const auto& c : cases) {
    Pop p({}, std::nullopt, c.monitors);
    morva::platform::TraySpec tray;
    tray.id = morva::app::kTrayId;
    ASSERT_TRUE(p.shell.build_tray(tray).ok());
    p.shell.set_tray_rect(tray.id, c.tray);
    // The window itself stays on kScreen in every case, so the second monitor can only be chosen
    // from the item's position.
    p.shell.with_window(kPop, [](FakeWindow& w) { w.monitor = kScreen; });
    morva::app::show_popover(p.app, c.anchor);
    EXPECT_EQ(p.at(), c.to) << c.what;
    EXPECT_TRUE(p.win().visible && p.win().focused) << c.what;
  }
}

// Logical x 500 becomes 1000 at scale two, so the window starts at 1000 + 15 − 340 = 675; y is 50
// + 12 = 62. Sizes, margin and item must all be converted, or the centring is off.
TEST(ShowPopover, ConvertsALogicalItemRectangleAtScaleTwo) {
  const Monitor retina{Area{0, 0, 3840, 2160}, Area{0, 50, 3840, 2110}, 2};
  Pop p({}, std::nullopt, {retina}, 2);
  morva::app::show_popover(p.app, Rect{500, 0, true, 15, 25, true});
  // 340 × 560 logical is 680 × 1120; the item is 30 × 50 at x 1000; the
  // margin is 12.
  EXPECT_EQ(p.win().outer, (morva::platform::PhysicalSize{680, 1120}));
  EXPECT_EQ(p.at(), (Position{675, 62}));
}

// A saved place is kept if it overlaps a monitor, moved only as far as needed to fit the work
// area, and dropped for the item's place otherwise. No 6 px margin applies here: 1800, 900 becomes
// 1920 − 340 = 1580 and 1080 − 560 = 520.
TEST(ShowPopover, ASavedPlaceIsFittedOrFallsBackToTheItem) {
  struct Case {
    const char* what;
    Settings prefs;
    std::vector<Monitor> monitors;
    Position to;
  };
  Settings inside, partly, gone, far, older, older_not_mini, tie;
  inside.window_at = Point{100, 200};
  partly.window_at = Point{1800, 900};
  gone.window_at = Point{5000, 5000};
  // Only 647 below the largest 32-bit value, so sums with the window's size come close to the
  // limit.
  far.window_at = Point{2147483000, 2147483000};
  older.floating_at = Point{300, 300};
  older.mini = true;
  older_not_mini.floating_at = Point{300, 300};
  // From 1750 to 2090 the window covers 170 px of each monitor. The later one wins, and x moves up
  // to its left edge at 1920.
  tie.window_at = Point{1750, 100};
  const Case cases[] = {
      {"on a screen: there", inside, {kScreen}, {100, 200}},
      {"partly off: moved into the work area", partly, {kScreen}, {1580, 520}},
      {"on a monitor no longer attached: under the item", gone, {kScreen}, {845, 30}},
      {"at the end of the 32-bit range: under the item", far, {kScreen}, {845, 30}},
      {"the older place in mini mode", older, {kScreen}, {300, 300}},
      {"the older place is not read outside mini mode", older_not_mini, {kScreen}, {845, 30}},
      {"an equal overlap of two monitors: the later one", tie, {kScreen, kSecond}, {1920, 100}},
  };
  for (const auto& c : cases) {
    Pop p(c.prefs, std::nullopt, c.monitors);
    morva::app::show_popover(p.app, physical(1000, 0, 30, 24));
    EXPECT_EQ(p.at(), c.to) << c.what;
  }
}

TEST(ShowPopover, SizesRecordsAndWakesTheReading) {
  Settings tall;
  tall.height = 2000;
  Pop p(tall);
  morva::app::show_popover(p.app, std::nullopt);
  EXPECT_EQ(p.shell.count("set_size popover 340x1055"), 1u);
  EXPECT_EQ(p.prefs().shown, true);
  EXPECT_EQ(p.prefs().height, 2000);  // the stored value is kept
  // The deadline is the present moment, so Woken is returned only if showing the window had
  // already left a wake pending.
  EXPECT_EQ(p.timer().poll_wake.wait_until(p.clock, p.clock.now(), {}), morva::runtime::WaitEnd::Woken);

  Settings mini;
  // With floating set and mini left unset the window already counts as folded, so showing it must
  // not give it the full height.
  mini.floating = true;
  Pop m(mini);
  morva::app::show_popover(m.app, std::nullopt);
  EXPECT_EQ(m.shell.count("set_size"), 0u);
}

TEST(ShowPopover, NoMonitorLeavesThePlaceAndStillShows) {
  Pop p({}, std::nullopt, {});
  // With no monitor at all there is nothing to fit into, so the place stays but the window must
  // still appear.
  p.shell.set_monitors({}, std::nullopt);
  p.shell.with_window(kPop, [](FakeWindow& w) { w.position = {7, 8}; });
  morva::app::show_popover(p.app, physical(1000, 0, 30, 24));
  EXPECT_EQ(p.at(), (Position{7, 8}));
  EXPECT_TRUE(p.win().visible);
  EXPECT_EQ(p.shell.count("set_position"), 0u);
}

// The preference must not claim a popover is shown when there was no window to show.
TEST(ShowPopover, WithoutTheWindowDoesNothing) {
  AppFixture fx;
  morva::app::show_popover(fx.app, std::nullopt);
  EXPECT_FALSE(fx.timer().prefs.get().shown);
}

// A blur counts as recent at 200 ms and no longer at 400 ms. A click on the item can take the
// focus away first, so without this allowance the second click would bring the window back instead
// of hiding it.
TEST(TogglePopover, HidesWhenFocusedOrJustBlurredElseFocusesOrShows) {
  struct Case {
    const char* what;
    bool visible, focused;
    std::optional<std::chrono::milliseconds> blurred_ago;
    bool visible_after;
    // Giving the focus to a window that is already visible records nothing, hence the empty
    // values.
    std::optional<bool> shown;  // as recorded in the preferences
  };
  const Case cases[] = {
      {"visible and focused: hidden", true, true, std::nullopt, false, false},
      {"lost the focus 200 ms ago: hidden", true, false, 200ms, false, false},
      {"lost the focus 400 ms ago: focused", true, false, 400ms, true, std::nullopt},
      {"visible, never focused: focused", true, false, std::nullopt, true, std::nullopt},
      {"hidden: shown", false, false, std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    Pop p;
    p.shell.with_window(kPop, [&](FakeWindow& w) {
      w.visible = c.visible;
      w.focused = c.focused;
    });
    if (c.blurred_ago) {
      // The blur is stamped first and the clock advanced after it, so the toggle sees it exactly
      // blurred_ago in the past.
      p.timer().blurred_at.set(p.clock.now());
      p.clock.advance(*c.blurred_ago);
    }
    morva::app::toggle_popover(p.app, physical(1000, 0, 30, 24));
    EXPECT_EQ(p.win().visible, c.visible_after) << c.what;
    EXPECT_EQ(p.win().focused, c.visible_after) << c.what;
    EXPECT_EQ(p.prefs().shown, c.shown) << c.what;
  }
}

// If visibility can't be read, the toggle takes the showing path, placing included, so a click is
// never without effect.
TEST(TogglePopover, UnreadableVisibilityShowsUnderTheClickedItem) {
  Pop p;
  p.shell.fail("is_visible");
  morva::app::toggle_popover(p.app, physical(1000, 0, 30, 24));
  EXPECT_EQ(p.at(), (Position{845, 30}));
}

// Counted from the showing, the echo at 400 ms is ignored and the move at 600 ms is taken as the
// user's. That move's save would be due at 1200 ms; the move at 900 ms puts it off to 1500 ms.
TEST(PopoverMoved, IgnoresItsOwnPlacingAndSavesOnceAfterTheLastMove) {
  TempDir dir;
  Pop p({}, dir.path);
  morva::app::show_popover(p.app, physical(1000, 0, 30, 24));
  const auto written = [&] { return dir.read("settings.json"); };
  // Read without advancing the clock: showing the window saves at once, unlike a move.
  const std::string after_show = *written();

  p.clock.advance(400ms);
  morva::app::popover_moved(p.app, 10, 10);  // the shell's echo of the placing
  EXPECT_FALSE(p.prefs().window_at);

  p.clock.advance(200ms);
  morva::app::popover_moved(p.app, 20, 30);
  ASSERT_TRUE(p.clock.wait_for_waiters(1));
  p.clock.advance(300ms);
  morva::app::popover_moved(p.app, 40, 50);
  EXPECT_EQ(p.prefs().window_at, (Point{40, 50}));
  p.clock.advance(300ms);  // the first move's time: superseded by the second
  // A real pause gives the saving thread a chance to write too early, which the next check would
  // catch.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(written(), after_show);
  p.clock.advance(300ms);
  EXPECT_TRUE(morva::testing::wait_until([&] { return written()->find("40") != std::string::npos; }));
}

// The user's move protects the window for less than one second: 900 ms still holds, 1000 ms no
// longer does. A window that touches no screen is left for show_popover to bring back.
TEST(KeepInReach, MovesAVisibleWindowBackUnlessJustMovedOrHidden) {
  struct Case {
    const char* what;
    bool visible;
    Position from;
    std::optional<std::chrono::milliseconds> moved_ago;
    Position to;
  };
  const Case cases[] = {
      {"partly off: moved back", true, {1800, 900}, std::nullopt, {1580, 520}},
      {"inside: left alone", true, {100, 100}, std::nullopt, {100, 100}},
      {"moved by the user 0.9 s ago: left alone", true, {1800, 900}, 900ms, {1800, 900}},
      {"moved by the user 1 s ago: moved back", true, {1800, 900}, 1000ms, {1580, 520}},
      {"hidden: left alone", false, {1800, 900}, std::nullopt, {1800, 900}},
      {"on no screen at all: left alone", true, {9000, 9000}, std::nullopt, {9000, 9000}},
  };
  for (const auto& c : cases) {
    Pop p;
    p.shell.with_window(kPop, [&](FakeWindow& w) {
      w.visible = c.visible;
      w.position = c.from;
    });
    if (c.moved_ago) {
      p.timer().moved_at.set(p.clock.now());
      p.clock.advance(*c.moved_ago);
    }
    morva::app::keep_in_reach(p.app);
    EXPECT_EQ(p.at(), c.to) << c.what;
    // placed_at is stamped only when the window was really moved, because the stamp makes
    // following moved events count as the program's own.
    EXPECT_EQ(p.timer().placed_at.get().has_value(), !(c.to == c.from)) << c.what;
  }
}

// Heights are rounded to whole pixels, with 400.5 going up to 401, and held between 400 and 1055;
// a value that isn't finite gives the default 560. With false as the last argument the drag is
// still going on, so nothing is stored, but moved_at is stamped and keep_in_reach leaves the
// window alone.
TEST(ResizeWindow, FitsTheHeightToTheScreen) {
  struct Case {
    double height;
    double used;
  };
  const Case cases[] = {
      {std::nan(""), 560}, {std::numeric_limits<double>::infinity(), 560}, {100, 400},
      {10'000, 1055},      {400.5, 401},                                    {512.4, 512},
  };
  for (const auto& c : cases) {
    Pop p;
    EXPECT_EQ(morva::app::resize_window(p.app, c.height, false), c.used) << c.height;
    EXPECT_FALSE(p.prefs().height) << c.height;
    EXPECT_TRUE(p.timer().moved_at.get()) << c.height;
  }
}

// The mini bar answers with its fixed 48 whatever was asked. Without a window the asked height
// comes back unchanged.
TEST(ResizeWindow, MiniModeAndAMissingWindowChangeNothing) {
  Settings mini;
  mini.mini = true;
  Pop p(mini);
  EXPECT_EQ(morva::app::resize_window(p.app, 700, true), 48);
  EXPECT_EQ(p.shell.count("set_size"), 0u);
  EXPECT_FALSE(p.prefs().height);

  AppFixture none;
  EXPECT_EQ(morva::app::resize_window(none.app, 700, true), 700);
}

// At y 500 a height of 800 would end at 1300, 220 below the work area, so the window moves up to
// 280.
TEST(ResizeWindow, DoneStoresSavesAndMovesBackInsideWithoutStoringThatMove) {
  TempDir dir;
  Pop p({}, dir.path);
  p.shell.with_window(kPop, [](FakeWindow& w) { w.position = {100, 500}; });
  EXPECT_EQ(morva::app::resize_window(p.app, 800, true), 800);
  EXPECT_EQ(p.prefs().height, 800);
  EXPECT_NE(dir.read("settings.json")->find("800"), std::string::npos);
  EXPECT_EQ(p.at(), (Position{100, 280}));  // 1080 − 800
  // The correction's moved event is the program's own.
  morva::app::popover_moved(p.app, 100, 280);
  EXPECT_FALSE(p.prefs().window_at);
}

// The stored height passes through the same limits as a resize. The minimum is applied last and
// wins over the screen's height.
TEST(HeightOf, ReadsTheStoredHeightWithinTheScreen) {
  struct Case {
    std::optional<double> stored;
    double height;
  };
  const Case cases[] = {{std::nullopt, 560}, {380, 400}, {512.5, 513}, {5000, 1055}, {std::nan(""), 560}};
  for (const auto& c : cases) {
    Settings s;
    s.height = c.stored;
    Pop p(s);
    EXPECT_EQ(morva::app::height_of(p.app), c.height);
  }
  // A monitor lower than 400 logical pixels still leaves 400.
  Settings tall;
  tall.height = 900;
  Pop low(tall, std::nullopt, {Monitor{Area{0, 0, 800, 300}, Area{0, 0, 800, 300}, 1}});
  EXPECT_EQ(morva::app::height_of(low.app), 400);
}

TEST(PopoverShown, WritesOnlyWhenTheValueChanges) {
  TempDir dir;
  Pop p({}, dir.path);
  morva::app::popover_shown(p.app, false);
  ASSERT_TRUE(dir.read("settings.json"));
  // With the file removed, a second write would be seen as the file coming back.
  std::filesystem::remove(dir.path / "settings.json");
  morva::app::popover_shown(p.app, false);
  EXPECT_FALSE(dir.read("settings.json"));
}

}  // namespace
