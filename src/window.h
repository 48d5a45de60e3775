// The service's windows: the main window, the system browser in its place
// when the web engine is too old, and the Google sign-in hand-off.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "url/url.h"

namespace morva::app {
class App;
}  // namespace morva::app

namespace morva::window {

// Whether the system web engine is new enough for the main window and the
// quick bar; decided once for the run.
bool webkit_ok();

// The service origin in use: the snapshot's "server".
std::string server_of(app::App& app);

// Opens or reveals the main window, at its default page without an address;
// the default browser stands in when the web engine is too old.
void open_main(app::App& app, std::optional<url::Url> address);

// Opens the main window at the service origin followed by the path (its
// default page without one, or when that does not parse).
void show_main(app::App& app, std::optional<std::string_view> path);

// Shows the address in the main window, or in the default browser when the
// web engine is too old; fails when the address does not parse or the
// browser cannot be opened.
Status show_main_url(app::App& app, std::string_view address);

// Starts the Google sign-in hand-off in the system browser as a task of its
// own and returns at once; `next` is where the main window goes afterwards.
void google(app::App& app, std::optional<std::string> next);

}  // namespace morva::window
