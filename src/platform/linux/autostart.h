// Open at login as an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<app id>.desktop, that runs the program with
// its fixed extra arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/login_item.h"

namespace morva::platform::desktop {

class AutostartEntry final : public LoginItem {
 public:
  // `program`: the executable's absolute path; `args`: the extra arguments
  // (["--autostart"]); `config_dir`: the user's configuration directory,
  // read from the environment on each call when none is given.
  AutostartEntry(std::filesystem::path program, std::vector<std::string> args, std::string app_id = "app.morva.timer",
                 std::optional<std::filesystem::path> config_dir = std::nullopt);

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  // Where the entry lives.
  Result<std::filesystem::path> entry_path() const;

 private:
  std::filesystem::path program_;
  std::vector<std::string> args_;
  std::string app_id_;
  std::optional<std::filesystem::path> config_dir_;
};

// The running program's own path (/proc/self/exe).
Result<std::filesystem::path> this_program();

}  // namespace morva::platform::desktop
