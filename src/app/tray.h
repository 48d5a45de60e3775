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

// The picture for a face with a time: the hunter's when its art names a
// known face, else the plain one. The flag says whether it is a template.
std::pair<platform::Picture, bool> tray_picture(const view::TrayFace& face);

}  // namespace morva::app
