/*
 * Places, sizes, shows and hides one window through the shell and keeps the stored preferences in
 * step with it. Heights are stored in logical pixels and positions in physical ones, so the scale
 * factor comes in wherever the two meet. Two shared instants tell movements apart: `placed_at`
 * marks the program's own placing, so the move reports that follow are not stored as the user's
 * choice, and `moved_at` marks the user's, so the periodic correction does not pull against a
 * drag. `placed_at` has to be stamped before the window's position is set.
 */
#include "app/popover.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/app.h"
#include "app/prefs.h"
#include "app/tray.h"
#include "runtime/saturate.h"
#include "settings.h"

namespace morva::app {

namespace {

using std::chrono::milliseconds;

// Whether `at` holds an instant less than `window` ago.
bool within(App& app, Guarded<MaybeInstant>& at, runtime::Duration window) {
  const MaybeInstant instant = at.get();
  return instant && app.clock.now() - *instant < window;
}

void stamp(App& app, Guarded<MaybeInstant>& at) { at.set(app.clock.now()); }

double scale_of(App& app) {
  auto s = app.shell.scale_factor(kPopoverLabel);
  return s.ok() && std::isfinite(*s) && *s > 0 ? *s : 1.0;
}

std::optional<platform::Monitor> monitor_or_none(Result<std::optional<platform::Monitor>> r) {
  return r.ok() ? *r : std::nullopt;
}

// The monitor the popover is on, else the primary one.
std::optional<platform::Monitor> popover_monitor(App& app) {
  if (auto m = monitor_or_none(app.shell.current_monitor(kPopoverLabel))) return m;
  return monitor_or_none(app.shell.primary_monitor());
}

bool is_mini(App& app) {
  return app.timer().prefs.with([](settings::Settings& s) { return s.mini_or_default(); });
}

// The anchor in physical pixels: x, y, width, height.
struct Anchor {
  double x, y, w, h;
};

// Position and size carry separate logical flags, so each gets its own factor: at scale 2 a
// logical x of 100 becomes 200, while a size already in physical pixels stays as it is.
Anchor physical(const platform::Rect& r, double s) {
  const double ps = r.position_logical ? s : 1.0;
  const double ss = r.size_logical ? s : 1.0;
  return Anchor{r.x * ps, r.y * ps, r.width * ss, r.height * ss};
}

// Where the popover goes without a saved place or an anchor.
enum class Fallback { TopRightOfItsMonitor, TopCentreOfPrimary };

// Without a saved place: under (or above) the anchor, else in the top
// right corner of the work area, kept inside the monitor with a margin.
void place_by_anchor(App& app, std::optional<platform::Rect> given, Fallback fallback) {
  const double s = scale_of(app);
  std::optional<platform::Rect> rect = given;
  if (!rect && fallback == Fallback::TopRightOfItsMonitor) {
    auto r = app.shell.tray_rect(kTrayId);
    if (r.ok()) rect = *r;
  }
  std::optional<Anchor> anchor;
  if (rect) anchor = physical(*rect, s);

  // The default size serves only until the shell reports a real one; at scale 2 it is 680 by 1120
  // physical pixels.
  double W = kPopoverWidth * s, H = kDefaultHeight * s;
  if (auto size = app.shell.outer_size(kPopoverLabel); size.ok() && size->width > 0 && size->height > 0) {
    W = size->width;
    H = size->height;
  }
  const double m = 6 * s;

  std::optional<platform::Monitor> monitor;
  if (anchor) monitor = monitor_or_none(app.shell.monitor_at(anchor->x, anchor->y));
  if (!monitor && fallback == Fallback::TopCentreOfPrimary) monitor = monitor_or_none(app.shell.primary_monitor());
  if (!monitor) monitor = popover_monitor(app);
  if (!monitor) return;
  const double wx = monitor->work.x, wy = monitor->work.y;
  const double ww = monitor->work.width, wh = monitor->work.height;

  double x, y;
  if (anchor) {
    x = anchor->x + anchor->w / 2 - W / 2;
    // An anchor above the middle of the work area gets the popover below it, any other gets it
    // above. With a work area from y 25, 875 high, the middle is 462.5, so an anchor at y 0, 24
    // high, gives y 30 at scale 1.
    y = wy + wh / 2 > anchor->y ? anchor->y + anchor->h + m : anchor->y - H - m;
  } else if (fallback == Fallback::TopCentreOfPrimary) {
    x = wx + ww / 2 - W / 2;
    y = wy + m;
  } else {
    x = wx + ww - W - m;
    y = wy + m;
  }
  // The inner maximum makes the left margin win when the window is wider than the work area. On a
  // 1440-wide area starting at 0, with W 340 and m 6, an x of 1200 is pulled back to 1094.
  x = std::min(std::max(wx + ww - W - m, wx + m), std::max(wx + m, x));
  // Vertically the limits carry no margin, and a window taller than the work area starts at its
  // top edge.
  y = std::min(std::max(wy + wh - H, wy), std::max(wy, y));
  (void)app.shell.set_position(kPopoverLabel, platform::Position{runtime::round_i32(x), runtime::round_i32(y)});
}

}  // namespace

double fit_height(std::optional<double> height, std::optional<double> tallest) {
  double h = height && std::isfinite(*height) ? std::max(*height, kLeastHeight) : kDefaultHeight;
  // The cap also applies to the default: with no stored height and a work area of 500, the result
  // is 500, not 560.
  if (tallest && std::isfinite(*tallest)) h = std::min(h, std::max(*tallest, kLeastHeight));
  return std::round(h);
}

platform::PhysicalSize outer_size(App& app) {
  if (auto size = app.shell.outer_size(kPopoverLabel); size.ok() && size->width > 0 && size->height > 0) return *size;
  const double s = scale_of(app);
  return platform::PhysicalSize{runtime::round_u32(kPopoverWidth * s), runtime::round_u32(kDefaultHeight * s)};
}

std::vector<screen::Screen> screens(App& app) {
  auto monitors = app.shell.monitors();
  return monitors.ok() ? screen::of_monitors(*monitors) : std::vector<screen::Screen>{};
}

double logical_work_height(const platform::Monitor& monitor) {
  const double scale = std::isfinite(monitor.scale) && monitor.scale > 0 ? monitor.scale : 1.0;
  return monitor.work.height / scale;
}

std::optional<double> tallest(App& app) {
  auto monitor = popover_monitor(app);
  if (!monitor) return std::nullopt;
  return logical_work_height(*monitor);
}

double height_of(App& app) {
  // The height is copied out first, so the shell is asked for the monitor after the preferences
  // are released.
  const auto stored = app.timer().prefs.with([](settings::Settings& s) { return s.height; });
  return fit_height(stored, tallest(app));
}

namespace {

void show_popover(App& app, std::optional<platform::Rect> anchor, Fallback fallback) {
  if (!app.shell.has_window(kPopoverLabel)) return;
  Timer& timer = app.timer();
  bool mini = false;
  std::optional<settings::Point> saved;
  timer.prefs.with([&](settings::Settings& s) {
    mini = s.mini_or_default();
    // `window_at` wins in both modes; `floating_at` counts only in mini mode.
    saved = s.window_at ? s.window_at : (mini ? s.floating_at : std::nullopt);
  });
  if (!mini) (void)app.shell.set_size(kPopoverLabel, platform::LogicalSize{kPopoverWidth, height_of(app)});
  stamp(app, timer.placed_at);

  std::optional<platform::Position> fitted;
  if (saved) {
    // The size is read after the new height has been set, so the fit works with the window as it
    // is about to appear. When no place comes back, the anchor decides instead.
    const platform::PhysicalSize size = outer_size(app);
    fitted = screen::fit(saved->x, saved->y, size.width, size.height, screens(app));
  }
  if (fitted) {
    (void)app.shell.set_position(kPopoverLabel, *fitted);
  } else {
    place_by_anchor(app, anchor, fallback);
  }
  (void)app.shell.show(kPopoverLabel);
  (void)app.shell.set_focus(kPopoverLabel);
  popover_shown(app, true);
  timer.poll_wake.notify();
}

}  // namespace

void show_popover(App& app, std::optional<platform::Rect> anchor) {
  show_popover(app, anchor, Fallback::TopRightOfItsMonitor);
}

void show_popover_without_item(App& app) { show_popover(app, std::nullopt, Fallback::TopCentreOfPrimary); }

void hide_popover(App& app) {
  if (app.shell.has_window(kPopoverLabel)) (void)app.shell.hide(kPopoverLabel);
  // Recorded even without a window, so the stored state does not go on saying the popover is
  // shown.
  popover_shown(app, false);
}

void toggle_popover(App& app, platform::Rect item) {
  if (!app.shell.has_window(kPopoverLabel)) return;
  auto visible = app.shell.is_visible(kPopoverLabel);
  if (!visible.ok() || !*visible) return show_popover(app, item);
  // A popover that lost the focus 200 ms ago is hidden by this click; one that lost it 400 ms ago
  // and is still visible is focused instead.
  const bool just_blurred = within(app, app.timer().blurred_at, milliseconds(300));
  auto focused = app.shell.is_focused(kPopoverLabel);
  if ((focused.ok() && *focused) || just_blurred) return hide_popover(app);
  (void)app.shell.set_focus(kPopoverLabel);
}

void popover_shown(App& app, bool shown) {
  const bool changed = app.timer().prefs.with([&](settings::Settings& s) {
    const bool different = s.shown != shown;
    s.shown = shown;
    return different;
  });
  // The save comes after `with` has returned because `save_settings` takes the preferences itself,
  // and the plain mutex cannot be locked twice by one thread.
  if (changed) save_settings(app);
}

void popover_moved(App& app, int32_t x, int32_t y) {
  Timer& timer = app.timer();
  if (within(app, timer.placed_at, milliseconds(500))) return;
  stamp(app, timer.moved_at);
  timer.prefs.with([&](settings::Settings& s) { s.window_at = settings::Point{x, y}; });
  save_soon(app);
}

void keep_in_reach(App& app) {
  Timer& timer = app.timer();
  if (within(app, timer.moved_at, std::chrono::seconds(1))) return;
  if (!app.shell.has_window(kPopoverLabel)) return;
  auto visible = app.shell.is_visible(kPopoverLabel);
  if (!visible.ok() || !*visible) return;
  auto at = app.shell.outer_position(kPopoverLabel);
  if (!at.ok()) return;
  const platform::PhysicalSize size = outer_size(app);
  auto fitted = screen::fit(at->x, at->y, size.width, size.height, screens(app));
  // Leaving early when the place is already right matters: stamping `placed_at` on every check
  // would make `popover_moved` ignore the user's moves for the next 500 ms each time.
  if (!fitted || *fitted == *at) return;
  stamp(app, timer.placed_at);
  (void)app.shell.set_position(kPopoverLabel, *fitted);
}

double resize_window(App& app, double height, bool done) {
  if (!app.shell.has_window(kPopoverLabel)) return height;
  if (is_mini(app)) return kMiniHeight;
  const double h = fit_height(height, tallest(app));
  Timer& timer = app.timer();
  // Counts as the user's action, which holds `keep_in_reach` off for a second while the resize
  // goes on. Only the final call, with `done`, stores the height and corrects the position.
  stamp(app, timer.moved_at);
  if (done) {
    timer.prefs.with([&](settings::Settings& s) { s.height = h; });
    save_settings(app);
    resize_on_screen(app, h);
  } else {
    (void)app.shell.set_size(kPopoverLabel, platform::LogicalSize{kPopoverWidth, h});
  }
  return h;
}

void resize_on_screen(App& app, double height) {
  stamp(app, app.timer().placed_at);
  (void)app.shell.set_size(kPopoverLabel, platform::LogicalSize{kPopoverWidth, height});
  const double s = scale_of(app);
  auto at = app.shell.outer_position(kPopoverLabel);
  if (!at.ok()) return;
  // The fit uses the requested size, not one read back from the shell: a height of 600 at scale 2
  // is fitted as 680 by 1200.
  auto fitted = screen::fit(at->x, at->y, runtime::round_u32(kPopoverWidth * s), runtime::round_u32(height * s),
                            screens(app));
  if (fitted) (void)app.shell.set_position(kPopoverLabel, *fitted);
}

}  // namespace morva::app
