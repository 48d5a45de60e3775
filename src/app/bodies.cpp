#include "app/bodies.h"

#include "app/app.h"
#include "app/popover.h"
#include "app/reading.h"
#include "app/session.h"
#include "app/signin.h"
#include "app/timer_commands.h"
#include "deeplink.h"
#include "shortcut.h"
#include "window.h"

namespace morva::app {

namespace {

Error not_yet() { return fail(std::string(kNotYet)); }

}  // namespace

Snapshot AppBodies::snapshot() { return app::snapshot(app_); }

Status AppBodies::hide() {
  hide_popover(app_);
  return ok();
}

// Nothing is saved on the way out: the preferences are saved whenever they
// change.
Status AppBodies::quit() {
  app_.shell.exit(0);
  return ok();
}

// Ends the polling task's wait now; a wake given during a reading is kept
// for the next wait, once however many calls came.
Status AppBodies::timer_changed() {
  app_.timer().poll_wake.notify();
  return ok();
}

// Answers once the reading has been taken, whatever its outcome: the page
// sees that outcome in the snapshot.
Status AppBodies::refresh(std::stop_token stop) {
  read_timer(app_, stop);
  return ok();
}

// Answers when the sign-in has ended, whatever its outcome; the page sees
// that outcome in the snapshot.
Status AppBodies::sign_in(std::stop_token stop) {
  app::sign_in(app_, stop);
  return ok();
}

Status AppBodies::cancel_sign_in() {
  app::cancel_sign_in(app_);
  return ok();
}

Status AppBodies::sign_out(std::stop_token stop) {
  sign_out_now(app_, stop);
  return ok();
}

Status AppBodies::open_notices() { return window::open_notices(app_); }

// Only a path on the service opens; anything else is refused before a
// window is touched.
Status AppBodies::show_main(const std::string& path) {
  auto safe = deeplink::safe_next(path);
  if (!safe) return fail("That page isn't Morva's.");
  window::show_main(app_, *safe);
  return ok();
}

Result<std::string> AppBodies::set_shortcut(const std::optional<std::string>& accelerator) {
  return shortcut::set_shortcut(app_, accelerator);
}

Status AppBodies::show_quick_bar(std::optional<double> height) {
  window::show_quick_bar(app_, height);
  return ok();
}

Status AppBodies::hide_quick_bar(const std::optional<std::string>& open) {
  window::hide_quick_bar(app_, open);
  return ok();
}

Result<api::Reply> AppBodies::start(const Target& target, std::stop_token stop) {
  return start_timer(app_, target, stop);
}
Result<api::Reply> AppBodies::stop(bool pause, std::stop_token stop) { return stop_timer(app_, pause, stop); }
Status AppBodies::open_link(const std::string& url, std::stop_token) { return app::open_link(app_, url); }
Result<double> AppBodies::resize_window(double height, bool done) { return app::resize_window(app_, height, done); }

// The bodies below belong to work still to come.

Status AppBodies::set_autostart(bool) { return not_yet(); }
Status AppBodies::set_pinned(bool) { return not_yet(); }
Status AppBodies::set_mini(bool) { return not_yet(); }
Status AppBodies::set_notifications(bool) { return not_yet(); }
Status AppBodies::install_update() { return not_yet(); }
Status AppBodies::mark_done(const std::string&, bool, std::stop_token) { return not_yet(); }
Status AppBodies::set_todo_time(const std::string&, const json::Json&, std::stop_token) { return not_yet(); }
Status AppBodies::add_todo(const std::string&, std::stop_token) { return not_yet(); }
Result<std::string> AppBodies::save_note(const std::string&, std::stop_token) { return not_yet(); }
Result<std::string> AppBodies::move_ticket(const std::string&, const std::string&, std::stop_token) { return not_yet(); }
Result<json::Json> AppBodies::search(const std::string&, std::stop_token) { return not_yet(); }

}  // namespace morva::app
