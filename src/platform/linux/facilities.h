// The Linux desktop's facilities, made together and in the program's order
// (single instance, links, shortcuts, opener, open at login, self-update,
// notifications, then the keychain): the single instance hands a later
// launch's links to the links facility. The window shell is left for the
// caller to fill in.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace morva::platform::desktop {

// `argv`: this launch's arguments, the program's path first.
Platform desktop_facilities(const std::vector<std::string>& argv);

}  // namespace morva::platform::desktop
