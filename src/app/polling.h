// The two endless tasks: reading the timer on its schedule, and moving the
// status-bar item every second.
#pragma once

#include <stop_token>

namespace morva::app {

class App;

// Reads the timer while signed in, then waits until two seconds after the
// view's day ends (at most 30 s) or until `poll_wake` is notified.
void poll(App& app, std::stop_token stop);
// Every second: repaints the status-bar item; every second tick also brings
// a visible popover back onto its screen. Missed ticks come at once.
void tick(App& app, std::stop_token stop);
// Starts both as tasks of the application.
void start_loops(App& app);

}  // namespace morva::app
