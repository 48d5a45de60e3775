// Links of the program's own scheme.
#pragma once

#include <string>
#include <vector>

namespace morva::deeplink {

// Whether a second launch's arguments (the program's path first) are
// exactly one link of the program's scheme.
bool carries_link(const std::vector<std::string>& args);

}  // namespace morva::deeplink
