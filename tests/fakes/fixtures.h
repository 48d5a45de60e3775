// Shared test helpers: where the conformance data and the sources are, and
// reading files.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace morva::testing {

inline std::string shared_dir() { return MORVA_SHARED_DIR; }
inline std::string source_dir() { return MORVA_SOURCE_DIR; }

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace morva::testing
