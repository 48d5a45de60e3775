// Small text helpers shared by modules that read texts from outside.
#pragma once

#include <string_view>

namespace morva::text {

// The text without Unicode White_Space (UTF-8) at either end.
std::string_view trim(std::string_view s);

}  // namespace morva::text
