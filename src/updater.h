// Self-update: whether this build updates itself, and the watcher that
// downloads a newer version.
#pragma once

#include <functional>
#include <string>

namespace morva::app {
class App;
}

namespace morva::updater {

// Whether the build-time settings hold an update public key.
bool enabled(app::App& app);
// Starts the watcher task; `on_ready` hears the version of a downloaded
// update that waits for installation.
void watch(app::App& app, std::function<void(std::string version)> on_ready);

}  // namespace morva::updater
