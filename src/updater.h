// Self-update: the watcher that asks for a newer signed package on a
// schedule and keeps it waiting, the waiting update itself, and its
// installation when the user asks. The release description, the download,
// the signature check, the installation and the restart are the updater
// facility's work (platform/updater.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "json/json.h"
#include "platform/updater.h"
#include "result.h"

namespace morva::app {
class App;
}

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
// is not blank; `enabled` asks it of the application's settings.
bool configured(const json::Json& plugins);
bool enabled(app::App& app);

struct Schedule {
  std::chrono::milliseconds first{std::chrono::seconds(20)};
  std::chrono::milliseconds again{std::chrono::hours(6)};
};

// Starts the watcher as a task of the application: it waits `first`, then
// asks for an update every `again` until one is downloaded; then it stores it
// in the application's `updates`, calls `on_ready` with its version and ends.
void watch(app::App& app, std::function<void(std::string version)> on_ready, Schedule schedule = {});

// Installs the waiting update and restarts into it; the error text for the
// page otherwise, and the update waits again. Succeeds only where the
// facility's restart returns (a test's).
Status install(app::App& app);

}  // namespace morva::updater
