// Start-up: the set-up step that puts the application together once the
// event loop is ready, and the handlers of the application's own events.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context.h"
#include "platform/shell.h"
#include "result.h"
#include "settings.h"
#include "store.h"

namespace morva::app {

class App;

inline constexpr std::string_view kAutostartFlag = "--autostart";
inline constexpr std::string_view kOldEngineText =
    "The quick bar and Morva's window need Safari 17.5 or later. Update macOS to use them.";

// How the program was started.
struct Launch {
  // The whole command line, the program's path first.
  std::vector<std::string> args;
  // MORVA_URL; none when unset or not valid UTF-8.
  std::optional<std::string> morva_url;
  // Started by the restart into an update: the same session going on, whose
  // links were routed and whose windows were opened before.
  bool restarted = false;
};

// This launch from its command line: the restart's marker is taken out of
// the arguments and read as `restarted`.
Launch read_launch(std::vector<std::string> args, std::optional<std::string> morva_url);

// Launched by the login item: an argument is exactly "--autostart".
bool launched_at_login(const std::vector<std::string>& args);

// The popover's height at start, logical pixels: 48 in mini mode, else the
// stored height (at least 400, 560 when absent or not finite), no taller
// than `work_height`, the logical height of the work area it will open on,
// when that is known.
double start_height(const settings::Settings& prefs, std::optional<double> work_height);

// The origins whose pages are granted the service pages' commands: the
// configured base URL, then the session's server when it differs.
std::vector<std::string> granted_origins(const std::string& base_url, const std::optional<store::Session>& session);

// The set-up step: builds `Timer` from the preferences, the keychain and the
// build-time context, the status-bar item and the popover, starts the
// background tasks and decides what opens at start. An error ends the
// program with its text.
Status setup(App& app, const context::AppContext& ctx, const Launch& launch);

// Opens the main window 300 ms from now unless a link arrived or is current
// by then.
void open_at_launch(App& app);

// Reads the stored session off the main thread and waits `app.session_wait`
// for it. A session that comes later is taken up on the main thread
// (`restore_session`); a failed read gives none. After a sign-out marked at
// `signed_out` only a later sign-in's session is read (store::load_since).
std::optional<store::Session> stored_session(App& app,
                                             std::optional<std::chrono::system_clock::time_point> signed_out);
// A stored session that the keychain gave after set-up went on signed out:
// it becomes the sign-in, unless the user has signed in or begun to meanwhile.
void restore_session(App& app, store::Session session);

// Keeps every new session in the keychain; forgets it when none. Hands the
// change to the keychain's writer and returns at once.
void session_changed(App& app, const store::Session* session);
// At quit: gives the keychain's writer `app.keychain_grace` to finish, then
// abandons it. True when the keychain is no longer in use and may go.
bool let_keychain_go(App& app);

// A second launch: opens the main window unless its arguments carry a link,
// which then arrives through the link handler.
void second_launch(App& app, const std::vector<std::string>& args);
// Links that arrive while running: a JSON list of URL texts.
void links_arrived(App& app, const std::string& urls_json);
// The system's reopen request opens the main window.
void run_event(App& app, platform::RunEvent event);
// The popover window's events.
platform::EventAnswer popover_event(App& app, const platform::WindowEvent& event);

}  // namespace morva::app
