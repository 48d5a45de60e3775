// The command channel: the 28 commands that the pages call by name, their
// arguments read by fixed rules, and one answer per call.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/target.h"
#include "json/json.h"
#include "result.h"

namespace morva::app {

// What a command answers: a JSON result (null when the body returns
// nothing), or an error text that the page receives unchanged.
using Answer = Result<json::Json>;

// The bodies of the commands. The dispatcher only reads arguments and calls
// these; the application fills them in.
class CommandBodies {
 public:
  virtual ~CommandBodies() = default;
  virtual json::Json snapshot() = 0;
  virtual void sign_in() = 0;
  virtual void cancel_sign_in() = 0;
  virtual void sign_out() = 0;
  virtual Answer start(const Target& target) = 0;
  virtual Answer stop(bool pause) = 0;
  virtual void refresh() = 0;
  virtual Status open_link(const std::string& url) = 0;
  virtual Status open_notices() = 0;
  virtual Status set_autostart(bool on) = 0;
  virtual void set_pinned(bool on) = 0;
  virtual void set_mini(bool on) = 0;
  virtual double resize_window(double height, bool done) = 0;
  virtual void set_notifications(bool on) = 0;
  virtual void hide() = 0;
  virtual void quit() = 0;
  virtual Status install_update() = 0;
  virtual Status show_main(const std::string& path) = 0;
  virtual Result<std::string> set_shortcut(const std::optional<std::string>& accelerator) = 0;
  virtual Status mark_done(const std::string& id, bool done) = 0;
  virtual Status set_todo_time(const std::string& id, const json::Json& time_for) = 0;
  virtual Status add_todo(const std::string& title) = 0;
  virtual Result<std::string> save_note(const std::string& body) = 0;
  virtual Result<std::string> move_ticket(const std::string& id, const std::string& to) = 0;
  virtual Answer search(const std::string& query) = 0;
  virtual void timer_changed() = 0;
  virtual void show_quick_bar(std::optional<double> height) = 0;
  virtual void hide_quick_bar(const std::optional<std::string>& open) = 0;
};

// A call's arguments: a JSON value, or raw bytes (which no command reads).
struct Payload {
  std::optional<json::Json> value;
  static Payload bytes() { return Payload{}; }
  static Payload of(json::Json v) { return Payload{std::move(v)}; }
};

enum class Runs { AtOnce, Task };

struct CommandInfo {
  std::string_view name;
  Runs runs;
};

// The 28 commands in the order of the command lists.
std::span<const CommandInfo> command_table();
const CommandInfo* find_command(std::string_view name);

// Runs commands marked Task; the dispatcher keeps no handle to them.
using Spawn = std::function<void(std::function<void()>)>;
using Respond = std::function<void(Answer)>;

// Handles one call that access control let through. False when no command
// has the name (the shell then refuses it with not_found_text). Commands
// that run at once answer before this returns; the others answer from their
// task.
bool dispatch(std::string_view name, Payload args, CommandBodies& bodies, const Spawn& spawn, Respond respond);

std::string not_found_text(std::string_view name);

}  // namespace morva::app
