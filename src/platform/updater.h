// The self-update facility: asks the update endpoint for a release, downloads
// its package and verifies its signature against the built-in public key,
// installs exactly the verified bytes over the running program and restarts
// it. The schedule and the texts around it belong to the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "result.h"

namespace morva::platform {

// The argument that tells a program started by `Updater::restart` that it
// is the same session going on, not a new launch: it routes no link and
// opens no window by itself.
inline constexpr std::string_view kRestartArgument = "--restarted";

// The argument alone makes the program print its version and exit 0 before
// it starts anything: an installation runs a new program so before it lets
// it replace the running one.
inline constexpr std::string_view kVersionArgument = "--version";

// A release the endpoint offers, newer than the running version.
struct Release {
  std::string version;
  std::string url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// A downloaded package whose signature has been checked.
struct VerifiedPackage {
  Release release;
  std::vector<uint8_t> bytes;
};

// An installation failure: the facility's text and, for a failure of the
// operating system, its error number (30 is a read-only file system).
struct InstallError {
  std::string text;
  int os_error = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // None when no newer version is offered.
  virtual Result<std::optional<Release>> check(std::stop_token stop) = 0;
  // Downloads and verifies; fails when the signature does not hold.
  virtual Result<VerifiedPackage> download(const Release& release, std::stop_token stop) = 0;
  // Replaces the running program with the package's bytes, keeping the old
  // one until the new one has started; on success the caller restarts.
  virtual std::optional<InstallError> install(const VerifiedPackage& package) = 0;
  // Starts the installed program in place of this one, with this run's
  // arguments less its links and with `kRestartArgument`; returns only when
  // that could not be done, and then the old program is back in its place.
  virtual Status restart() = 0;
};

// Builds an updater from the build-time settings: the "updater" object of
// the plugin settings ("endpoints", "pubkey"); fails when they cannot be used.
class UpdaterFactory {
 public:
  virtual ~UpdaterFactory() = default;
  virtual Result<std::unique_ptr<Updater>> make(const json::Json& settings) = 0;
  // Removes what an installation that never finished left beside the
  // program. Called once at start, by the one instance that runs.
  virtual void remove_leftovers() {}
};

}  // namespace morva::platform
