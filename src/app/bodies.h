// The commands' bodies over the application.
#pragma once

#include <string_view>

#include "app/commands.h"

namespace morva::app {

class App;

// Implements the command bodies with no state but a reference to the application. The channel
// shares one object among its handler and the tasks it starts, so calls may run on it at the same
// time.
class AppBodies final : public CommandBodies {
 public:
  explicit AppBodies(App& app) : app_(app) {}

  Snapshot snapshot() override;
  Status sign_in(std::stop_token stop) override;
  Status cancel_sign_in() override;
  Status sign_out(std::stop_token stop) override;
  Result<api::Reply> start(const Target& target, std::stop_token stop) override;
  Result<api::Reply> stop(bool pause, std::stop_token stop) override;
  Status refresh(std::stop_token stop) override;
  Status open_link(const std::string& url, std::stop_token stop) override;
  Status open_notices() override;
  Status set_autostart(bool on) override;
  Status set_pinned(bool on) override;
  Status set_mini(bool on) override;
  Result<double> resize_window(double height, bool done) override;
  Status set_notifications(bool on) override;
  Status hide() override;
  Status quit() override;
  Status install_update() override;
  Status show_main(const std::string& path) override;
  // An empty `accelerator` means that the page left the key out or sent null. When the command
  // runs at once, `stop` never fires.
  Result<std::string> set_shortcut(const std::optional<std::string>& accelerator, std::stop_token stop) override;
  // Replaces the base class's fixed false. The dispatcher asks this for each `set_shortcut` call
  // before it reads the arguments, and a true answer moves that call to a task.
  bool shortcut_may_wait() override;
  Status mark_done(const std::string& id, bool done, std::stop_token stop) override;
  Status set_todo_time(const std::string& id, const json::Json& time_for, std::stop_token stop) override;
  Status add_todo(const std::string& title, std::stop_token stop) override;
  Result<std::string> save_note(const std::string& body, std::stop_token stop) override;
  Result<std::string> move_ticket(const std::string& id, const std::string& to, std::stop_token stop) override;
  Result<json::Json> search(const std::string& query, std::stop_token stop) override;
  Status timer_changed() override;
  Status show_quick_bar(std::optional<double> height) override;
  Status hide_quick_bar(const std::optional<std::string>& open) override;

 private:
  // Not owned. The shared pointers in `serve_commands` keep this object alive but not the
  // application, which must therefore outlive it.
  App& app_;
};

}  // namespace morva::app
