#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "context.h"
#include "platform/linux/platform_linux.h"
#include "platform/linux/stop_signals.h"
#include "platform/updater.h"

namespace {

// The version flag alone: the version on standard output and nothing else
// started (no display, bus or instance claim), so that an installation can
// try a new program before it replaces this one.
std::optional<int> answer_version(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]) != morva::platform::kVersionArgument) return std::nullopt;
  const std::string_view v = morva::context::kVersion;
  const bool written = std::fwrite(v.data(), 1, v.size(), stdout) == v.size() && std::fputc('\n', stdout) != EOF;
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answered = answer_version(argc, argv)) return *answered;
  morva::platform::desktop::note_stop_signals();
  if (auto missing = morva::platform::desktop::missing_desktop()) {
    std::fprintf(stderr, "%s\n", missing->c_str());
    return 1;
  }
  const std::vector<std::string> args(argv, argv + argc);
  return morva::run(argc, argv, morva::platform::desktop::make_platform(args));
}
