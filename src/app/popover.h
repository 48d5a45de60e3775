// The popover window's shown state, as the preferences keep it between runs.
#pragma once

#include <string_view>

namespace morva::app {

class App;

inline constexpr std::string_view kPopoverLabel = "popover";

// Hides the window "popover" when it exists (a failure of the shell is
// ignored), then records it as not shown.
void hide_popover(App& app);

// The popover's full height in logical pixels: the stored height (at least
// 400, 560 when none), at most the larger of 400 and its screen's work area.
double height_of(App& app, std::string_view window);
// Sets the popover to 340 × `height` logical pixels and moves it back inside
// the work area of its screen when it would reach outside. Window failures
// are ignored.
void resize_on_screen(App& app, std::string_view window, double height);

// Records whether the popover is shown; saves the preferences at once when
// that changed (an absent value counts as changed).
void popover_shown(App& app, bool shown);

}  // namespace morva::app
