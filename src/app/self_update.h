// Self-update in the running application: the watcher that asks for a newer
// signed package on a schedule and keeps it waiting, and its installation
// when the user asks.
#pragma once

#include <functional>
#include <string>

#include "result.h"
#include "updater.h"

namespace morva::app {
class App;
}

namespace morva::updater {

// Whether the application's settings hold an update key (`configured`).
bool enabled(app::App& app);

// Starts the watcher as a task of the application: it waits `first`, then
// asks for an update every `again` until one is downloaded; then it stores it
// in the application's `updates`, calls `on_ready` with its version and ends.
void watch(app::App& app, std::function<void(std::string version)> on_ready, Schedule schedule = {});

// Installs the waiting update and restarts into it; the error text for the
// page otherwise, and the update waits again. Succeeds only where the
// facility's restart returns (a test's).
Status install(app::App& app);

}  // namespace morva::updater
