// The one application-wide state: `Timer`, the published `Shared` record and
// the `Snapshot` that the popover page sees.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/guarded.h"
#include "json/json.h"
#include "result.h"
#include "runtime/clock.h"
#include "runtime/debounce.h"
#include "runtime/notifier.h"
#include "runtime/oneshot.h"
#include "settings.h"
#include "view.h"

namespace morva::api {
// The authenticated service client; the service module defines it.
class Api;
}  // namespace morva::api

namespace morva::app {

// In order of declaration, as the page reads them.
enum class Phase { SignedOut, SigningIn, Ready };
std::string_view phase_text(Phase p);

enum class ProblemKind { Plan, Closed, Offline, SignIn, Ended };
std::string_view problem_kind_text(ProblemKind k);

struct Problem {
  ProblemKind kind = ProblemKind::Offline;
  // The whole sentence shown to the user.
  std::string text;
  bool operator==(const Problem&) const = default;
};

// The quick-bar shortcut in force and why it could not be used, if so.
struct ShortcutInfo {
  std::string accelerator;
  std::optional<std::string> problem;
  bool operator==(const ShortcutInfo&) const = default;
};

inline constexpr std::string_view kPlatform = "macos";

struct Snapshot {
  Phase phase = Phase::SignedOut;
  // The service's timer view exactly as received, or null.
  json::Json view;
  // Milliseconds since the epoch when the view was published.
  int64_t received_at = 0;
  std::optional<Problem> problem;
  // The origin the windows use.
  std::string server;
  bool autostart = false;
  bool pinned = true;
  bool mini = false;
  bool notifications = true;
  json::Json look;
  std::string version;
  std::string platform{kPlatform};
  // The version of a downloaded update that waits, or none.
  std::optional<std::string> update;
  ShortcutInfo shortcut;

  bool operator==(const Snapshot&) const = default;
  // Compact JSON, keys in field order: the payload of "timer://state".
  std::string to_json() const;
};

// The snapshot of a start: `session_server` is the stored session's server
// when one was loaded.
Snapshot first_snapshot(const settings::Settings& prefs, const std::optional<std::string>& session_server,
                        const std::string& base_url, bool autostart, std::string version);

struct Shared {
  Snapshot current_snapshot;
  // The parsed form of the view; cleared together with the snapshot's view.
  std::optional<view::TimerView> timer_view;
  // The tray face last painted; every publish clears it.
  std::optional<view::TrayFace> face_cache;
  // Counts the ends and starts of signed-in sessions. A reading remembers the
  // value it was made under; its outcome is dropped once that has moved on,
  // so a late answer never revives a session the user left.
  uint64_t session_epoch = 0;
};

// The cancel handle of a running sign-in, with the flow that stored it: a
// flow that ends takes out only its own handle, never a newer flow's.
struct SignInCancel {
  uint64_t flow = 0;
  runtime::Oneshot<Unit>::Sender sender;
};

// A monotonic instant that may not have happened yet.
using MaybeInstant = std::optional<runtime::Instant>;

// The order of the main window's opens: each takes the next turn, and one
// that asks for a page is also the newest page asked for.
struct MainOpens {
  uint64_t taken = 0;
  uint64_t newest_page = 0;
};

struct Timer {
  Timer(std::shared_ptr<api::Api> service_client, std::string base_url, Snapshot first, settings::Settings prefs,
        std::unique_ptr<settings::File> prefs_file);

  std::shared_ptr<api::Api> service_client;
  // The configured base URL, fixed for the run.
  const std::string base_url;
  Guarded<Shared> shared_state;
  // Puts publishes and repaints in one order: each holds it from its change
  // (or its look at the state) to its last call into the shell, so the
  // "Sign out" item, the last "timer://state" event and the status-bar item
  // always follow the newest state. Taken before `shared_state`, never
  // after. The shell calls made under it (the item, the event, has_tray and
  // the item's tooltip and picture) must not wait for the main thread, which
  // may itself be waiting here to publish.
  std::mutex publish_order;
  runtime::Notifier poll_wake;
  // Present while a sign-in runs; sending on it cancels the sign-in.
  Guarded<std::optional<SignInCancel>> sign_in_cancel;
  // When the popover last lost the focus.
  Guarded<MaybeInstant> blurred_at;
  Guarded<settings::Settings> prefs;
  // settings.json in the configuration directory; none when that directory
  // is unknown, and then nothing is ever saved.
  const std::unique_ptr<settings::File> prefs_file;
  // When the program last placed the popover, and when the user last moved it.
  Guarded<MaybeInstant> placed_at;
  Guarded<MaybeInstant> moved_at;
  // The loopback redirect of the running sign-in, which the main window may
  // load; and the one-time code of a finished Google hand-off.
  Guarded<std::optional<std::string>> pending_redirect_uri;
  Guarded<std::optional<std::string>> pending_desktop_code;
  Guarded<double> main_zoom{1.0};

  // Settles the bursts of `save_soon`: one waiter saves 600 ms after the
  // last request of a burst.
  runtime::Debounce save_debounce{std::chrono::milliseconds(600)};
  // The same for the main window's frame, saved once a drag has settled.
  runtime::Debounce frame_save_debounce{std::chrono::milliseconds(600)};
  std::atomic<uint64_t> popout_count{0};
  // The quick bar no longer shows the quick page: it left it for another
  // page of the service, or its load failed (the engine's error page keeps
  // the quick page's address). Its next reveal loads the quick page.
  std::atomic<bool> quick_page_gone{false};
  std::atomic<bool> link_arrived{false};
  std::atomic<bool> main_offline{false};
  Guarded<MainOpens> main_opens;
};

}  // namespace morva::app
