// The popover window: where it opens, how tall it is, and keeping it on a
// screen. Every window operation is best effort: a refusal of the shell
// leaves the window as it was and the operation goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "screen.h"

namespace morva::app {

class App;

inline constexpr std::string_view kPopoverLabel = "popover";
inline constexpr double kPopoverWidth = 340;
inline constexpr double kDefaultHeight = 560;
inline constexpr double kLeastHeight = 400;
inline constexpr double kMiniHeight = 48;

// The full height for a stored or requested one: at least 400 (560 when it
// is not a finite number), at most the larger of 400 and the work area's
// logical height when that is known, rounded halves away from zero.
double fit_height(std::optional<double> height, std::optional<double> tallest);

// Opens the popover at its saved place, else under the status-bar item
// (`anchor`, or the item's own rectangle), shows and focuses it, records it
// as shown and wakes the polling task.
void show_popover(App& app, std::optional<platform::Rect> anchor);
// The same where no status-bar item is shown: without a saved place it opens
// centred at the top of the primary monitor's work area.
void show_popover_without_item(App& app);
// Hides the window "popover" when it exists (a failure of the shell is
// ignored), then records it as not shown.
void hide_popover(App& app);
// The status-bar item's left click: a popover that lost the focus less than
// 300 ms ago counts as focused, so the click that took the focus hides it.
void toggle_popover(App& app, platform::Rect item);
// Records whether the popover is shown; saves the preferences at once when
// that changed (an absent value counts as changed).
void popover_shown(App& app, bool shown);
// The user moved the popover: stores the place, saved 600 ms after the last
// move; moves within 500 ms after the program placed it are its own.
void popover_moved(App& app, int32_t x, int32_t y);
// Brings a visible popover back into the work area of the screen it overlaps
// most, unless the user moved or resized it less than a second ago.
void keep_in_reach(App& app);
// The page's resize request; returns the height used (48 in mini mode, the
// height itself without a popover).
double resize_window(App& app, double height, bool done);
// Sets the popover's height and moves it back inside its screen's work area
// when it would reach outside.
void resize_on_screen(App& app, double height);
// The popover's full height from the preferences, fitted to its screen.
double height_of(App& app);

// The popover's outer size, physical pixels (340 × 560 logical when the
// shell cannot tell).
platform::PhysicalSize outer_size(App& app);
// Every monitor, as screens; empty when the shell cannot list them.
std::vector<screen::Screen> screens(App& app);
// A monitor's work-area height in logical pixels (a scale that is not a
// positive number counts as 1).
double logical_work_height(const platform::Monitor& monitor);
// The logical height of the work area of the popover's monitor (else the
// primary one); none when there is neither.
std::optional<double> tallest(App& app);

}  // namespace morva::app
