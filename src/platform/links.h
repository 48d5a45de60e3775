// Links of the program's own URL scheme ("morva:"): the ones the program was
// started with, and the ones that arrive while it runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "result.h"

namespace morva::platform {

class Links {
 public:
  virtual ~Links() = default;
  // The links of the program's scheme that the program was started with, or
  // that arrived last; empty when there are none.
  virtual Result<std::vector<std::string>> current() = 0;
  // Every link that arrives while the program runs is delivered as the JSON
  // text of a list of URL texts, on the main thread.
  virtual void on_open(std::function<void(std::string urls_json)> handler) = 0;
};

}  // namespace morva::platform
