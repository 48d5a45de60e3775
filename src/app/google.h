// The Google sign-in hand-off: the service's Google sign-in runs in the
// system browser, which comes back to a loopback listener with a one-time
// code; the main window then finishes the sign-in on "/auth/desktop".
// `window::google` itself is declared with the other window operations.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "auth.h"
#include "runtime/clock.h"

namespace morva::app {
class App;
}  // namespace morva::app

namespace morva::window {

struct GoogleOptions {
  // Opens the main window at the address: the window module's by default.
  std::function<void(app::App&, const std::string& address)> open_main;
  // How long the browser has to come back.
  runtime::Duration limit = std::chrono::seconds(600);
  auth::ListenLimits listen{};
};

// One hand-off from start to end, on the calling thread: `window::google`
// runs it as a task.
void google_hand_off(app::App& app, std::optional<std::string> next, std::stop_token stop,
                     const GoogleOptions& options);

}  // namespace morva::window
