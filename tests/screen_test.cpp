/*
 * Checks `fit`, which moves a window into the work area of the screen it overlaps most and gives
 * the new position, or nothing when it overlaps no screen. Each Screen pairs its full area with
 * the work area left beside bars, and results are held to the latter. One table covers ordinary
 * places, and a second test goes to the ends of the 32-bit range.
 */
#include <gtest/gtest.h>

#include <climits>

#include "screen.h"

using morva::platform::Area;
using morva::platform::Position;
using morva::screen::fit;
using morva::screen::Screen;

namespace {

// 1920 × 1080 with a 25-pixel menu bar; a second one to its right.
const Screen kLeft{Area{0, 0, 1920, 1080}, Area{0, 25, 1920, 1055}};
const Screen kRight{Area{1920, 0, 1920, 1080}, Area{1920, 0, 1920, 1040}};

TEST(ScreenFit, KeepsAWindowOnTheScreenItOverlapsMost) {
  struct Case {
    const char* what;
    int64_t x, y, w, h;
    std::vector<Screen> screens;
    std::optional<Position> to;
  };
  // Past the right edge, x becomes 1920 - 340 = 1580; past the bottom, y becomes 25 + 1055 - 560 =
  // 520. At x = 1750 the window has 170 pixels on each screen, so list order decides. A window too
  // large for the work area keeps its left and top edges inside.
  const Case cases[] = {
      {"inside stays", 100, 100, 340, 560, {kLeft}, Position{100, 100}},
      {"under the menu bar moves down", 100, 0, 340, 560, {kLeft}, Position{100, 25}},
      {"past the right edge moves left", 1800, 100, 340, 560, {kLeft}, Position{1580, 100}},
      {"past the bottom moves up", 100, 900, 340, 560, {kLeft}, Position{100, 520}},
      {"left of the screen moves right", -200, 100, 340, 560, {kLeft}, Position{0, 100}},
      {"larger than the work area: left and top edges", 50, 50, 2000, 1200, {kLeft}, Position{0, 25}},
      {"on no screen", 5000, 5000, 340, 560, {kLeft, kRight}, std::nullopt},
      {"touching an edge only", 1920 + 1920, 0, 340, 560, {kLeft, kRight}, std::nullopt},
      {"no screens", 0, 0, 340, 560, {}, std::nullopt},
      {"mostly on the right one", 1800, 100, 340, 560, {kLeft, kRight}, Position{1920, 100}},
      {"mostly on the left one", 1700, 100, 340, 560, {kLeft, kRight}, Position{1580, 100}},
      {"an equal overlap: the later one wins", 1750, 100, 340, 560, {kLeft, kRight}, Position{1920, 100}},
      {"an equal overlap, listed the other way", 1750, 100, 340, 560, {kRight, kLeft}, Position{1580, 100}},
      {"a narrow work area", 10, 100, 340, 560, {Screen{Area{0, 0, 300, 1080}, Area{0, 0, 300, 1080}}},
       Position{0, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit(c.x, c.y, c.w, c.h, c.screens), c.to) << c.what;
}

// Places come from the editable settings file: sums near the ends of the
// 32-bit range must neither overflow nor wrap onto a screen.
TEST(ScreenFit, ExtremePlacesNeitherOverflowNorWrap) {
  EXPECT_EQ(fit(2147483000, 100, 340, 560, {kLeft}), std::nullopt);
  EXPECT_EQ(fit(INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX, {kLeft}), std::nullopt);
  // The right edge is INT32_MIN + UINT32_MAX = INT32_MAX, so this window covers the whole screen
  // and is pinned to the work area's top left.
  EXPECT_EQ(fit(INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX, {kLeft}), (Position{0, 25}));
  const Screen far{Area{INT32_MAX - 100, 0, 100, 100}, Area{INT32_MAX - 100, 0, 100, 100}};
  EXPECT_EQ(fit(INT32_MAX - 50, 0, 340, 50, {far}), (Position{INT32_MAX - 100, 0}));
  const Screen huge{Area{INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX}, Area{INT32_MIN, INT32_MIN, UINT32_MAX, UINT32_MAX}};
  // The far edge of `huge` is INT32_MAX on both axes, so the window's size is subtracted from
  // that.
  EXPECT_EQ(fit(INT32_MAX - 10, INT32_MAX - 10, 340, 560, {huge}), (Position{INT32_MAX - 340, INT32_MAX - 560}));
}

}  // namespace
