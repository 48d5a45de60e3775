// Opens URLs and files with the desktop's default handler (GIO's lookup of
// the user's and the system's MIME associations). The target is handed to
// the handler as one argument; no shell is involved.
#pragma once

#include "platform/opener.h"

namespace morva::platform::desktop {

class DesktopOpener final : public Opener {
 public:
  DesktopOpener() = default;
  Status open_url(std::string_view url) override;
  Status open_path(const std::filesystem::path& path) override;
};

}  // namespace morva::platform::desktop
