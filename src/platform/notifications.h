// Desktop notifications: one title and one body each. Service text is plain
// text, never markup; the desktop adapter escapes it.
#pragma once

#include <string_view>

#include "result.h"

namespace morva::platform {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Success, or the failure's text.
  virtual Status show(std::string_view title, std::string_view body) = 0;
};

}  // namespace morva::platform
