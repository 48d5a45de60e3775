// The popover window's shown state, as the preferences keep it between runs.
#pragma once

#include <optional>
#include <string_view>

#include "platform/shell.h"

namespace morva::app {

class App;

inline constexpr std::string_view kPopoverLabel = "popover";

// Shows and focuses the popover at its saved place, or under the status-bar
// item (`anchor`, looked up when not given), and reads the timer at once.
void show_popover(App& app, std::optional<platform::Rect> anchor);

// Hides the window "popover" when it exists (a failure of the shell is
// ignored), then records it as not shown.
void hide_popover(App& app);

// Records whether the popover is shown; saves the preferences at once when
// that changed (an absent value counts as changed).
void popover_shown(App& app, bool shown);

}  // namespace morva::app
