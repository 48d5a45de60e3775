// The real Linux desktop as one platform value: the GTK window shell and
// each facility's desktop implementation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace morva::platform::desktop {

// `argv`: this launch's arguments, the program's path first (its links of
// the program's scheme are the ones given at start).
Platform make_platform(const std::vector<std::string>& argv);

// Why the program cannot run in this session, as the one line to show; none
// when it can. It needs the desktop's session bus for its single instance,
// status-bar item, keychain and notifications.
std::optional<std::string> missing_desktop();

}  // namespace morva::platform::desktop
