#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/linux/platform_linux.h"
#include "platform/linux/stop_signals.h"

int main(int argc, char** argv) {
  morva::platform::desktop::note_stop_signals();
  if (auto missing = morva::platform::desktop::missing_desktop()) {
    std::fprintf(stderr, "%s\n", missing->c_str());
    return 1;
  }
  const std::vector<std::string> args(argv, argv + argc);
  return morva::run(argc, argv, morva::platform::desktop::make_platform(args));
}
