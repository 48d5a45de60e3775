// Opens URLs and files with the desktop's default application (the browser
// for web pages). The target goes over as one argument, never through a
// shell.
#pragma once

#include <filesystem>
#include <string_view>

#include "result.h"

namespace morva::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_url(std::string_view url) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
};

}  // namespace morva::platform
