/*
 * Builds the first snapshot, gives access to the running `Timer` and takes changes of the shared
 * state through one publishing path. A change runs on the guarded state, then a copy of the
 * snapshot goes to the page as JSON and the tray is repainted, all while `publish_order` is held,
 * so two publishes can't reach the shell in swapped order. `App::register_timer` has to run before
 * the state is changed or read, because both go through `App::timer`.
 */
#include "app/state.h"

#include "app/app.h"
#include "app/shortcut.h"

namespace morva::app {

using json::Json;

std::string_view phase_text(Phase p) {
  switch (p) {
    case Phase::SignedOut: return "signedOut";
    case Phase::SigningIn: return "signingIn";
    case Phase::Ready: return "ready";
  }
  return "signedOut";
}

std::string_view problem_kind_text(ProblemKind k) {
  switch (k) {
    case ProblemKind::Plan: return "plan";
    case ProblemKind::Closed: return "closed";
    case ProblemKind::Offline: return "offline";
    case ProblemKind::SignIn: return "signIn";
    case ProblemKind::Ended: return "ended";
  }
  return "offline";
}

std::string Snapshot::to_json() const {
  // The nested records' keys are in alphabetical order already, so the JSON
  // map writes them as declared.
  Json problem_json = nullptr;
  if (problem) problem_json = Json{{"kind", problem_kind_text(problem->kind)}, {"text", problem->text}};
  return json::Record()
      .field("phase", phase_text(phase))
      .field("view", view)
      .field("receivedAt", received_at)
      .field("problem", std::move(problem_json))
      .field("server", server)
      .field("autostart", autostart)
      .field("pinned", pinned)
      .field("mini", mini)
      .field("notifications", notifications)
      .field("look", look)
      .field("version", version)
      .field("platform", platform)
      .field("update", json::or_null(update))
      .field("shortcut", Json{{"accelerator", shortcut.accelerator}, {"problem", json::or_null(shortcut.problem)}})
      .dump();
}

Snapshot first_snapshot(const settings::Settings& prefs, const std::optional<std::string>& session_server,
                        const std::string& base_url, bool autostart, std::string version) {
  Snapshot s;
  // A stored session counts as signed in at once, before any reading has been made, so
  // `received_at` is still 0 then.
  s.phase = session_server ? Phase::Ready : Phase::SignedOut;
  s.server = session_server.value_or(base_url);
  s.autostart = autostart;
  s.pinned = prefs.pinned_or_default();
  s.mini = prefs.mini_or_default();
  s.notifications = prefs.notifications_or_default();
  s.look = prefs.look.value_or(Json(nullptr));
  s.version = std::move(version);
  s.shortcut = ShortcutInfo{shortcut::accelerator_of(prefs.shortcut), std::nullopt};
  return s;
}

Timer::Timer(std::shared_ptr<api::Api> service_client, std::string base_url, Snapshot first,
             settings::Settings prefs_values, std::unique_ptr<settings::File> prefs_file)
    : service_client(std::move(service_client)),
      base_url(std::move(base_url)),
      shared_state(Shared{std::move(first), std::nullopt, std::nullopt}),
      prefs(std::move(prefs_values)),
      prefs_file(std::move(prefs_file)) {}

void App::register_timer(std::unique_ptr<Timer> timer) {
  // The owner is set first, so a thread that finds the pointer through the atomic finds a finished
  // `Timer`.
  owned_ = std::move(timer);
  timer_.store(owned_.get());
}

Timer& App::timer() { return *timer_.load(); }

// Cuts the background work off before the members go: first the keychain's writer, then a session
// read, then the tasks. `gone` is set under the read's own lock, so code that checks it while
// holding that lock can't see it change midway.
App::~App() {
  // The writer hands nothing more to the application (a later session it
  // found) once abandoned.
  if (keychain_writer) (void)keychain_writer->abandon();
  if (session_read) {
    std::lock_guard g(session_read->m);
    session_read->gone = true;
  }
  tasks.stop_all();
}

bool App::session_read_pending() const {
  if (!session_read) return false;
  std::lock_guard g(session_read->m);
  return !session_read->done;
}

void App::register_tray_items(TrayItems items) {
  std::lock_guard g(tray_m_);
  tray_items_ = std::move(items);
}

std::optional<TrayItems> App::tray_items() const {
  std::lock_guard g(tray_m_);
  return tray_items_;
}

void update(App& app, const std::function<void(Shared&)>& change) {
  update_if(app, [&](Shared& shared) {
    change(shared);
    return true;
  });
}

// `change` must not publish by itself: a nested `update` would lock `publish_order` a second time,
// which a std::mutex does not allow. Returning false means nothing is announced, but whatever was
// altered before that stays in the state.
bool update_if(App& app, const std::function<bool(Shared&)>& change) {
  Timer& timer = app.timer();
  std::lock_guard order(timer.publish_order);
  Phase before{};
  std::optional<Snapshot> changed = timer.shared_state.with([&](Shared& shared) -> std::optional<Snapshot> {
    before = shared.current_snapshot.phase;
    if (!change(shared)) return std::nullopt;
    shared.face_cache.reset();
    // A copy, so that the JSON and the shell calls below need no further look at the shared state.
    return shared.current_snapshot;
  });
  if (!changed) return false;
  const Snapshot& copy = *changed;
  // Going from SigningIn to Ready enables the item, from Ready to SignedOut disables it, and a
  // change that stays in Ready makes no call.
  if (copy.phase != before) {
    if (auto items = app.tray_items(); items && items->sign_out) {
      (void)items->sign_out->set_enabled(copy.phase == Phase::Ready);
    }
  }
  (void)app.shell.emit(kStateEvent, copy.to_json());
  paint_tray_in_order(app);
  return true;
}

// With `keep_view` the last view stays beside the problem; otherwise its received and parsed forms
// go in one change, so they can't disagree.
void set_problem(App& app, ProblemKind kind, std::string text, bool keep_view) {
  update(app, [&](Shared& shared) {
    shared.current_snapshot.problem = Problem{kind, std::move(text)};
    if (!keep_view) {
      shared.current_snapshot.view = nullptr;
      shared.timer_view.reset();
    }
  });
}

Snapshot snapshot(App& app) {
  return app.timer().shared_state.with([](Shared& shared) { return shared.current_snapshot; });
}

}  // namespace morva::app
