#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "runtime/clock.h"

namespace morva {

struct RunOptions {
  runtime::Clock* clock = &runtime::system_clock();
  // The environment variable MORVA_URL; none when unset.
  std::optional<std::string> morva_url = read_env("MORVA_URL");
  // The directory the program was started in; empty for the current one.
  std::string cwd;

  static std::optional<std::string> read_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
};

// The program: registers the desktop's facilities, builds the application
// context and the window shell, then runs the event loop with the set-up
// step. Returns the exit status (101 when the application cannot be built).
int run(int argc, char** argv, platform::Platform platform, RunOptions options = {});

}  // namespace morva
