// Command bodies that record each call with its arguments and answer what
// the test set.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/commands.h"

namespace morva::testing {

class RecordingBodies : public app::CommandBodies {
 public:
  std::vector<std::string> calls() const {
    std::lock_guard g(m_);
    return calls_;
  }

  // What the bodies with an outcome answer.
  Status status = ok();
  Result<std::string> text = std::string("done");
  app::Answer answer = json::Json{{"status", 200}, {"body", nullptr}};
  double height = 0;
  json::Json snapshot_value = json::Json{{"phase", "signedOut"}};

  json::Json snapshot() override { return record("snapshot()"), snapshot_value; }
  void sign_in() override { record("sign_in()"); }
  void cancel_sign_in() override { record("cancel_sign_in()"); }
  void sign_out() override { record("sign_out()"); }
  app::Answer start(const app::Target& t) override {
    auto body = t.body();
    record("start(" + (body ? body->dump() : std::string("none")) + ")");
    return answer;
  }
  app::Answer stop(bool pause) override { return record("stop(" + b(pause) + ")"), answer; }
  void refresh() override { record("refresh()"); }
  Status open_link(const std::string& url) override { return record("open_link(" + url + ")"), status; }
  Status open_notices() override { return record("open_notices()"), status; }
  Status set_autostart(bool on) override { return record("set_autostart(" + b(on) + ")"), status; }
  void set_pinned(bool on) override { record("set_pinned(" + b(on) + ")"); }
  void set_mini(bool on) override { record("set_mini(" + b(on) + ")"); }
  double resize_window(double h, bool done) override {
    record("resize_window(" + json::Json(h).dump() + "," + b(done) + ")");
    return height;
  }
  void set_notifications(bool on) override { record("set_notifications(" + b(on) + ")"); }
  void hide() override { record("hide()"); }
  void quit() override { record("quit()"); }
  Status install_update() override { return record("install_update()"), status; }
  Status show_main(const std::string& path) override { return record("show_main(" + path + ")"), status; }
  Result<std::string> set_shortcut(const std::optional<std::string>& a) override {
    return record("set_shortcut(" + a.value_or("none") + ")"), text;
  }
  Status mark_done(const std::string& id, bool done) override { return record("mark_done(" + id + "," + b(done) + ")"), status; }
  Status set_todo_time(const std::string& id, const json::Json& t) override {
    return record("set_todo_time(" + id + "," + t.dump() + ")"), status;
  }
  Status add_todo(const std::string& title) override { return record("add_todo(" + title + ")"), status; }
  Result<std::string> save_note(const std::string& body) override { return record("save_note(" + body + ")"), text; }
  Result<std::string> move_ticket(const std::string& id, const std::string& to) override {
    return record("move_ticket(" + id + "," + to + ")"), text;
  }
  app::Answer search(const std::string& q) override { return record("search(" + q + ")"), answer; }
  void timer_changed() override { record("timer_changed()"); }
  void show_quick_bar(std::optional<double> h) override {
    record("show_quick_bar(" + (h ? json::Json(*h).dump() : std::string("none")) + ")");
  }
  void hide_quick_bar(const std::optional<std::string>& open) override { record("hide_quick_bar(" + open.value_or("none") + ")"); }

 private:
  static std::string b(bool v) { return v ? "true" : "false"; }
  void record(std::string call) {
    std::lock_guard g(m_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex m_;
  std::vector<std::string> calls_;
};

}  // namespace morva::testing
