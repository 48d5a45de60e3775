// Whether the desktop's icon theme has an icon of a given name: what a
// status-bar host that prefers a name to the item's pictures would find.
#pragma once

#include <string_view>

namespace morva::platform::desktop {

// Looks the name up as hosts do: in the user's theme with hicolor behind it,
// under the XDG data directories. The user's theme is known only where GTK
// has a display; without one the lookup covers hicolor alone. Main thread.
bool has_themed_icon(std::string_view name);

}  // namespace morva::platform::desktop
