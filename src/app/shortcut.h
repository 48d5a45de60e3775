// The quick bar's global keyboard shortcut.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "result.h"

namespace morva::app {
class App;
}

namespace morva::shortcut {

// Why no accelerator can be registered on a desktop that lets programs
// have no global shortcuts (a Wayland session without the portal).
inline constexpr std::string_view kNoGlobalShortcuts =
    "This desktop offers no global shortcuts to programs, so Morva Timer can't give the quick bar one.";

// Puts `accelerator` in force as the program's one shortcut, whose press
// toggles the quick bar. Every shortcut of the program is removed first, so
// a refusal leaves none. (`register` itself is a C++ keyword.) A registry
// that may wait on the user gives up when `stop` is requested.
Status register_shortcut(app::App& app, std::string_view accelerator, std::stop_token stop = {});

// Whether a registration may wait on the user, so that it has to be made
// off the main thread.
bool may_wait_on_user(app::App& app);

// The command "set_shortcut": registers the trimmed accelerator ("Alt+Space"
// for none), keeps and publishes it; on a refusal puts the previous one back
// and publishes why that one failed, if it did. Once `stop` is requested it
// keeps and publishes nothing more.
Result<std::string> set_shortcut(app::App& app, const std::optional<std::string>& accelerator,
                                 std::stop_token stop = {});

}  // namespace morva::shortcut
