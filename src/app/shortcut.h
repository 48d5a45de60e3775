// The quick bar's global keyboard shortcut.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/state.h"
#include "platform/shortcuts.h"
#include "result.h"

namespace morva::app {
class App;
}

namespace morva::shortcut {

// Why no accelerator can be registered on a desktop that lets programs
// have no global shortcuts (a Wayland session without the portal).
inline constexpr std::string_view kNoGlobalShortcuts =
    "This desktop offers no global shortcuts to programs, so Morva Timer can't give the quick bar one.";

// Why the quick bar has no shortcut when the desktop bound no keys to it
// (the user confirmed its dialog without any, or cleared them later).
inline constexpr std::string_view kNoKeysBound =
    "The desktop bound no keys to the quick bar, so Morva Timer can't open it from anywhere. Pick a shortcut "
    "here or in the desktop's settings.";

// The accelerator that the program holds for `given`: trimmed, "Alt+Space"
// for none, and written as Linux desktops write it ("Ctrl+Shift+K") when the
// registry reads it, so that the preference, the snapshot and the command's
// answer all carry one form of it.
std::string accelerator_of(std::optional<std::string_view> given);

// The keys that a registry says are bound, written as the popover shows an
// accelerator (it splits at "+"): a desktop's lead-in words ("Press
// Super+K") and the blanks around "+" left out.
std::string shown_keys(std::string_view described);

// What the snapshot says of a registration of `accelerator` that bound
// `keys`: those keys, or the accelerator with the reason none are bound.
app::ShortcutInfo info_of(std::string_view accelerator, const platform::BoundKeys& keys);

// Puts `accelerator` in force as the program's one shortcut, whose press
// toggles the quick bar, and gives what to publish of it; later changes of
// its keys in the desktop's settings are published as they come. Every
// shortcut of the program is removed first, so a refusal leaves none.
// (`register` itself is a C++ keyword.) A registry that may wait on the user
// gives up when `stop` is requested.
Result<app::ShortcutInfo> register_shortcut(app::App& app, std::string_view accelerator, std::stop_token stop = {});

// Whether a registration may wait on the user, so that it has to be made
// off the main thread.
bool may_wait_on_user(app::App& app);

// The command "set_shortcut": registers the trimmed accelerator ("Alt+Space"
// for none), keeps it and publishes the keys bound; on a refusal puts the
// previous one back and publishes why that one failed, if it did. When the
// desktop binds no keys it publishes why and fails with that, keeping
// nothing. Once `stop` is requested it keeps and publishes nothing more.
Result<std::string> set_shortcut(app::App& app, const std::optional<std::string>& accelerator,
                                 std::stop_token stop = {});

}  // namespace morva::shortcut
