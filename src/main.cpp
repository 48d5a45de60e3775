#include <cstdio>

#include "app/run.h"

// The Linux desktop is plugged in here; until then the shell says so and the
// program ends with status 101.
int main(int argc, char** argv) {
  morva::platform::Platform platform;
  platform.make_shell = [](const morva::context::AppContext&) -> morva::Result<std::unique_ptr<morva::platform::Shell>> {
    return morva::fail("the desktop shell is not part of this build yet");
  };
  return morva::run(argc, argv, std::move(platform));
}
