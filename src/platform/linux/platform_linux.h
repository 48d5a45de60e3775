// The real Linux desktop as one platform value: the GTK window shell and
// each facility's desktop implementation.
#pragma once

#include "platform/platform.h"

namespace morva::platform::desktop {

Platform make_platform();

}  // namespace morva::platform::desktop
