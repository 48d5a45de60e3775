// One running program per user: a second launch hands its arguments and
// working directory to the first and then ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "result.h"

namespace morva::platform {

// What the second launch passes on: its whole argument list (the program's
// path first) and the directory it was started in.
using SecondLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;

enum class InstanceRole {
  // This process is the one that runs; the handler hears later launches.
  First,
  // Another process runs already and has been handed this launch's
  // arguments; this process should end with status 0.
  Handed,
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Claims the program's place for this user. The handler runs in the first
  // process (on a background thread of the facility) for every later launch.
  // A failure (another process holds the place but does not answer, or the
  // bus refuses) means this process may not run: it should say why and end
  // with status 1, leaving alone what belongs to the one that runs.
  virtual Result<InstanceRole> claim(std::vector<std::string> args, std::string cwd, SecondLaunch on_second_launch) = 0;
};

}  // namespace morva::platform
