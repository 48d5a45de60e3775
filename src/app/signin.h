// The program's own sign-in: the commands "sign_in" and "cancel_sign_in"
// around the OAuth flow, publishing its phases and keeping its session.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth.h"
#include "platform/shell.h"
#include "result.h"
#include "runtime/clock.h"

namespace morva::app {

class App;

// What the sign-in needs of the windows: the window module's own by default.
struct SignInWindows {
  std::function<bool(App&)> webkit_ok;
  std::function<Status(App&, const std::string& address)> show_main_url;
  std::function<void(App&, std::optional<std::string_view> path)> show_main;
  std::function<void(App&, std::optional<platform::Rect> anchor)> show_popover;

  static SignInWindows real();
};

struct SignInOptions {
  SignInWindows windows = SignInWindows::real();
  // How long the browser has to come back.
  runtime::Duration limit = std::chrono::seconds(600);
  auth::ListenLimits listen{};
};

// The body of "sign_in": runs the whole sign-in and returns when it has
// ended; does nothing while another sign-in runs. Its outcome reaches the
// page only through the published state.
void sign_in(App& app, std::stop_token stop, const SignInOptions& options = {});

// The body of "cancel_sign_in": ends the running sign-in's wait, if any.
void cancel_sign_in(App& app);

}  // namespace morva::app
