// Where a window ends up when it is kept on a screen: pure placement maths
// over the monitors the shell reports, in physical pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/shell.h"

namespace morva::screen {

struct Screen {
  platform::Area frame;
  // The frame less the menu bar and the dock.
  platform::Area work;
  bool operator==(const Screen&) const = default;
};

// A window of w × h at (x, y) moved into the work area of the screen whose
// frame it overlaps most (the later one on a tie); none when it overlaps
// none. A window larger than the work area goes to its left or top edge.
// Computed in 64 bits, so positions read from the settings file cannot
// overflow; the result is saturated into 32 bits.
std::optional<platform::Position> fit(int64_t x, int64_t y, int64_t w, int64_t h, const std::vector<Screen>& screens);

std::vector<Screen> of_monitors(const std::vector<platform::Monitor>& monitors);

}  // namespace morva::screen
