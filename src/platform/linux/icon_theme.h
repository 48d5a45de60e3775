// Whether the desktop's icon theme has an icon of a given name: what a
// status-bar host that prefers a name to the item's pictures would find.
#pragma once

#include <string_view>

namespace morva::platform::desktop {

// Looks the name up in hicolor, the theme behind every other, under the XDG
// data directories as hosts do: an install puts the program's icons there,
// so a name found there is one every host finds. Main thread.
bool has_themed_icon(std::string_view name);

}  // namespace morva::platform::desktop
