// Self-update on Linux: the package is the program's own executable (its
// pages are compiled in). The release description comes from the update
// endpoint for the target "linux" and this machine's architecture; the
// package is checked against the built-in key, its signed version and its
// target before anything is done with it, and installed by writing it beside
// the executable, flushing it to disk, running it once to see that it starts
// and swapping it with the executable in one step; when what came out is not
// the running program's file (another installation put something there), the
// two are swapped back. The old program stays beside the new one under a
// hidden name. The restart executes the new file in this process; when it
// cannot start, the old program is renamed back. The new program removes the
// kept one at start.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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
  // How long a new program may take to answer `kVersionArgument` before the
  // installation gives it up; it loads its libraries and nothing else.
  std::chrono::milliseconds trial_timeout{std::chrono::seconds(10)};
  // The file this process runs from: the executable is replaced only while
  // it is still that file, and not when something else has been put there.
  std::filesystem::path running_image = "/proc/self/exe";
  // Replaces this process with the program at the path, with the arguments;
  // returns only when it could not, with the reason. `exec_in_place` unless
  // a test gives another.
  std::function<Status(const std::filesystem::path&, const std::vector<std::string>&)> exec;
  // Called just before the package takes the executable's place: tests move
  // another file there at that moment. None in the program.
  std::function<void()> before_replace;
};

// Marks every descriptor above standard error close-on-exec: close_range
// where the kernel has it (`use_close_range`), else one by one from
// /proc/self/fd.
void mark_close_on_exec(bool use_close_range = true);

// execv with nothing but the standard descriptors carried over.
Status exec_in_place(const std::filesystem::path& program, const std::vector<std::string>& args);

// Runs `program` with `kVersionArgument` as a child with an empty standard
// input, its output captured (a few KiB at most) and no descriptor but the
// standard ones; ok when it exits 0 within `timeout` having printed
// `version` by then, else the reason, a text for the user. It runs in a
// process group of its own under a keeper process forked for the trial, the
// child subreaper of all it starts. When the trial ends, whatever the
// outcome, or when the calling thread ends, the keeper kills the group and
// then every process left under it, until none is (unless the keeper itself
// is killed); this returns only once they are all gone. So nothing the program starts, itself or through its
// children, outlives its trial, not even a process in a session of its own
// or one whose parent is gone (a daemon); what it has other running programs
// start (a service over D-Bus, systemd-run) is not under it. The keeper finds
// them in the kernel's list of its children (/proc/PID/task/TID/children);
// on a kernel that keeps none, only the group is killed.
Status starts_as(const std::filesystem::path& program, std::string_view version, std::chrono::milliseconds timeout);

// Whether `package` is an ELF executable that runs where `own_header`, the
// running program's ELF header, does: the same class, byte order and machine.
bool runs_here(std::string_view package, std::string_view own_header);

// The restart's arguments: the program's name, `kRestartArgument`, then this
// run's other arguments less the links of the program's scheme, which the
// first launch has routed already.
std::vector<std::string> restart_args(const std::vector<std::string>& args);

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
  // The hidden files beside the executable that an installation writes: a
  // package not yet renamed into place, or the old program kept for a
  // restart that has since either started or ended the process.
  void remove_leftovers() override;

 private:
  UpdaterOptions options_;
};

}  // namespace morva::platform::desktop
