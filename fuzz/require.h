// Stops a fuzz run on a broken property, with the two texts that show it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace morva::fuzz {

inline void require(bool ok, const char* what, std::string_view a, std::string_view b) {
  if (ok) return;
  std::fprintf(stderr, "%s\n  first:  \"%.*s\"\n  second: \"%.*s\"\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

}  // namespace morva::fuzz
