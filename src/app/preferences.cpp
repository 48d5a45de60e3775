/*
 * Changes user preferences and carries each change to the file, the popover and the published
 * snapshot. The pinned, mini and notification switches share one path through `keep`, which
 * publishes last, when the window has already been handled. Open at login goes another way: the
 * system's login item holds that state, so it is changed first and then asked.
 */
#include "app/preferences.h"

#include <cstdio>
#include <functional>

#include "app/app.h"
#include "app/popover.h"
#include "app/prefs.h"
#include "settings.h"

namespace morva::app {

namespace {

// Stores one preference, saves, and publishes the snapshot's mirror of it.
void keep(App& app, const std::function<void(settings::Settings&)>& store,
          const std::function<void(Snapshot&)>& mirror, const std::function<void()>& window_steps = {}) {
  app.timer().prefs.with(store);
  save_settings(app);
  if (window_steps) window_steps();
  update(app, [&](Shared& shared) { mirror(shared.current_snapshot); });
}

// What the facility says now; `fallback` when it cannot say.
bool enabled_or(platform::LoginItem& item, bool fallback) {
  auto answer = item.is_enabled();
  return answer ? *answer : fallback;
}

void publish_autostart(App& app, bool on) {
  update(app, [&](Shared& shared) { shared.current_snapshot.autostart = on; });
}

}  // namespace

Status set_autostart(App& app, bool on) {
  if (!app.login_item) return fail("Open at login isn't available on this desktop.");
  platform::LoginItem& item = *app.login_item;
  // A refusal returns before anything is published, so the snapshot keeps its earlier value.
  if (auto done = on ? item.enable() : item.disable(); !done) return done;
  publish_autostart(app, enabled_or(item, on));
  return ok();
}

void set_pinned(App& app, bool on) {
  keep(
      app, [&](settings::Settings& s) { s.pinned = on; }, [&](Snapshot& s) { s.pinned = on; },
      [&] {
        if (!app.shell.has_window(kPopoverLabel)) return;
        (void)app.shell.set_always_on_top(kPopoverLabel, on);
        (void)app.shell.set_visible_on_all_workspaces(kPopoverLabel, on);
      });
}

void set_mini(App& app, bool on) {
  keep(
      app, [&](settings::Settings& s) { s.mini = on; }, [&](Snapshot& s) { s.mini = on; },
      [&] {
        // This return leaves only the window step; `keep` still publishes the change.
        if (!app.shell.has_window(kPopoverLabel)) return;
        // Folding does not store the 48, so the full height survives in the preferences: a stored
        // 620 that fits the screen comes back as 620.
        const double full = height_of(app);
        resize_on_screen(app, on ? kMiniHeight : full);
      });
}

void set_notifications(App& app, bool on) {
  keep(
      app, [&](settings::Settings& s) { s.notifications = on; }, [&](Snapshot& s) { s.notifications = on; });
}

void rewrite_autostart(App& app) {
  if (!app.login_item) return;
  Timer& timer = app.timer();
  if (timer.prefs.with([](settings::Settings& s) { return s.autostart_args.has_value(); })) return;
  // A facility that cannot answer counts as off here, so nothing is registered on a guess.
  if (enabled_or(*app.login_item, false)) {
    // One replacing registration: taking the item away first and failing to
    // put it back would leave the user without Open at login.
    if (auto st = app.login_item->enable(); !st) {
      std::fprintf(stderr, "Morva Timer couldn't keep Open at login: %s\n", st.error().c_str());
      // Returning before the mark is set leaves the rewrite to be tried again at the next start.
      return;
    }
    publish_autostart(app, enabled_or(*app.login_item, true));
  }
  timer.prefs.with([](settings::Settings& s) { s.autostart_args = true; });
  save_settings(app);
}

}  // namespace morva::app
