#include "app/setup.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <cstdio>
#include <utility>

#include "api.h"
#include "app/app.h"
#include "app/polling.h"
#include "app/popover.h"
#include "app/preferences.h"
#include "app/self_update.h"
#include "app/session.h"
#include "app/shortcut.h"
#include "app/tray.h"
#include "app/window.h"
#include "deeplink.h"
#include "http/client.h"
#include "json/json.h"
#include "runtime/notifier.h"

namespace morva::app {

namespace {

// The record's flags, by the window keys that name them.
constexpr std::pair<std::string_view, bool platform::WindowSpec::*> kFlags[] = {
    {"visible", &platform::WindowSpec::visible},
    {"focus", &platform::WindowSpec::focused},
    {"center", &platform::WindowSpec::centered},
    {"decorations", &platform::WindowSpec::decorations},
    {"shadow", &platform::WindowSpec::shadow},
    {"transparent", &platform::WindowSpec::transparent},
    {"resizable", &platform::WindowSpec::resizable},
    {"maximizable", &platform::WindowSpec::maximizable},
    {"minimizable", &platform::WindowSpec::minimizable},
    {"fullscreen", &platform::WindowSpec::fullscreen_allowed},
    {"alwaysOnTop", &platform::WindowSpec::always_on_top},
    {"visibleOnAllWorkspaces", &platform::WindowSpec::visible_on_all_workspaces},
    {"skipTaskbar", &platform::WindowSpec::skip_taskbar},
};

// The shell's window for a record of the configuration's window list.
platform::WindowSpec window_spec(const context::WindowRecord& r) {
  platform::WindowSpec spec;
  spec.label = r.label;
  spec.title = r.title;
  spec.app_page = true;
  spec.url = r.url;
  spec.inner_size = platform::LogicalSize{r.width, r.height};
  for (const auto& [key, member] : kFlags) spec.*member = r.flag(key);
  return spec;
}

// The logical height of the primary monitor's work area, where a window
// that was never placed opens.
std::optional<double> primary_work_height(App& app) {
  auto m = app.shell.primary_monitor();
  if (!m.ok() || !*m) return std::nullopt;
  return logical_work_height(**m);
}

// Publishes what the registration at start put in force (or why it did
// not) when that is not the accelerator the first snapshot holds.
void publish_registered(App& app, const std::string& accelerator, Result<ShortcutInfo> registered) {
  ShortcutInfo info = registered ? std::move(*registered) : ShortcutInfo{accelerator, registered.error()};
  if (info == ShortcutInfo{accelerator, std::nullopt}) return;
  update(app, [&](Shared& s) { s.current_snapshot.shortcut = std::move(info); });
}

// A session read after set-up went on signed out becomes the sign-in on the
// main thread.
void post_restore(App& app, store::Session session) {
  (void)app.shell.post([&app, s = std::move(session)]() mutable { restore_session(app, std::move(s)); });
}

void fill_hooks(App& app) {
  app.hooks.show_popover = [](App& a, std::optional<platform::Rect> anchor) { show_popover(a, anchor); };
  app.hooks.toggle_popover = [](App& a, platform::Rect item) { toggle_popover(a, item); };
  app.hooks.open_main = [](App& a) { window::open_main(a, std::nullopt); };
  app.hooks.sign_out_now = [](App& a, std::stop_token stop) { sign_out_now(a, stop); };
  app.hooks.keep_in_reach = [](App& a) { keep_in_reach(a); };
}

}  // namespace

Launch read_launch(std::vector<std::string> args, std::optional<std::string> morva_url) {
  Launch launch;
  const auto marker = std::remove(args.begin(), args.end(), platform::kRestartArgument);
  launch.restarted = marker != args.end();
  args.erase(marker, args.end());
  launch.args = std::move(args);
  launch.morva_url = std::move(morva_url);
  return launch;
}

bool launched_at_login(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), kAutostartFlag) != args.end();
}

double start_height(const settings::Settings& prefs, std::optional<double> work_height) {
  if (prefs.mini_or_default()) return kMiniHeight;
  // Only an upper bound from the screen: a huge stored height must not make
  // the window impossible to build. The stored value stays as it is.
  return fit_height(prefs.height, work_height);
}

std::vector<std::string> granted_origins(const std::string& base_url, const std::optional<store::Session>& session) {
  std::vector<std::string> origins{base_url};
  if (session && session->server != base_url) origins.push_back(session->server);
  return origins;
}

void session_changed(App& app, const store::Session* session) {
  if (app.keychain_writer) app.keychain_writer->keep(session);
}

bool let_keychain_go(App& app) {
  if (!app.keychain_writer) return true;
  (void)app.keychain_writer->settle(app.clock, app.clock.now() + app.keychain_grace);
  return app.keychain_writer->abandon();
}

std::optional<store::Session> stored_session(App& app,
                                             std::optional<std::chrono::system_clock::time_point> signed_out) {
  if (!app.keychain) return std::nullopt;
  auto read = std::make_shared<App::SessionRead>();
  app.session_read = read;
  std::thread([&app, read, keychain = app.keychain, signed_out] {
    std::optional<store::Session> session = store::load_since(*keychain, signed_out);
    {
      std::lock_guard g(read->m);
      read->done = true;
      if (!read->late) {
        read->session = std::move(session);
      } else if (session && !read->gone) {
        // Under the lock, so the application is still there to post to.
        post_restore(app, std::move(*session));
      }
    }
    read->cv.notify_all();
  }).detach();
  std::unique_lock l(read->m);
  app.clock.wait_until(read->cv, l, app.clock.now() + app.session_wait, {}, [&] { return read->done; });
  if (!read->done) {
    read->late = true;
    return std::nullopt;
  }
  return std::move(read->session);
}

void restore_session(App& app, store::Session session) {
  Timer& timer = app.timer();
  if (snapshot(app).phase != Phase::SignedOut) return;
  const std::string server = session.server;
  if (!timer.service_client->restore(std::move(session))) return;
  // The service's pages of the session's own server may call their commands.
  if (server != timer.base_url) (void)app.shell.add_capability(window::remote_capability({server}));
  update(app, [&](Shared& shared) {
    ++shared.session_epoch;
    Snapshot& s = shared.current_snapshot;
    s.phase = Phase::Ready;
    s.server = server;
    s.problem.reset();
    s.view = nullptr;
    shared.timer_view.reset();
  });
  timer.poll_wake.notify();
}

Status setup(App& app, const context::AppContext& ctx, const Launch& launch) {
  platform::Shell& shell = app.shell;
  // A menu-bar program: no dock icon until the main window shows.
  (void)shell.set_activation_policy(platform::ActivationPolicy::Accessory);

  // Preferences; without a configuration directory nothing is ever saved.
  settings::Settings prefs;
  std::unique_ptr<settings::File> prefs_file;
  std::optional<std::filesystem::path> sign_out_mark;
  if (auto dir = shell.config_dir()) {
    settings::Loaded loaded = settings::load_file(*dir);
    prefs = std::move(loaded.values);
    prefs_file = std::make_unique<settings::File>(*dir, std::move(loaded.refused));
    sign_out_mark = *dir / store::kSignOutMark;
  }

  // The server, the session and the one HTTP client. After a sign-out that
  // the keychain has not confirmed, only a session written since (a later
  // sign-in) is used; the start is not held up by unlocking the keychain to
  // learn its age (the deletion below does that).
  const std::string base_url = api::server_from(launch.morva_url);
  const std::optional<std::chrono::system_clock::time_point> signed_out =
      sign_out_mark ? store::marked_at(*sign_out_mark) : std::nullopt;
  std::optional<store::Session> session = stored_session(app, signed_out);
  http::Client::Options options;
  options.timeout = std::chrono::seconds(20);
  auto client = http::Client::build(options);
  if (!client) return std::move(client).take_error();
  const bool signed_in = session.has_value();
  std::optional<std::string> session_server;
  if (session) session_server = session->server;
  const std::vector<std::string> origins = granted_origins(base_url, session);

  // The service client keeps every session change in the keychain, written
  // in the background: it may wait for an unlock prompt.
  if (app.keychain) {
    app.keychain_writer = std::make_unique<store::Writer>(*app.keychain, store::Writer::Report{}, sign_out_mark);
    // The sign-out's deletion is finished now, in the background; it spares
    // a later sign-in's session, which makes the mark void. (A read that is
    // late leaves the deletion to tell.) A later session whose age only the
    // user's unlock revealed becomes the sign-in then, as a late read's does.
    if (signed_out && session) {
      app.keychain_writer->drop_mark();
    } else if (signed_out) {
      app.keychain_writer->forget_before(*signed_out,
                                         [&app](store::Session later) { post_restore(app, std::move(later)); });
    }
  }
  auto service = std::make_shared<api::Api>(
      *client, session, [&app](const store::Session* next) { session_changed(app, next); }, app.clock);

  // Timer, with the first snapshot.
  bool autostart = false;
  if (app.login_item) {
    auto on = app.login_item->is_enabled();
    autostart = on.ok() && *on;
  }
  const std::string version = std::to_string(ctx.version.major) + "." + std::to_string(ctx.version.minor) + "." +
                              std::to_string(ctx.version.patch);
  Snapshot first = first_snapshot(prefs, session_server, base_url, autostart, version);
  const bool pinned = first.pinned;
  const std::string accelerator = first.shortcut.accelerator;
  const settings::Settings start_prefs = prefs;
  app.register_timer(
      std::make_unique<Timer>(std::move(service), base_url, std::move(first), std::move(prefs), std::move(prefs_file)));
  fill_hooks(app);

  // The service's pages may call their three commands.
  if (auto st = shell.add_capability(window::remote_capability(origins)); !st) return st;

  // The status-bar item.
  auto items = build_tray(app, signed_in);
  if (!items) return std::move(items).take_error();
  app.register_tray_items(std::move(*items));

  // The popover, hidden until something shows it.
  const std::optional<double> work_height = primary_work_height(app);
  for (const context::WindowRecord& record : ctx.windows) {
    platform::WindowSpec spec = window_spec(record);
    if (record.label == kPopoverLabel) {
      spec.inner_size = platform::LogicalSize{kPopoverWidth, start_height(start_prefs, work_height)};
      spec.always_on_top = pinned;
      spec.visible_on_all_workspaces = pinned;
    }
    if (auto st = shell.build_window(std::move(spec)); !st) return st;
  }
  if (!shell.has_window(kPopoverLabel)) {
    return fail("Morva Timer can't start: its configuration must define the timer's window \"popover\".");
  }
  (void)shell.round_corners(kPopoverLabel, 12.0);
  (void)shell.on_window_event(kPopoverLabel,
                              [&app](const platform::WindowEvent& e) { return popover_event(app, e); });

  // Background tasks.
  start_loops(app);
  if (app.updater) app.updater->remove_leftovers();
  if (updater::enabled(app)) {
    updater::watch(app, [&app](std::string ready) {
      update(app, [&](Shared& s) { s.current_snapshot.update = std::move(ready); });
    });
  }

  // The quick bar and its shortcut need a new enough web engine.
  const bool at_login = launched_at_login(launch.args);
  const bool engine_ok = window::webkit_ok(app);
  if (engine_ok && shortcut::may_wait_on_user(app)) {
    // The desktop may show the user a dialog to confirm the shortcut; the
    // item, the popover and the menus must not wait for it.
    app.tasks.spawn([&app, accelerator](std::stop_token stop) {
      auto registered = shortcut::register_shortcut(app, accelerator, stop);
      if (!stop.stop_requested()) publish_registered(app, accelerator, std::move(registered));
    });
  } else if (engine_ok) {
    publish_registered(app, accelerator, shortcut::register_shortcut(app, accelerator));
  } else {
    publish_registered(app, accelerator, fail(std::string(kOldEngineText)));
  }
  if (signed_in && !at_login && engine_ok) {
    if (auto st = window::build_quick_bar(app); !st) {
      std::fprintf(stderr, "Morva Timer couldn't make the quick bar: %s\n", st.error().c_str());
    }
  }

  // Menus and links.
  shell.on_menu_event([&app](const std::string& id) { window::menu_event(app, id); });
  if (app.links) app.links->on_open([&app](std::string urls) { links_arrived(app, urls); });
  std::vector<std::string> links;
  if (app.links) {
    auto current = app.links->current();
    if (current.ok()) links = std::move(*current);
  }

  rewrite_autostart(app);
  if (launch.restarted) {
    // Nothing to route or open: the first launch did.
  } else if (!links.empty()) {
    for (const auto& link : links) route_link(app, link);
  } else if (!at_login) {
    app.launched_by_user = true;
    open_at_launch(app);
  }

  // The popover opens last.
  if (signed_in ? start_prefs.shown_or_default() : !at_login) show_popover(app, std::nullopt);
  return ok();
}

void open_at_launch(App& app) {
  app.tasks.spawn([&app](std::stop_token stop) {
    if (!runtime::sleep_for(app.clock, std::chrono::milliseconds(300), stop)) return;
    if (app.timer().link_arrived.load()) return;
    if (app.links) {
      auto current = app.links->current();
      if (current.ok() && !current->empty()) return;
    }
    window::open_main(app, std::nullopt);
  });
}

void second_launch(App& app, const std::vector<std::string>& args) {
  if (deeplink::carries_link(args)) return;
  window::open_main(app, std::nullopt);
  // Without a status-bar item a launch is the only way to the timer.
  if (app.without_tray_host) show_popover_without_item(app);
}

void links_arrived(App& app, const std::string& urls_json) {
  auto list = json::parse_strict(urls_json);
  if (!list || !list->is_array()) return;
  for (const auto& v : *list) {
    if (!v.is_string()) return;
  }
  for (const auto& v : *list) route_link(app, v.get<std::string>());
}

void run_event(App& app, platform::RunEvent event) {
  if (event == platform::RunEvent::Reopen) window::open_main(app, std::nullopt);
}

platform::EventAnswer popover_event(App& app, const platform::WindowEvent& event) {
  if (const auto* moved = std::get_if<platform::Moved>(&event)) {
    popover_moved(app, moved->position.x, moved->position.y);
  } else if (std::holds_alternative<platform::CloseRequested>(event)) {
    (void)app.shell.hide(kPopoverLabel);
    popover_shown(app, false);
    return platform::EventAnswer::PreventClose;
  } else if (const auto* focus = std::get_if<platform::Focused>(&event); focus && !focus->focused) {
    app.timer().blurred_at.set(app.clock.now());
  }
  return platform::EventAnswer::Proceed;
}

}  // namespace morva::app
