// The program's windows beside the popover: the main window, the quick bar,
// the grants of the service's pages, and the web-engine check that decides
// whether the main window and the quick bar exist at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl.h"
#include "result.h"

namespace morva::app {
class App;
}

namespace morva::window {

// Whether a web engine version text is new enough for the main window and
// the quick bar. WebKitGTK reports "2.minor.micro" and is new enough from
// 2.44; the macOS engine's build numbers ("618.2.12") from 618.2, its major
// taken modulo 1000 when above 9999. Anything else, or a text that is not
// "major.minor" with decimal parts, is too old.
bool engine_ok(std::string_view version);

// engine_ok of the shell's web engine, asked once per application and kept;
// an engine whose version cannot be read counts as too old.
bool webkit_ok(app::App& app);

}  // namespace morva::window

// ---- Operations of the windows that start-up and the commands call ----------

namespace morva::window {

// Grants the windows "main" and "quickbar" the service pages' commands on
// each origin.
acl::Capability remote_capability(const std::vector<std::string>& origins);

// Builds the hidden quick bar at the service's quick page in advance.
Status build_quick_bar(app::App& app);
// Acts on an application-menu item; other ids do nothing.
void menu_event(app::App& app, const std::string& item_id);
// Opens or reveals the main window (its default page without an address);
// with a too old web engine the address opens in the default browser.
// Returns at once; callable from any thread.
void open_main(app::App& app, std::optional<std::string> address);
// Opens an address in the main window, or in the default browser with a too
// old web engine; fails with the URL parser's or the opener's text.
Status show_main_url(app::App& app, const std::string& address);
// Opens the main window at the service origin followed by the path (its
// default page without one, or when that does not parse). Returns at once.
void show_main(app::App& app, std::optional<std::string_view> path);
// The service origin in use: the snapshot's "server".
std::string server_of(app::App& app);

// Starts the Google sign-in hand-off in the system browser as a task of its
// own and returns at once; `next` is where the main window goes afterwards.
void google(app::App& app, std::optional<std::string> next);

}  // namespace morva::window

namespace morva::app {

// Follows a link of the program's scheme: sets `link_arrived` for a
// recognised one and opens what it names; others do nothing.
void route_link(App& app, const std::string& link);

}  // namespace morva::app
