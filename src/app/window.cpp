/*
 * Drives the main window, the quick bar and the pop-outs their pages ask for, and settles where a
 * navigation in them may go. An open of the main window takes a turn on the caller's thread,
 * checks the service in a task, then builds or navigates the window in a post to the main thread;
 * a newer request for a page drops it at either step. All three kinds of window get their spec
 * from one builder, whose handlers lead navigations, new windows and failed loads back into the
 * functions here. The timer's `main_offline` and `quick_page_gone` flags carry between these steps
 * whether a window has lost its proper page, so they must be set before the step that reads them.
 */
#include "app/window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "api.h"
#include "app/app.h"
#include "app/popover.h"
#include "app/prefs.h"
#include "context.h"
#include "deeplink.h"
#include "embed/commands_json.h"
#include "http/client.h"
#include "runtime/saturate.h"
#include "settings.h"

namespace morva::window {

using platform::Position;
using platform::WindowEvent;

namespace {

// The longest an open of the main window waits on the check before it settles for the offline
// page.
constexpr std::chrono::seconds kHealthTimeout{5};
constexpr double kZoomStep = 0.1;
constexpr platform::LogicalSize kPopoutSize{960, 720};

void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// A failed query counts as hidden.
bool visible(app::App& app, std::string_view label) {
  auto v = app.shell.is_visible(label);
  return v && *v;
}

// Casting a double outside the integer's range is undefined, so the value is saturated to 64 bits
// first and then clamped: 3e9 gives 2147483647. Halves round away from zero, -2.5 to -3.
int32_t round_to_i32(double v) {
  int64_t r = runtime::saturate_i64(std::round(v));
  return static_cast<int32_t>(std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The stored frame's corner lies on a monitor's work area, with some slack
// for a title bar just off its edge. In 64 bits: the frame comes from the
// editable settings file and the sums must not overflow.
bool frame_on_screen(const settings::Frame& f, const std::vector<platform::Monitor>& monitors) {
  // A 1920 by 1040 work area at 0,0 takes x from -40 to 1839 and y from -20 to 999, so a corner
  // near the right or bottom edge still leaves something to grab. An empty monitor list matches
  // nothing, and the window keeps its default place.
  return std::any_of(monitors.begin(), monitors.end(), [&](const platform::Monitor& m) {
    const int64_t x = f.x, y = f.y, X = m.work.x, Y = m.work.y, W = m.work.width, H = m.work.height;
    return x >= X - 40 && y >= Y - 20 && x < X + W - 80 && y < Y + H - 40;
  });
}

// Any answer of the service counts: only a missing answer means it is away.
bool service_answers(app::App& app, const url::Url& target, std::stop_token stop) {
  // Without a client there is nobody to ask, which counts as away and leads to the offline page.
  const auto& api = app.timer().service_client;
  if (!api || !api->client()) return false;
  http::Request request;
  // Asked of the target's own origin, since that is where the page will load from.
  request.url = target.origin() + "/api/health";
  request.timeout = kHealthTimeout;
  auto outcome = api->client()->send(request, stop);
  return std::holds_alternative<http::Response>(outcome);
}

// Opens of the main window take turns in the order they were asked for;
// one that asks for a page supersedes every earlier one still waiting for
// its check, so the window ends on the page asked for last and no page is
// loaded in it only to be left at once. An open without a page supersedes
// nothing: the page's open shows the window too.
uint64_t take_turn(app::App& app, bool with_page) {
  // Both numbers change under one lock. If page A takes turn 1, a plain open turn 2 and page B
  // turn 3, `newest_page` goes 1, 1, 3: B's request drops the other two, while the plain open
  // dropped nothing.
  return app.timer().main_opens.with([&](app::MainOpens& o) {
    ++o.taken;
    if (with_page) o.newest_page = o.taken;
    return o.taken;
  });
}

// Strictly greater, so the newest page's own turn is not superseded by itself.
bool superseded(app::App& app, uint64_t turn) {
  return app.timer().main_opens.with([](app::MainOpens& o) { return o.newest_page; }) > turn;
}

// The window half of opening the main window, on the main thread, where the
// shell builds windows and where the turns are settled: build it at the page
// when there is none (also when the one seen before the check has gone
// since), or navigate the one there.
void show_main_page(app::App& app, uint64_t turn, bool reachable, bool navigate, const url::Url& goal,
                    const url::Url& page) {
  // Asked again here because the check can take seconds, in which another page may have been asked
  // for.
  if (superseded(app, turn)) return;
  // Set before the window is built or navigated: `allowed` cancels the service's pages in the main
  // window while this flag is up and opens them anew, so a stale true would send this very page
  // round again.
  app.timer().main_offline.exchange(!reachable);
  if (!app.shell.has_window(kMain)) {
    Status built = build_main(app, page);
    if (built) {
      reveal(app, kMain);
      return;
    }
    // Another opener may have built it meanwhile.
    if (!app.shell.has_window(kMain)) {
      // The opener takes no result back, so the log is the only place this failure shows.
      say("Morva Timer couldn't open its window: " + built.error());
      return;
    }
  }
  // False when the open named no page and found no window. If another opener has built one since,
  // its page is left alone and the window is only shown.
  if (navigate) {
    if (auto nav = app.shell.navigate(kMain, page.href()); !nav) {
      // Names the page that was wanted, not the offline page that may have been loaded for it.
      say("Morva Timer couldn't open " + without_query(goal) + ": " + nav.error());
    }
  }
  reveal(app, kMain);
}

// The half that may block, run as a task: it decides on the page and leaves everything that builds
// or navigates to the main thread.
void open_main_task(app::App& app, std::optional<url::Url> target, uint64_t turn, std::stop_token stop) {
  app::Timer& timer = app.timer();
  if (superseded(app, turn)) return;
  const bool existed = app.shell.has_window(kMain);
  // A window on a live page is just shown, with no check. One on the offline page goes on to the
  // check, so opening it again also retries the service.
  if (existed && !timer.main_offline.load() && !target) {
    reveal(app, kMain);
    return;
  }
  const std::string origin = server_of(app);
  std::optional<url::Url> goal;
  if (target) {
    // `allowed` turns away any main-window address that this mapping would change, so the mapped
    // address is the one to load.
    goal = rules::main_target(*target, origin);
  } else if (auto focus = url::parse(origin + "/focus")) {
    goal = std::move(focus).value();
  } else {
    return;
  }
  const bool reachable = service_answers(app, *goal, stop);
  // A stop can cut the check short, and a missing answer then says nothing about the service.
  if (stop.stop_requested()) return;
  std::optional<url::Url> page = reachable ? goal : offline_for(app, *goal);
  if (!page) return;
  // A window that existed without a target can only have got this far because it was marked
  // offline, so it has to leave that page too.
  const bool navigate = existed || target.has_value();
  (void)app.shell.post([&app, turn, reachable, navigate, goal = *goal, page = *page] {
    show_main_page(app, turn, reachable, navigate, goal, page);
  });
}

// A page of the service that the main window could not load although the
// check found the service (it went away in between): the offline page for
// it, as a failed check gives, so that "Try again" checks again. Pages of
// other origins keep the engine's own error page. True when the offline
// page goes there.
bool main_load_failed(app::App& app, const std::string& text) {
  auto u = url::parse(text);
  if (!u || !rules::same_origin(*u, server_of(app))) return false;
  auto page = offline_for(app, *u);
  if (!page) return false;
  // Raised before the offline page is loaded, so that a later navigation from it to the service
  // goes through `open_main` and its check.
  app.timer().main_offline.exchange(true);
  // Reports only that the navigation was queued; whether it then succeeds is not known here.
  return app.shell.post([&app, page = page->href()] { (void)app.shell.navigate(kMain, page); }).ok();
}

// The quick bar keeps the engine's error page (the service may be back by
// the next reveal, which loads the quick page again rather than take the
// error page for it).
bool quick_load_failed(app::App& app) {
  // The next reveal reads and clears this.
  app.timer().quick_page_gone.exchange(true);
  say("Morva Timer couldn't load the quick bar's page; its next reveal loads it again");
  return false;
}

// Closing only hides the window, so its page is still there at the next open. Without PreventClose
// the close would go ahead after the hide.
platform::EventAnswer main_event(app::App& app, const WindowEvent& event) {
  if (std::holds_alternative<platform::Moved>(event) || std::holds_alternative<platform::Resized>(event)) {
    main_moved(app, kMain);
  } else if (std::holds_alternative<platform::CloseRequested>(event)) {
    (void)app.shell.hide(kMain);
    main_shown(app, false);
    return platform::EventAnswer::PreventClose;
  }
  return platform::EventAnswer::Proceed;
}

platform::EventAnswer quick_bar_event(app::App& app, const WindowEvent& event) {
  if (std::holds_alternative<platform::CloseRequested>(event)) {
    // Goes through the full hide, which may also hide the application when no other window shows.
    hide_quick_bar(app, std::nullopt);
    return platform::EventAnswer::PreventClose;
  }
  // Losing the focus hides the bar alone. The full hide could take the whole application away just
  // as the user turns to another window.
  if (auto* focus = std::get_if<platform::Focused>(&event); focus && !focus->focused) {
    (void)app.shell.hide(kQuickBar);
  }
  return platform::EventAnswer::Proceed;
}

// The application menu: four submenus; any entry that cannot be made
// abandons the whole menu.
Result<platform::MenuRef> app_menu(platform::Shell& shell) {
  using platform::Predefined;
  std::optional<std::string> failure;
  // Keeps the first error and gives a null entry in its place, so the lists below can be written
  // without a check after each item.
  auto take = [&](auto made) -> platform::MenuEntryRef {
    if (!made) {
      if (!failure) failure = made.error();
      return nullptr;
    }
    return std::move(made).value();
  };
  auto item = [&](const char* id, const char* text, std::optional<std::string> accelerator) {
    return take(shell.menu_item(platform::MenuItemSpec{id, text, true, std::move(accelerator)}));
  };
  auto pre = [&](Predefined kind) { return take(shell.predefined(kind, std::nullopt)); };
  auto sep = [&] { return take(shell.separator()); };
  auto sub = [&](const char* title, std::vector<platform::MenuEntryRef> entries) {
    // Entries are made before this runs, so a null one has already set `failure` and never reaches
    // the shell.
    if (failure) return platform::MenuEntryRef();
    return take(shell.submenu(title, std::move(entries)));
  };

  std::vector<platform::MenuEntryRef> top;
  top.push_back(sub("Morva", {take(shell.predefined(Predefined::About, "About Morva Timer")), sep(),
                              pre(Predefined::Hide), sep(), pre(Predefined::Quit)}));
  top.push_back(sub("Edit", {pre(Predefined::Undo), pre(Predefined::Redo), sep(), pre(Predefined::Cut),
                             pre(Predefined::Copy), pre(Predefined::Paste), pre(Predefined::SelectAll)}));
  // The ids are matched word for word in `menu_event`; one that it doesn't know does nothing.
  top.push_back(sub("View", {item("menu-reload", "Reload", "CmdOrCtrl+R"), item("menu-back", "Back", "CmdOrCtrl+["),
                             item("menu-forward", "Forward", "CmdOrCtrl+]"), sep(),
                             item("menu-zoom-in", "Zoom In", "CmdOrCtrl+="),
                             item("menu-zoom-out", "Zoom Out", "CmdOrCtrl+-"),
                             item("menu-zoom-reset", "Actual Size", "CmdOrCtrl+0")}));
  top.push_back(sub("Window", {item("menu-quick-bar", "Quick bar", std::nullopt), pre(Predefined::Minimize)}));
  if (failure) return fail(*failure);
  return shell.menu(std::move(top));
}

}  // namespace

// ---- Identity and permissions ----

bool webkit_ok(app::App& app) {
  // The version is asked for once and the answer kept for the run; callers that arrive together
  // wait for the first. A version that can't be read counts as too old, which sends the main
  // window's pages to the browser.
  std::call_once(app.webkit_once, [&] {
    auto version = app.shell.web_engine_version();
    app.webkit_ok_value = version && rules::webkit_ok(*version);
  });
  return app.webkit_ok_value;
}

acl::Capability remote_capability(const std::vector<std::string>& servers) {
  // Read on the first call and shared by later ones. The list is built into the program, so one
  // that can't be read would fail the same way on every run and ends the program at once.
  static const std::vector<std::string> permissions = [] {
    auto bytes = embed::commands_json();
    auto read = rules::remote_permissions(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!read) {
      say("commands.json lists the commands");
      std::abort();
    }
    return std::move(read).value();
  }();
  acl::Capability capability;
  capability.origins = servers;
  // Pop-outs carry labels of their own and are not named here.
  capability.windows = {std::string(kMain), std::string(kQuickBar)};
  capability.permissions = permissions;
  return capability;
}

// ---- Small helpers ----

std::string server_of(app::App& app) {
  // Returns a copy, usable after the lock is gone. The server may differ at the next call, so a
  // function that compares several addresses takes it once.
  return app.timer().shared_state.with([](app::Shared& s) { return s.current_snapshot.server; });
}

std::optional<url::Url> local_page(std::string_view reference) {
  // Parsed once; references such as "offline.html?to=..." are resolved against it.
  static const auto root = url::parse(std::string(context::kAppOrigin) + "/");
  if (!root) return std::nullopt;
  auto u = url::parse(reference, &root.value());
  if (!u) return std::nullopt;
  return std::move(u).value();
}

std::optional<url::Url> offline_for(app::App&, const url::Url& target) {
  // The whole address is encoded into the one `to` value. Left bare, a target ending in /a?b=1&c=2
  // would lose c=2 to a parameter of its own; encoded, it ends in %2Fa%3Fb%3D1%26c%3D2.
  return local_page("offline.html?to=" + url::form_encode(target.href()));
}

void open_in_browser(app::App& app, std::string_view text) {
  // A missing opener is treated as a failed one: a line in the log and nothing for the caller to
  // handle.
  Status opened = app.opener ? app.opener->open_url(text) : Status(fail("there is no browser to open it with"));
  if (!opened) say("Morva Timer couldn't open a link in the browser: " + opened.error());
}

// For log lines: queries and fragments can carry codes and private text. Works on a copy, so the
// caller's address stays whole.
std::string without_query(const url::Url& u) {
  url::Url bare = u;
  bare.set_query(std::nullopt);
  bare.set_fragment(std::nullopt);
  return bare.href();
}

// ---- The service windows ----

platform::WindowSpec remote_window(app::App& app, std::string_view label, std::string first_url,
                                   std::optional<platform::NewWindowRequest> request) {
  // Shared by this window's navigation and page-load handlers, which keep it alive after this
  // function returns.
  auto last_page = std::make_shared<app::Guarded<std::string>>();
  platform::WindowSpec spec;
  spec.label = std::string(label);
  spec.url = std::move(first_url);
  auto engine = app.shell.web_engine_version();
  spec.user_agent = rules::user_agent(kUserAgentPlatform,
                                      engine ? std::optional<std::string_view>(*engine) : std::nullopt,
                                      context::kVersion);
  // The handlers outlive both the caller's view and this spec, so they capture a string of their
  // own.
  std::string own = spec.label;
  spec.handlers.navigation = [&app, own, last_page](const std::string& u) { return allowed(app, own, last_page, u); };
  spec.handlers.new_window = [&app](platform::NewWindowRequest r) {
    // Copied first: moving the request would take its `url` along and leave the view passed beside
    // it dangling.
    std::string u = r.url;
    return new_window(app, u, std::move(r));
  };
  spec.handlers.page_load = [last_page](const std::string& u, platform::PageLoad event) {
    // Noted as soon as a load starts, so a navigation the new page makes early is judged against
    // that page and not the one before.
    if (event == platform::PageLoad::Started) last_page->set(u);
  };
  spec.handlers.load_failed = [&app, own](const std::string& u) {
    if (own == kQuickBar) return quick_load_failed(app);
    // False for pop-outs, which keep the engine's error page.
    return own == kMain && main_load_failed(app, u);
  };
  spec.handlers.download = [] { return true; };
  // Only pop-outs come with a request; its position, size and engine setup are carried over to the
  // new window.
  if (request) {
    spec.position = request->position;
    spec.inner_size = request->size;
    spec.engine_setup = std::move(request->engine_setup);
  }
  return spec;
}

// The answer to a navigation: true lets the engine load it, false cancels it, by which time any
// replacement has been started. The window's own rules come first, then the offline page, then the
// general verdict.
bool allowed(app::App& app, std::string_view label, const LastPage& last_page, std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return false;
  const url::Url& u = *parsed;
  app::Timer& timer = app.timer();
  const std::string origin = server_of(app);

  if (label == kMain) {
    // Caught are addresses that belong elsewhere in the service and, while the window is offline,
    // any page of the service, so that the check runs before it is loaded.
    if (rules::main_target(u, origin).href() != u.href() ||
        (timer.main_offline.load() && rules::same_origin(u, origin))) {
      open_main(app, u);
      return false;
    }
  } else if (label == kQuickBar && rules::same_origin(u, origin) && !rules::quick_page(u.path())) {
    // A page too big for the bar moves to the main window if the user is looking at the bar; from
    // a hidden bar it is only refused. Either way the flag makes the next reveal load the quick
    // page afresh.
    if (visible(app, kQuickBar)) {
      (void)app.shell.hide(kQuickBar);
      timer.quick_page_gone.exchange(true);
      open_main(app, u);
    } else {
      timer.quick_page_gone.exchange(true);
    }
    return false;
  }
  if (rules::offline_page(u)) return true;

  // Held in locals because the context below keeps views into them.
  const auto redirect = timer.pending_redirect_uri.get();
  const auto code = timer.pending_desktop_code.get();
  auto current = app.shell.current_url(label);
  // The page the navigation comes from; the last one seen starting stands in when the shell can't
  // say.
  const std::string page = current ? *current : last_page->get();
  rules::Context context{origin, rules::frame_origins(), page,
                         redirect ? std::optional<std::string_view>(*redirect) : std::nullopt,
                         code ? std::optional<std::string_view>(*code) : std::nullopt, app.local_names};
  switch (rules::decide(u, context)) {
    case rules::Verdict::allow:
      // The code is forgotten as soon as the navigation that trades it is let through, so it
      // counts for one trade only.
      if (rules::trades_code(u, origin)) timer.pending_desktop_code.set(std::nullopt);
      return true;
    case rules::Verdict::browser:
      open_in_browser(app, u.href());
      return false;
    case rules::Verdict::refuse:
      return false;
    case rules::Verdict::google:
      google(app, rules::google_next(u));
      return false;
  }
  return false;
}

// An empty answer means no new window. The service's own pages get a pop-out; other addresses go
// to the browser or nowhere.
platform::NewWindowAnswer new_window(app::App& app, std::string_view text, platform::NewWindowRequest request) {
  auto u = url::parse(text);
  if (!u) return {};
  if (rules::same_origin(*u, server_of(app))) {
    // Counts from 1 and never goes back when a pop-out closes, so a label isn't reused during the
    // run.
    const uint64_t n = app.timer().popout_count.fetch_add(1) + 1;
    const std::string label = std::string(kPopoutPrefix) + std::to_string(n);
    platform::WindowSpec spec = remote_window(app, label, "about:blank", std::move(request));
    spec.title = "Morva";
    // A page that names no size still gets a window a person can work in;
    // the size it names, once the engine knows it, wins.
    if (!spec.inner_size) spec.inner_size = kPopoutSize;
    if (auto built = app.shell.build_window(std::move(spec)); !built) {
      say("Morva Timer couldn't open a window: " + built.error());
      return {};
    }
    return {label};
  }
  const std::string& scheme = u->scheme();
  // Other schemes, such as file or javascript, are dropped without a word.
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") open_in_browser(app, u->href());
  return {};
}

// ---- Main window ----

void open_main(app::App& app, std::optional<url::Url> target) {
  if (!webkit_ok(app)) {
    open_in_browser(app, target ? target->href() : server_of(app) + "/focus");
    return;
  }
  // Taken here and not in the task, because tasks may start in another order than the one they
  // were asked in.
  const uint64_t turn = take_turn(app, target.has_value());
  app.tasks.spawn([&app, target = std::move(target), turn](std::stop_token stop) {
    open_main_task(app, target, turn, stop);
  });
}

void show_main(app::App& app, std::optional<std::string_view> path) {
  std::optional<url::Url> target;
  if (path) {
    // A path that gives no valid address is treated as none: the window still opens.
    if (auto u = url::parse(server_of(app) + std::string(*path))) target = std::move(u).value();
  }
  open_main(app, std::move(target));
}

// Unlike `open_main`, tells the caller about a bad address or a failing browser. Success with the
// built-in window means only that the open has begun.
Status show_main_url(app::App& app, std::string_view text) {
  auto u = url::parse(text);
  if (!u) return fail(u.error());
  if (webkit_ok(app)) {
    open_main(app, std::move(u).value());
    return ok();
  }
  if (!app.opener) return fail("there is no browser to open it with");
  return app.opener->open_url(text);
}

Status build_main(app::App& app, const url::Url& page) {
  platform::WindowSpec spec = remote_window(app, kMain, page.href(), std::nullopt);
  spec.title = "Morva";
  spec.inner_size = platform::LogicalSize{1200, 820};
  spec.min_inner_size = platform::LogicalSize{720, 520};
  // Hidden until `reveal`, so the user doesn't see it jump from the centre to its saved frame.
  spec.visible = false;
  spec.centered = true;
  if (auto built = app.shell.build_window(std::move(spec)); !built) return built;

  auto frame = app.timer().prefs.with([](settings::Settings& s) { return s.main_frame; });
  if (frame) {
    auto monitors = app.shell.monitors();
    // A frame with no width or height, or off every monitor, is passed over, and the centred
    // default stays. The numbers are physical pixels, as `main_moved` stored them.
    if (monitors && frame_on_screen(*frame, *monitors) && frame->width != 0 && frame->height != 0) {
      (void)app.shell.set_physical_size(kMain, platform::PhysicalSize{frame->width, frame->height});
      (void)app.shell.set_position(kMain, Position{frame->x, frame->y});
    }
  }
  (void)app.shell.on_window_event(kMain, [&app](const WindowEvent& e) { return main_event(app, e); });
  return ok();
}

void reveal(app::App& app, std::string_view label) {
  // Comes first so that the program is a regular one, with its menu, by the time the window takes
  // the focus.
  main_shown(app, true);
  if (auto minimized = app.shell.is_minimized(label); minimized && *minimized) (void)app.shell.unminimize(label);
  (void)app.shell.show(label);
  (void)app.shell.set_focus(label);
}

void main_moved(app::App& app, std::string_view label) {
  // A minimized window's place and size are not ones to come back to.
  if (auto minimized = app.shell.is_minimized(label); minimized && *minimized) return;
  auto at = app.shell.outer_position(label);
  auto size = app.shell.inner_size(label);
  if (!at || !size || size->width == 0 || size->height == 0) return;
  // Outer position with inner size, the pair that `build_main` hands back to the shell. Mixing in
  // the outer size would make the window grow by its frame at every start.
  app.timer().prefs.with([&](settings::Settings& s) { s.main_frame = settings::Frame{at->x, at->y, size->width, size->height}; });
  // Dragging sends a stream of events; the delay gathers them into fewer writes.
  save_soon(app, app.timer().frame_save_debounce);
}

void main_shown(app::App& app, bool shown) {
  (void)app.shell.set_activation_policy(shown ? platform::ActivationPolicy::Regular
                                              : platform::ActivationPolicy::Accessory);
  if (!shown) return;
  // Built anew at each showing; if that fails, the menu is left as it was.
  if (auto menu = app_menu(app.shell)) (void)app.shell.set_app_menu(std::move(menu).value());
}

void menu_event(app::App& app, const std::string& id) {
  // Handled before the check below because it needs no main window.
  if (id == "menu-quick-bar") {
    open_quick_bar(app);
    return;
  }
  if (!app.shell.has_window(kMain)) return;
  Status done = ok();
  if (id == "menu-back") {
    done = app.shell.eval(kMain, "history.back()");
  } else if (id == "menu-forward") {
    done = app.shell.eval(kMain, "history.forward()");
  } else if (id == "menu-reload") {
    done = app.shell.reload(kMain);
  } else if (id == "menu-zoom-in" || id == "menu-zoom-out" || id == "menu-zoom-reset") {
    // Held while the factor goes to the web view, so quick steps apply in order.
    done = app.timer().main_zoom.with([&](double& zoom) {
      if (id == "menu-zoom-reset") {
        // Set outright, which also drops the rounding error that repeated steps of 0.1 build up.
        zoom = 1.0;
      } else {
        // At a limit the factor stays there: a step further out from `kZoomMin` gives `kZoomMin`
        // again.
        zoom = std::min(kZoomMax, std::max(kZoomMin, zoom + (id == "menu-zoom-in" ? kZoomStep : -kZoomStep)));
      }
      return app.shell.set_zoom(kMain, zoom);
    });
  }
  if (!done) say("Morva Timer couldn't do " + id + ": " + done.error());
}

Status open_notices(app::App& app) {
  auto path = app.shell.resource_path("third-party-notices.txt");
  if (!path) return fail(path.error());
  if (!app.opener) return fail("there is no application to open it with");
  return app.opener->open_path(*path);
}

// ---- Quick bar ----

void round_on_mac(platform::Shell& shell, std::string_view label, double radius) {
  (void)shell.round_corners(label, radius);
}

Result<url::Url> quick_url(app::App& app) { return url::parse(server_of(app) + "/quick?window=clear"); }

Status build_quick_bar(app::App& app) {
  auto u = quick_url(app);
  if (!u) return fail(u.error());
  platform::WindowSpec spec = remote_window(app, kQuickBar, u->href(), std::nullopt);
  spec.title = "Morva quick bar";
  spec.inner_size = platform::LogicalSize{kQuickWidth, kQuickMinHeight};
  // The user can't resize the bar; its height changes through `show_quick_bar`.
  spec.resizable = false;
  spec.visible = false;
  spec.decorations = false;
  spec.shadow = false;
  spec.always_on_top = true;
  spec.visible_on_all_workspaces = true;
  if (auto built = app.shell.build_window(std::move(spec)); !built) return built;
  (void)app.shell.post([&app] { round_on_mac(app.shell, kQuickBar, 14); });
  (void)app.shell.on_window_event(kQuickBar, [&app](const WindowEvent& e) { return quick_bar_event(app, e); });
  return ok();
}

void open_quick_bar(app::App& app) {
  // There is no browser fallback here: with an engine too old, the bar doesn't open.
  if (!webkit_ok(app)) return;
  if (app.shell.has_window(kQuickBar)) {
    reveal_quick_bar(app);
    return;
  }
  // Built on the main thread, where the shell builds windows.
  (void)app.shell.post([&app] {
    if (auto built = build_quick_bar(app); !built) {
      say("Morva Timer couldn't open the quick bar: " + built.error());
      return;
    }
    reveal_quick_bar(app);
  });
}

// Centred across, with its top 22% of the way down. A 640 wide bar on a 1920 by 1040 area at
// 1920,0 goes to x 1920 + 640 = 2560 and y 228.8, rounded to 229. In doubles because a bar wider
// than the area needs a negative offset, which unsigned widths would wrap.
platform::Position quick_bar_place(const platform::Area& work, uint32_t outer_width) {
  const double x = static_cast<double>(work.x) + (static_cast<double>(work.width) - outer_width) * 0.5;
  const double y = static_cast<double>(work.y) + static_cast<double>(work.height) * 0.22;
  return Position{round_to_i32(x), round_to_i32(y)};
}

double quick_bar_height(double requested) {
  // NaN fails every comparison, so the clamp would pass it straight through.
  if (std::isnan(requested)) return kQuickMinHeight;
  return std::clamp(requested, kQuickMinHeight, kQuickMaxHeight);
}

void reveal_quick_bar(app::App& app) {
  std::optional<platform::Monitor> monitor;
  // The bar appears where the user is working: on the main window's monitor if that shows, else on
  // the primary one. With neither known it stays where it was.
  if (app.shell.has_window(kMain) && visible(app, kMain)) {
    if (auto m = app.shell.current_monitor(kMain)) monitor = *m;
  }
  if (!monitor) {
    if (auto m = app.shell.primary_monitor()) monitor = *m;
  }
  auto size = app.shell.outer_size(kQuickBar);
  if (monitor && size) (void)app.shell.set_position(kQuickBar, quick_bar_place(monitor->work, size->width));
  (void)app.shell.show(kQuickBar);
  (void)app.shell.set_focus(kQuickBar);

  // Reading the flag also clears it, so one lost page causes one reload. Without the flag, a bar
  // still on a quick page returns below and keeps what is in it.
  if (!app.timer().quick_page_gone.exchange(false)) {
    auto current = app.shell.current_url(kQuickBar);
    if (current) {
      if (auto u = url::parse(*current); u && rules::quick_page(u->path())) return;
    }
  }
  auto u = quick_url(app);
  Status loaded = u ? app.shell.navigate(kQuickBar, u->href()) : Status(fail(u.error()));
  if (!loaded) say("Morva Timer couldn't load the quick bar: " + loaded.error());
}

void show_quick_bar(app::App& app, std::optional<double> height) {
  if (!app.shell.has_window(kQuickBar)) return;
  // A height only resizes the bar and doesn't show it; no height means reveal it.
  if (height) {
    (void)app.shell.set_size(kQuickBar, platform::LogicalSize{kQuickWidth, quick_bar_height(*height)});
  } else {
    reveal_quick_bar(app);
  }
}

void hide_quick_bar(app::App& app, const std::optional<std::string>& open) {
  if (app.shell.has_window(kQuickBar)) (void)app.shell.hide(kQuickBar);
  if (open) {
    // A path that `safe_next` turns down is ignored, and the bar is hidden as if none were given.
    if (auto path = deeplink::safe_next(*open)) {
      show_main(app, *path);
      return;
    }
  }
  // Hiding the application would take these windows away along with the bar.
  if (visible(app, kMain) || visible(app, app::kPopoverLabel)) return;
  (void)app.shell.hide_application();
}

void toggle_quick_bar(app::App& app) {
  // Existing isn't enough: a dismissed bar is only hidden, and must be shown again.
  if (app.shell.has_window(kQuickBar) && visible(app, kQuickBar)) {
    hide_quick_bar(app, std::nullopt);
  } else {
    open_quick_bar(app);
  }
}

}  // namespace morva::window

namespace morva::app {

void route_link(App& app, std::string_view link) {
  auto u = url::parse(link);
  if (!u) return;
  auto action = deeplink::parse(*u);
  if (!action) return;
  // Set only once the link has proved to be one the program knows; others return above without a
  // trace.
  app.timer().link_arrived.exchange(true);
  if (action->kind == deeplink::LinkAction::Kind::Open) {
    window::show_main(app, action->path);
  } else {
    window::open_quick_bar(app);
  }
}

}  // namespace morva::app
