// The real Linux desktop as one platform value: the GTK window shell and
// each facility's desktop implementation.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace morva::platform::desktop {

// `argv`: this launch's arguments, the program's path first (its links of
// the program's scheme are the ones given at start).
Platform make_platform(const std::vector<std::string>& argv);

}  // namespace morva::platform::desktop
