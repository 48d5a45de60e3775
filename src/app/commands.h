// The command channel: the 28 commands that the pages call by name, their
// arguments read by fixed rules, and one answer per call.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "api.h"
#include "app/state.h"
#include "app/target.h"
#include "json/json.h"
#include "result.h"
#include "runtime/task.h"

namespace morva::app {

// What a command answers: the JSON text of its result ("null" when the body
// returns nothing), or an error text that the page receives unchanged.
// Records bring their own JSON form, which keeps their fields in order; loose
// values are written by the JSON map, keys sorted.
using Answer = Result<std::string>;

// The bodies of the commands. The dispatcher only reads arguments and calls
// these; the application fills them in. Every body may fail with a text for
// the page. Bodies of commands that run as tasks get the task's stop token,
// which cancels their waits and transfers when the program ends.
class CommandBodies {
 public:
  virtual ~CommandBodies() = default;
  virtual Snapshot snapshot() = 0;
  virtual Status sign_in(std::stop_token stop) = 0;
  virtual Status cancel_sign_in() = 0;
  virtual Status sign_out(std::stop_token stop) = 0;
  virtual Result<api::Reply> start(const Target& target, std::stop_token stop) = 0;
  virtual Result<api::Reply> stop(bool pause, std::stop_token stop) = 0;
  virtual Status refresh(std::stop_token stop) = 0;
  virtual Status open_link(const std::string& url, std::stop_token stop) = 0;
  virtual Status open_notices() = 0;
  virtual Status set_autostart(bool on) = 0;
  virtual Status set_pinned(bool on) = 0;
  virtual Status set_mini(bool on) = 0;
  virtual Result<double> resize_window(double height, bool done) = 0;
  virtual Status set_notifications(bool on) = 0;
  virtual Status hide() = 0;
  virtual Status quit() = 0;
  virtual Status install_update() = 0;
  virtual Status show_main(const std::string& path) = 0;
  virtual Result<std::string> set_shortcut(const std::optional<std::string>& accelerator, std::stop_token stop) = 0;
  // Whether registering a shortcut may wait on the user.
  virtual bool shortcut_may_wait() { return false; }
  virtual Status mark_done(const std::string& id, bool done, std::stop_token stop) = 0;
  virtual Status set_todo_time(const std::string& id, const json::Json& time_for, std::stop_token stop) = 0;
  virtual Status add_todo(const std::string& title, std::stop_token stop) = 0;
  virtual Result<std::string> save_note(const std::string& body, std::stop_token stop) = 0;
  virtual Result<std::string> move_ticket(const std::string& id, const std::string& to, std::stop_token stop) = 0;
  // The service's answer body, as it sent it.
  virtual Result<json::Json> search(const std::string& query, std::stop_token stop) = 0;
  virtual Status timer_changed() = 0;
  virtual Status show_quick_bar(std::optional<double> height) = 0;
  virtual Status hide_quick_bar(const std::optional<std::string>& open) = 0;
};

// A call's arguments: a JSON value, raw bytes (which no command reads), or
// text that could not be read (which fails the first argument read, so that
// a command never runs as if a key it was given were missing).
struct Payload {
  std::optional<json::Json> value;
  std::optional<std::string> unreadable;  // why the text could not be read
  static Payload bytes() { return Payload{}; }
  static Payload of(json::Json v) { return Payload{std::move(v), std::nullopt}; }
  static Payload refused(std::string why) { return Payload{std::nullopt, std::move(why)}; }
};

// AtOnceUnlessWaiting: at once, but as a task where the shortcut registry
// may wait on the user (CommandBodies::shortcut_may_wait).
enum class Runs { AtOnce, Task, AtOnceUnlessWaiting };

struct CommandInfo {
  std::string_view name;
  Runs runs;
};

// The 28 commands in the order of the command lists.
std::span<const CommandInfo> command_table();
const CommandInfo* find_command(std::string_view name);

// Runs commands marked Task; the dispatcher keeps no handle to them.
using Spawn = std::function<void(runtime::TaskBody)>;
using Respond = std::function<void(Answer)>;

// Handles one call that access control let through. False when no command
// has the name (the channel then refuses it with not_found_text). Commands
// that run at once answer before this returns; the others answer from their
// task.
bool dispatch(std::string_view name, Payload args, CommandBodies& bodies, const Spawn& spawn, Respond respond);

std::string not_found_text(std::string_view name);

}  // namespace morva::app
