// Self-update without the application: the waiting update, whether the
// build has an update key, the watcher's schedule and the texts of an
// installation. The release description, the download, the signature check,
// the installation and the restart are the updater facility's work
// (platform/updater.h); app/self_update.h runs the watcher and the install.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "json/json.h"
#include "platform/updater.h"
#include "result.h"

namespace morva::updater {

// One downloaded update, already verified by the facility that fetched it.
struct Ready {
  std::shared_ptr<platform::Updater> updater;
  platform::VerifiedPackage package;
  const std::string& version() const { return package.release.version; }
};

// The update that waits for "install_update". The lock is held only to take,
// store or put back the value, never across a download or an installation.
class Updates {
 public:
  // Stores `ready`, dropping any update found there.
  void put(Ready ready);
  // Takes the update out, leaving none.
  std::optional<Ready> take();

 private:
  std::mutex m_;
  std::optional<Ready> ready_;
};

inline constexpr const char* kNothingReady = "No update is ready yet.";
inline constexpr const char* kReadOnlyText =
    "Morva Timer can't update where it's running from. Quit it, drag Morva Timer into your Applications folder, "
    "and open it from there.";

// Whether the plugin settings hold an "updater" whose "pubkey" is a text that
// is not blank.
bool configured(const json::Json& plugins);

struct Schedule {
  std::chrono::milliseconds first{std::chrono::seconds(20)};
  std::chrono::milliseconds again{std::chrono::hours(6)};
};

}  // namespace morva::updater
