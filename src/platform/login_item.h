// Open at login: the program registered to start when the user logs in,
// with the fixed extra arguments given when the facility is made
// (["--autostart"]).
#pragma once

#include "result.h"

namespace morva::platform {

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Registers the program, replacing any earlier registration in one step,
  // so that a failure never leaves the user without the item it had.
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace morva::platform
