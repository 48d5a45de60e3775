// The application handle: what every part of the program reaches the shell,
// the clock, the background tasks and the registered state through.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/state.h"
#include "app/tray.h"
#include "platform/keychain.h"
#include "platform/links.h"
#include "platform/login_item.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "platform/shortcuts.h"
#include "platform/updater.h"
#include "rules.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "context.h"
#include "store.h"
#include "updater.h"

namespace morva::app {

// Operations of the windows and the sign-out that the status-bar item calls;
// their modules fill them in when the application is put together.
struct Hooks {
  // Opens the popover at its saved place or under the item (anchor given).
  std::function<void(App&, std::optional<platform::Rect> anchor)> show_popover;
  // The item's left click.
  std::function<void(App&, platform::Rect item)> toggle_popover;
  // Opens or reveals the main window at its default page.
  std::function<void(App&)> open_main;
  // Forgets the session, revokes it and publishes the phase "signedOut".
  std::function<void(App&, std::stop_token)> sign_out_now;
  // Brings a visible popover back inside the work area of its screen.
  std::function<void(App&)> keep_in_reach;
};

class App {
 public:
  App(platform::Shell& shell, runtime::Clock& clock) : shell(shell), clock(clock) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Background tasks stop before the state they use goes away.
  ~App();

  platform::Shell& shell;
  runtime::Clock& clock;
  Hooks hooks;
  runtime::Tasks tasks;
  // The desktop's facilities, owned by the platform value that `run` was
  // given; each none where a test leaves it out (and the caller then does
  // without it).
  platform::Notifications* notifications = nullptr;
  platform::Opener* opener = nullptr;
  platform::Shortcuts* shortcuts = nullptr;
  platform::LoginItem* login_item = nullptr;
  platform::Links* links = nullptr;
  platform::UpdaterFactory* updater = nullptr;
  platform::Keychain* keychain = nullptr;
  // Keeps every session change in that keychain off the callers' threads;
  // made by set-up when there is a keychain.
  std::unique_ptr<store::Writer> keychain_writer;
  // How long quitting waits for the keychain to finish writing: an unlocked
  // one answers in milliseconds; one that waits for its unlock prompt is
  // left behind, and the next start finds what it held before.
  std::chrono::milliseconds keychain_grace{500};
  // The application context's plugin settings ("updater" among them): the
  // build's own unless a test gives others.
  json::Json plugins = context::plugin_settings();
  // The update that waits for "install_update"; empty at start.
  updater::Updates updates;
  // This computer's own names, which the navigation rules count as loopback
  // hosts: read once at start, before any window is built; none in tests
  // that leave them out.
  rules::LocalNames local_names;

  // The first read of the keychain. It runs on a thread of its own that may
  // outlive the application: a read that waits for an unlock prompt cannot
  // be called off (libsecret's cancellation of a prompt can leave it
  // waiting for ever), so nobody waits for it at the end.
  struct SessionRead {
    std::mutex m;
    std::condition_variable_any cv;
    bool done = false;
    // Set-up stopped waiting: a session goes to restore_session instead.
    bool late = false;
    // The application has ended: a late session goes nowhere.
    bool gone = false;
    std::optional<store::Session> session;
  };
  std::shared_ptr<SessionRead> session_read;
  // Whether that read still waits (its keychain must then outlive the
  // application).
  bool session_read_pending() const;

  // How long set-up waits for the keychain's stored session before it goes
  // on signed out. An unlocked keychain answers in milliseconds; a locked one
  // waits for the user's answer to its unlock prompt, and a session read
  // then is taken up when it comes.
  std::chrono::milliseconds session_wait{500};

  // The desktop said no status-bar host shows the item (its latest word);
  // whether one has shown it in this run; and whether the wait for one has
  // begun (once a run).
  std::atomic<bool> without_tray_host{false};
  std::atomic<bool> tray_host_seen{false};
  std::atomic<bool> awaiting_tray_host{false};
  // When the item was built, and how long after that a host may take before
  // the user hears that none shows the item. At login the panel starts
  // beside the program, and a slow one (a shell loading its extensions from
  // a cold disk) takes several seconds; ten leave room for that while the
  // user of a desktop without one still hears soon after logging in.
  runtime::Instant tray_built_at{};
  std::chrono::milliseconds tray_host_wait{10'000};
  // The user started this run (not the login item, not a link).
  std::atomic<bool> launched_by_user{false};

  // The web engine's check (window::webkit_ok), made once per run.
  std::once_flag webkit_once;
  bool webkit_ok_value = false;

  // The registry: `Timer` is registered once during set-up and lives until
  // the end; `TrayItems` beside it.
  void register_timer(std::unique_ptr<Timer> timer);
  Timer& timer();
  bool has_timer() const { return timer_.load() != nullptr; }
  void register_tray_items(TrayItems items);
  std::optional<TrayItems> tray_items() const;

 private:
  std::unique_ptr<Timer> owned_;
  std::atomic<Timer*> timer_{nullptr};
  mutable std::mutex tray_m_;
  std::optional<TrayItems> tray_items_;
};

// The publish operation: applies `change` under the Shared lock, clears the
// tray face, and after unlocking sets "Sign out" when the phase changed,
// emits "timer://state" with the whole snapshot and repaints the tray.
void update(App& app, const std::function<void(Shared&)>& change);
// The same, but `change` may decline (return false) after looking at the
// state: then nothing changes and nothing is published.
bool update_if(App& app, const std::function<bool(Shared&)>& change);

// Records a problem and publishes; without `keep_view` the view goes too.
void set_problem(App& app, ProblemKind kind, std::string text, bool keep_view);

// A copy of the current snapshot.
Snapshot snapshot(App& app);

inline constexpr std::string_view kStateEvent = "timer://state";

}  // namespace morva::app
