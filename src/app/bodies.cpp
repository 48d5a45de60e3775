#include "app/bodies.h"

#include "app/app.h"
#include "app/day.h"
#include "app/popover.h"
#include "app/preferences.h"
#include "app/reading.h"
#include "app/self_update.h"
#include "app/session.h"
#include "app/shortcut.h"
#include "app/signin.h"
#include "app/timer_commands.h"
#include "app/window.h"
#include "deeplink.h"

namespace morva::app {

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

Result<std::string> AppBodies::set_shortcut(const std::optional<std::string>& accelerator, std::stop_token stop) {
  return shortcut::set_shortcut(app_, accelerator, stop);
}

bool AppBodies::shortcut_may_wait() { return shortcut::may_wait_on_user(app_); }

Status AppBodies::show_quick_bar(std::optional<double> height) {
  window::show_quick_bar(app_, height);
  return ok();
}

Status AppBodies::hide_quick_bar(const std::optional<std::string>& open) {
  window::hide_quick_bar(app_, open);
  return ok();
}

Status AppBodies::set_autostart(bool on) { return app::set_autostart(app_, on); }

Status AppBodies::set_pinned(bool on) {
  app::set_pinned(app_, on);
  return ok();
}

Status AppBodies::set_mini(bool on) {
  app::set_mini(app_, on);
  return ok();
}

Status AppBodies::set_notifications(bool on) {
  app::set_notifications(app_, on);
  return ok();
}

Status AppBodies::mark_done(const std::string& id, bool done, std::stop_token stop) {
  return app::mark_done(app_, id, done, stop);
}

Status AppBodies::set_todo_time(const std::string& id, const json::Json& time_for, std::stop_token stop) {
  return app::set_todo_time(app_, id, time_for, stop);
}

Status AppBodies::add_todo(const std::string& title, std::stop_token stop) { return app::add_todo(app_, title, stop); }

Result<std::string> AppBodies::save_note(const std::string& body, std::stop_token stop) {
  return app::save_note(app_, body, stop);
}

Result<std::string> AppBodies::move_ticket(const std::string& id, const std::string& to, std::stop_token stop) {
  return app::move_ticket(app_, id, to, stop);
}

Result<json::Json> AppBodies::search(const std::string& query, std::stop_token stop) {
  return app::search(app_, query, stop);
}

// Answers only when the installation failed: a success restarts the program.
Status AppBodies::install_update() { return updater::install(app_); }

Result<api::Reply> AppBodies::start(const Target& target, std::stop_token stop) {
  return start_timer(app_, target, stop);
}
Result<api::Reply> AppBodies::stop(bool pause, std::stop_token stop) { return stop_timer(app_, pause, stop); }
Status AppBodies::open_link(const std::string& url, std::stop_token) { return app::open_link(app_, url); }
Result<double> AppBodies::resize_window(double height, bool done) { return app::resize_window(app_, height, done); }

}  // namespace morva::app
