#include "app/run.h"

#include <cstdio>

namespace morva {

int run(int /*argc*/, char** /*argv*/) {
  std::fprintf(stderr, "Morva Timer %s: the desktop shell is not part of this build yet.\n", MORVA_VERSION);
  return 0;
}

}  // namespace morva
