// Self-update on Linux: the package is the program's own executable (its
// pages are compiled in). The release description comes from the update
// endpoint for the target "linux" and this machine's architecture; the
// package is checked against the built-in key, its signed version and its
// target before anything is done with it, and installed by writing it beside
// the executable, flushing it to disk and renaming it over the executable.
// The restart executes the new file with this run's arguments.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/updater.h"
#include "result.h"

namespace morva::platform::desktop {

struct UpdaterOptions {
  // The executable to replace, symbolic links resolved.
  std::filesystem::path executable;
  // This run's arguments, the program's name first.
  std::vector<std::string> args;
  std::string version;
  std::string target = "linux";
  std::string arch;
  std::chrono::milliseconds check_timeout{std::chrono::seconds(20)};
  std::chrono::milliseconds download_timeout{std::chrono::minutes(5)};
  // A package is held in memory to be verified, so a larger one is refused
  // before it can exhaust it; a release description is small text.
  size_t max_package = size_t{256} << 20;
  size_t max_description = size_t{1} << 20;
  // Replaces this process with the program at the path, with the arguments;
  // returns only when it could not, with the reason.
  std::function<Status(const std::filesystem::path&, const std::vector<std::string>&)> exec;
};

// This run's options: the executable behind /proc/self/exe, this launch's
// arguments (the program's path first), the program's version, the
// machine's architecture (uname) and execv for the restart.
UpdaterOptions this_run(std::vector<std::string> argv);

class LinuxUpdaterFactory final : public UpdaterFactory {
 public:
  explicit LinuxUpdaterFactory(UpdaterOptions options) : options_(std::move(options)) {}
  // Needs "pubkey" (a minisign public key) and "endpoints" (one URL template
  // with "{{target}}", "{{arch}}" and "{{current_version}}").
  Result<std::unique_ptr<Updater>> make(const json::Json& settings) override;

 private:
  UpdaterOptions options_;
};

}  // namespace morva::platform::desktop
