/*
 * Runs two loops as tasks of the application: one fetches the timer's state and sleeps for as long
 * as that state allows, the other keeps a steady one-second beat for the desktop side.
 */
#include "app/polling.h"

#include <chrono>

#include "api.h"
#include "app/app.h"
#include "app/reading.h"
#include "app/tray.h"
#include "runtime/notifier.h"

namespace morva::app {

void poll(App& app, std::stop_token stop) {
  Timer& timer = app.timer();
  while (!stop.stop_requested()) {
    if (timer.service_client->server()) read_timer(app, stop);
    const int64_t wait_ms = timer.shared_state.with([&](Shared& shared) {
      return poll_wait_ms(shared.timer_view, shared.current_snapshot.received_at, app.clock.wall_ms());
    });
    if (timer.poll_wake.wait_for(app.clock, std::chrono::milliseconds(wait_ms), stop) == runtime::WaitEnd::Stopped) {
      return;
    }
  }
}

void tick(App& app, std::stop_token stop) {
  constexpr auto kEvery = std::chrono::seconds(1);
  runtime::Instant next = app.clock.now();
  uint64_t ticks = 0;
  while (!stop.stop_requested()) {
    paint_tray(app);
    if (ticks % 2 == 1 && app.hooks.keep_in_reach) app.hooks.keep_in_reach(app);
    ++ticks;
    // Adding to the previous deadline, not to the current time, keeps a slow repaint from shifting
    // later ticks; after a 3 s delay the overdue ticks run without sleeping.
    next += kEvery;
    if (app.clock.now() < next && !runtime::sleep_for(app.clock, next - app.clock.now(), stop)) return;
  }
}

void start_loops(App& app) {
  app.tasks.spawn([&app](std::stop_token stop) { poll(app, stop); });
  app.tasks.spawn([&app](std::stop_token stop) { tick(app, stop); });
}

}  // namespace morva::app
