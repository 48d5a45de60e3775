// Command bodies that record each call with its arguments and answer what
// the test set.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/commands.h"

namespace morva::testing {

// Overrides other than shortcut_may_wait record one line of text for the call and then return a
// preset member, so a test sets the answers, runs the commands and compares calls() with what it
// expects. The comma in their return statements fixes the order: record() has finished and let go
// of the lock before the answer is copied. The mutex guards the list of calls alone; the answers
// are plain fields, so set them before another thread calls in.
class RecordingBodies : public app::CommandBodies {
 public:
  // Copied under the lock, so a test can read the list while another thread still records.
  std::vector<std::string> calls() const {
    std::lock_guard g(m_);
    return calls_;
  }

  // What the bodies with an outcome answer.
  Status status = ok();
  // Shared by set_shortcut, save_note and move_ticket.
  Result<std::string> text = std::string("done");
  // What shortcut_may_wait answers.
  bool shortcut_waits = false;
  // Shared by start and stop.
  Result<api::Reply> reply = api::Reply{200, nullptr};
  Result<json::Json> found = json::Json{{"results", json::Json::array()}};
  Result<double> height = 0.0;
  app::Snapshot snapshot_value;

  app::Snapshot snapshot() override { return record("snapshot()"), snapshot_value; }
  Status sign_in(std::stop_token) override { return record("sign_in()"), status; }
  Status cancel_sign_in() override { return record("cancel_sign_in()"), status; }
  Status sign_out(std::stop_token) override { return record("sign_out()"), status; }
  // A target without a body is recorded as start(none), one with a body as its JSON text.
  Result<api::Reply> start(const app::Target& t, std::stop_token) override {
    auto body = t.body();
    return record("start(" + (body ? body->dump() : std::string("none")) + ")"), reply;
  }
  Result<api::Reply> stop(bool pause, std::stop_token) override { return record("stop(" + b(pause) + ")"), reply; }
  Status refresh(std::stop_token) override { return record("refresh()"), status; }
  Status open_link(const std::string& url, std::stop_token) override { return record("open_link(" + url + ")"), status; }
  Status open_notices() override { return record("open_notices()"), status; }
  Status set_autostart(bool on) override { return record("set_autostart(" + b(on) + ")"), status; }
  Status set_pinned(bool on) override { return record("set_pinned(" + b(on) + ")"), status; }
  Status set_mini(bool on) override { return record("set_mini(" + b(on) + ")"), status; }
  // The height is written as JSON writes numbers: 120.5 with done set gives
  // resize_window(120.5,true).
  Result<double> resize_window(double h, bool done) override {
    return record("resize_window(" + json::Json(h).dump() + "," + b(done) + ")"), height;
  }
  Status set_notifications(bool on) override { return record("set_notifications(" + b(on) + ")"), status; }
  Status hide() override { return record("hide()"), status; }
  Status quit() override { return record("quit()"), status; }
  Status install_update() override { return record("install_update()"), status; }
  Status show_main(const std::string& path) override { return record("show_main(" + path + ")"), status; }
  Result<std::string> set_shortcut(const std::optional<std::string>& a, std::stop_token) override {
    return record("set_shortcut(" + a.value_or("none") + ")"), text;
  }
  // Leaves no line in calls(), so a test's expected list need not allow for the question.
  bool shortcut_may_wait() override { return shortcut_waits; }
  Status mark_done(const std::string& id, bool done, std::stop_token) override {
    return record("mark_done(" + id + "," + b(done) + ")"), status;
  }
  // The time is dumped as JSON, which keeps a string and null apart: the one shows its quotes, the
  // other reads null.
  Status set_todo_time(const std::string& id, const json::Json& t, std::stop_token) override {
    return record("set_todo_time(" + id + "," + t.dump() + ")"), status;
  }
  Status add_todo(const std::string& title, std::stop_token) override { return record("add_todo(" + title + ")"), status; }
  Result<std::string> save_note(const std::string& body, std::stop_token) override {
    return record("save_note(" + body + ")"), text;
  }
  Result<std::string> move_ticket(const std::string& id, const std::string& to, std::stop_token) override {
    return record("move_ticket(" + id + "," + to + ")"), text;
  }
  Result<json::Json> search(const std::string& q, std::stop_token) override { return record("search(" + q + ")"), found; }
  Status timer_changed() override { return record("timer_changed()"), status; }
  // Without a height the line is show_quick_bar(none).
  Status show_quick_bar(std::optional<double> h) override {
    return record("show_quick_bar(" + (h ? json::Json(*h).dump() : std::string("none")) + ")"), status;
  }
  Status hide_quick_bar(const std::optional<std::string>& open) override {
    return record("hide_quick_bar(" + open.value_or("none") + ")"), status;
  }

 private:
  static std::string b(bool v) { return v ? "true" : "false"; }
  // Locks for itself, so the overrides call it without holding the mutex.
  void record(std::string call) {
    std::lock_guard g(m_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex m_;
  std::vector<std::string> calls_;
};

}  // namespace morva::testing
