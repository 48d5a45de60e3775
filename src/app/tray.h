// The status-bar item: built once, repainted from the published state after
// every publish and every second, with its menu and click handlers.
#pragma once

#include <string>
#include <utility>

#include "app/state.h"
#include "platform/shell.h"
#include "result.h"
#include "view.h"

namespace morva::app {

class App;

inline constexpr std::string_view kTrayId = "timer";

// The menu items whose state changes while the program runs.
struct TrayItems {
  platform::MenuItemRef sign_out;
};

// Builds the item with its menu; "Sign out" starts enabled exactly when
// `signed_in`. A failure of the shell comes back as the error.
Result<TrayItems> build_tray(App& app, bool signed_in);

// Repaints the item from the shared state when its face changed. Never call
// it with the Shared lock or the publishing order held.
void paint_tray(App& app);
// The same for a caller that holds the timer's publishing order (a publish).
void paint_tray_in_order(App& app);

// The face shown for the state: the view's own while ready with a view,
// else a fixed one for the phase.
view::TrayFace face_for(const Shared& shared, int64_t now);

// The handlers the item is built with; they run on the main thread.
void tray_menu_event(App& app, const std::string& id);
void tray_event(App& app, const platform::TrayEvent& event);

// The item's square pictures for a face, one per size hosts ask for: the
// plain mark without a time; the hunter's face when its art names a known
// one; else the mark with the state's badge. The flag says whether they are
// a template.
std::pair<std::vector<platform::Picture>, bool> tray_picture(const view::TrayFace& face);

// Text beside the picture: the face's time, and as guide the same with
// every digit a 0, so the host keeps one width until the hours grow.
struct TrayLabel {
  std::string label;
  std::string guide;
  bool operator==(const TrayLabel&) const = default;
};
TrayLabel tray_label(const view::TrayFace& face);

// The plain mark as an installed symbolic icon, which hosts that prefer a
// name to the pictures ink for their panel. Not the program's own icon
// ("morva-timer"): that is a colour tile, not the mark the item shows.
inline constexpr std::string_view kIconName = "morva-timer-symbolic";

// Whether a status-bar host shows the item. When none has shown it by
// `tray_host_wait` after the item was built, the user hears once, in a
// desktop notification, what to install; a host that leaves after showing
// it (a logout) is no news. Without one the popover opens when the user
// started this run, and later launches open it too.
void tray_host(App& app, bool shown);
inline constexpr std::string_view kNoHostLine =
    "Morva Timer couldn't show its status-bar item: no status-bar host is running";
inline constexpr std::string_view kNoHostTitle = "Morva Timer has no status-bar icon here";
inline constexpr std::string_view kNoHostBody =
    "This desktop shows no status-bar icons, so Morva Timer's timer has nowhere to appear. Install and enable "
    "the AppIndicator extension (on Debian: gnome-shell-extension-appindicator) and log in again. Until then, "
    "open Morva Timer from your applications to reach the timer.";

}  // namespace morva::app
