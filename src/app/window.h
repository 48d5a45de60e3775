// The windows that show the service's own pages: the main window, the quick
// bar and the pop-outs, their navigation gate, the application menu, and the
// small helpers the rest of the program opens them through.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl.h"
#include "app/guarded.h"
#include "platform/shell.h"
#include "result.h"
#include "rules.h"
#include "url/url.h"

namespace morva::app {
class App;
}

namespace morva::window {

inline constexpr std::string_view kMain = "main";
inline constexpr std::string_view kQuickBar = "quickbar";
inline constexpr std::string_view kPopoutPrefix = "popout-";
// The platform word of the service windows' user agent.
inline constexpr std::string_view kUserAgentPlatform = "linux";
inline constexpr double kQuickWidth = 680;
inline constexpr double kQuickMinHeight = 72;
inline constexpr double kQuickMaxHeight = 460;
inline constexpr double kZoomMin = 0.5;
inline constexpr double kZoomMax = 3.0;

// ---- Identity and permissions ----

// Whether the system web engine is new enough for the main window and the
// quick bar; asked once per run.
bool webkit_ok(app::App& app);
// The grant of the service pages' three commands in "main" and "quickbar" on
// each server's origin.
acl::Capability remote_capability(const std::vector<std::string>& servers);

// ---- Small helpers ----

// The service origin in use: the snapshot's "server".
std::string server_of(app::App& app);
// A reference resolved against the root of the app origin.
std::optional<url::Url> local_page(std::string_view reference);
// The offline page that names `target` in its "to".
std::optional<url::Url> offline_for(app::App& app, const url::Url& target);
void open_in_browser(app::App& app, std::string_view text);
// The text of a URL without its query and fragment, for messages: a query
// can carry a one-time code or a verifier.
std::string without_query(const url::Url& u);

// ---- The service windows ----

// The whole URL of the page whose load started last in a window; its gate
// reads it when the web view cannot say what it shows.
using LastPage = std::shared_ptr<app::Guarded<std::string>>;

// The builder of every window that shows the service: label, first page,
// user agent and the four web handlers; the caller completes and builds it.
platform::WindowSpec remote_window(app::App& app, std::string_view label, std::string first_url,
                                   std::optional<platform::NewWindowRequest> request);
// The navigation gate: true lets the web view load `text`.
bool allowed(app::App& app, std::string_view label, const LastPage& last_page, std::string_view text);
// A page's request for a window of its own.
platform::NewWindowAnswer new_window(app::App& app, std::string_view text, platform::NewWindowRequest request);

// ---- Main window ----

// Opens or reveals the main window at `target` (its "/focus" page without
// one); with a web engine too old, the browser instead. Returns at once.
void open_main(app::App& app, std::optional<url::Url> target);
// `open_main` at the service origin followed by `path`.
void show_main(app::App& app, std::optional<std::string_view> path);
// `open_main` at the URL `text`; the error is the parser's or the opener's.
Status show_main_url(app::App& app, std::string_view text);
Status build_main(app::App& app, const url::Url& page);
void reveal(app::App& app, std::string_view label);
// Records the main window's frame and saves it once a burst of moves ends.
void main_moved(app::App& app, std::string_view label);
// The regular policy and a fresh application menu while the main window is
// shown, the accessory policy once it is closed.
void main_shown(app::App& app, bool shown);
void menu_event(app::App& app, const std::string& id);
// Opens the licence notices; the error text goes back to the page.
Status open_notices(app::App& app);

// Starts the Google sign-in hand-off in the system browser as a task of its
// own and returns at once; `next` is where the main window goes afterwards.
void google(app::App& app, std::optional<std::string> next);

// ---- Quick bar ----

// A borderless window's clear background and rounded corners.
void round_on_mac(platform::Shell& shell, std::string_view label, double radius);
Result<url::Url> quick_url(app::App& app);
Status build_quick_bar(app::App& app);
void open_quick_bar(app::App& app);
void reveal_quick_bar(app::App& app);
void show_quick_bar(app::App& app, std::optional<double> height);
void hide_quick_bar(app::App& app, const std::optional<std::string>& open);
void toggle_quick_bar(app::App& app);
// Where the quick bar goes on a work area, for its outer width.
platform::Position quick_bar_place(const platform::Area& work, uint32_t outer_width);
// The height the quick bar takes for a page's request.
double quick_bar_height(double requested);

}  // namespace morva::window

namespace morva::app {

// Acts on a link of the program's own scheme.
void route_link(App& app, std::string_view link);

}  // namespace morva::app
