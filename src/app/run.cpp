#include "app/run.h"

#include <cstdio>

#include "assets.h"

namespace morva {

int run(int /*argc*/, char** /*argv*/) {
  // The window shell will serve this table to the program's own windows; it
  // is reached from start-up so that the program always carries it.
  const assets::Table& pages = assets::embedded();
  std::fprintf(stderr, "Morva Timer %s: the desktop shell is not part of this build yet (%zu embedded assets).\n",
               MORVA_VERSION, pages.list().size());
  return 0;
}

}  // namespace morva
