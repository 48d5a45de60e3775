/*
 * Finds a command by name in a fixed table, reads its arguments out of the call's JSON, runs the
 * matching body and turns the outcome into JSON text or an error text. `dispatch` packs the found
 * row, the payload and the responder into one closure, which then runs on the calling thread or is
 * passed to `spawn`. Inside it, the row's handler pulls typed values from `Args` and returns at
 * the first one that fails, before the body is called. `from` and the `text_of` overloads write
 * the result. The tables are constant, so calls share no changing state here.
 */
#include "app/commands.h"

#include <array>

#include "json/fields.h"

namespace morva::app {

namespace {

using json::Json;

// Reads one call's arguments by key; every failure is already the text the
// page receives.
class Args {
 public:
  // Keeps a view and a reference, not copies, so an `Args` must not outlive the payload or the
  // command's name. `dispatch` builds one as a temporary for a single handler call.
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  Result<bool> flag(std::string_view key) const { return required<bool>(key, [](const Json& v, bool& out) { return json::read_bool(v, out); }); }
  Result<double> number(std::string_view key) const { return required<double>(key, [](const Json& v, double& out) { return json::read_number(v, out); }); }
  Result<std::string> text(std::string_view key) const {
    return required<std::string>(key, [](const Json& v, std::string& out) { return json::read_string(v, out); });
  }
  // Takes JSON null as a value, because `required` refuses only a missing key. So `timeFor: null`
  // reaches the body of `set_todo_time`, while leaving the key out is an error.
  Result<Json> any(std::string_view key) const {
    return required<Json>(key, [](const Json& v, Json& out) {
      out = v;
      return ok();
    });
  }
  // The reason given by `read_target` is wrapped by `required`, so the page also sees the key and
  // the command.
  Result<Target> target(std::string_view key) const {
    return required<Target>(key, [](const Json& v, Target& out) -> Status {
      auto t = read_target(v);
      if (!t) return std::move(t).take_error();
      out = std::move(t).value();
      return ok();
    });
  }
  // A missing key and null both give an empty optional, but a value of the wrong type still fails
  // the call.
  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    return optional<std::string>(key, [](const Json& v, std::string& out) { return json::read_string(v, out); });
  }
  Result<std::optional<double>> optional_number(std::string_view key) const {
    return optional<double>(key, [](const Json& v, double& out) { return json::read_number(v, out); });
  }

 private:
  // For `set_pinned` called with an empty object the whole text reads: invalid args `on` for
  // command `set_pinned`: command set_pinned missing required key on.
  Error invalid(std::string_view key, const std::string& reason) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason);
  }

  // The value under `key`; none when missing. A bytes payload has no keys,
  // and unreadable text fails every key.
  Result<const Json*> lookup(std::string_view key) const {
    // Must come before the test of `value`: a refused payload has no value either, and would
    // otherwise be reported as a bytes payload.
    if (payload_.unreadable) return invalid(key, *payload_.unreadable);
    if (!payload_.value) {
      return invalid(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                              " but the IPC call used a bytes payload");
    }
    const Json& args = *payload_.value;
    // JSON that is not an object, such as an array or a number, counts as having no keys: required
    // arguments are then missing and optional ones empty.
    if (!args.is_object()) return static_cast<const Json*>(nullptr);
    auto it = args.find(key);
    // Points into the payload's own JSON, so it is valid only as long as the payload is.
    return it == args.end() ? nullptr : &*it;
  }

  // Three outcomes of `lookup` are kept apart: a failure is passed on unchanged since it already
  // has its full text, a null pointer means a missing key, and anything else goes to `read`. `T`
  // must be default constructible, as `read` fills in an existing value.
  template <class T, class Read>
  Result<T> required(std::string_view key, Read read) const {
    auto found = lookup(key);
    if (!found) return std::move(found).take_error();
    if (*found == nullptr) return invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    T out{};
    if (auto st = read(**found, out); !st) return invalid(key, st.error());
    return out;
  }

  template <class T, class Read>
  Result<std::optional<T>> optional(std::string_view key, Read read) const {
    auto found = lookup(key);
    if (!found) return std::move(found).take_error();
    // The pointer is tested first, since a missing key has no value to ask for null.
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    T out{};
    if (auto st = read(**found, out); !st) return invalid(key, st.error());
    return std::optional<T>(std::move(out));
  }

  std::string_view command_;
  const Payload& payload_;
};

// The JSON text of a body's result.
std::string text_of(Unit) { return "null"; }
// Going through a JSON value adds the quotes and escapes, so the text a"b is sent as "a\"b".
std::string text_of(const std::string& text) { return json::dump(Json(text)); }
std::string text_of(double number) { return json::dump(Json(number)); }
std::string text_of(const Json& value) { return json::dump(value); }
std::string text_of(const api::Reply& reply) { return reply.to_json(); }
std::string text_of(const Snapshot& snapshot) { return snapshot.to_json(); }

// Turns a body's outcome into the page's answer.
template <class T>
Answer from(Result<T> r) {
  // An error skips `text_of` and travels as plain text, not as JSON.
  if (!r) return std::move(r).take_error();
  return text_of(*r);
}

// Propagates the first argument error out of a handler.
#define MORVA_ARG(var, expr)                          \
  auto var = (expr);                                  \
  if (!var) return std::move(var).take_error();

// Bodies of commands that run at once get a stop token that never stops.
using Handler = Answer (*)(const Args&, CommandBodies&, std::stop_token);

// `run` is a plain function pointer, so a handler lambda cannot capture; whatever it needs must
// come through its three parameters.
struct Command {
  CommandInfo info;
  Handler run;
};

// The array's size must match the number of rows. With too few rows the last entries would have an
// empty name and a null `run`, which a call with an empty name would find. Names must be unique,
// because `find` stops at the first match. The key texts and their types are what the pages have
// to send.
const std::array<Command, 28> kCommands{{
    {{"snapshot", Runs::AtOnce}, [](const Args&, CommandBodies& b, std::stop_token) -> Answer { return text_of(b.snapshot()); }},
    {{"sign_in", Runs::Task}, [](const Args&, CommandBodies& b, std::stop_token st) { return from(b.sign_in(st)); }},
    {{"cancel_sign_in", Runs::AtOnce}, [](const Args&, CommandBodies& b, std::stop_token) { return from(b.cancel_sign_in()); }},
    {{"sign_out", Runs::Task}, [](const Args&, CommandBodies& b, std::stop_token st) { return from(b.sign_out(st)); }},
    {{"start", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(target, a.target("target"));
       return from(b.start(*target, st));
     }},
    {{"stop", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(pause, a.flag("pause"));
       return from(b.stop(*pause, st));
     }},
    {{"refresh", Runs::Task}, [](const Args&, CommandBodies& b, std::stop_token st) { return from(b.refresh(st)); }},
    {{"open_link", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(url, a.text("url"));
       return from(b.open_link(*url, st));
     }},
    {{"open_notices", Runs::AtOnce}, [](const Args&, CommandBodies& b, std::stop_token) { return from(b.open_notices()); }},
    {{"set_autostart", Runs::AtOnce}, [](const Args& a, CommandBodies& b, std::stop_token) -> Answer {
       MORVA_ARG(on, a.flag("on"));
       return from(b.set_autostart(*on));
     }},
    {{"set_pinned", Runs::AtOnce}, [](const Args& a, CommandBodies& b, std::stop_token) -> Answer {
       MORVA_ARG(on, a.flag("on"));
       return from(b.set_pinned(*on));
     }},
    {{"set_mini", Runs::AtOnce}, [](const Args& a, CommandBodies& b, std::stop_token) -> Answer {
       MORVA_ARG(on, a.flag("on"));
       return from(b.set_mini(*on));
     }},
    {{"resize_window", Runs::AtOnce}, [](const Args& a, CommandBodies& b, std::stop_token) -> Answer {
       // Arguments are read in this order, so when both are bad the page hears only about
       // `height`.
       MORVA_ARG(height, a.number("height"));
       MORVA_ARG(done, a.flag("done"));
       return from(b.resize_window(*height, *done));
     }},
    {{"set_notifications", Runs::AtOnce}, [](const Args& a, CommandBodies& b, std::stop_token) -> Answer {
       MORVA_ARG(on, a.flag("on"));
       return from(b.set_notifications(*on));
     }},
    {{"hide", Runs::AtOnce}, [](const Args&, CommandBodies& b, std::stop_token) { return from(b.hide()); }},
    {{"quit", Runs::AtOnce}, [](const Args&, CommandBodies& b, std::stop_token) { return from(b.quit()); }},
    {{"install_update", Runs::AtOnce}, [](const Args&, CommandBodies& b, std::stop_token) { return from(b.install_update()); }},
    {{"show_main", Runs::AtOnce}, [](const Args& a, CommandBodies& b, std::stop_token) -> Answer {
       MORVA_ARG(path, a.text("path"));
       return from(b.show_main(*path));
     }},
    {{"set_shortcut", Runs::AtOnceUnlessWaiting}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       // Two layers: the result says whether the argument could be read, and `*accelerator` is the
       // optional text inside, which may be empty.
       MORVA_ARG(accelerator, a.optional_text("accelerator"));
       return from(b.set_shortcut(*accelerator, st));
     }},
    {{"mark_done", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(id, a.text("id"));
       MORVA_ARG(done, a.flag("done"));
       return from(b.mark_done(*id, *done, st));
     }},
    {{"set_todo_time", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(id, a.text("id"));
       MORVA_ARG(time_for, a.any("timeFor"));
       return from(b.set_todo_time(*id, *time_for, st));
     }},
    {{"add_todo", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(title, a.text("title"));
       return from(b.add_todo(*title, st));
     }},
    {{"save_note", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(body, a.text("body"));
       return from(b.save_note(*body, st));
     }},
    {{"move_ticket", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(id, a.text("id"));
       MORVA_ARG(to, a.text("to"));
       return from(b.move_ticket(*id, *to, st));
     }},
    {{"search", Runs::Task}, [](const Args& a, CommandBodies& b, std::stop_token st) -> Answer {
       MORVA_ARG(query, a.text("query"));
       return from(b.search(*query, st));
     }},
    {{"timer_changed", Runs::AtOnce}, [](const Args&, CommandBodies& b, std::stop_token) { return from(b.timer_changed()); }},
    {{"show_quick_bar", Runs::AtOnce}, [](const Args& a, CommandBodies& b, std::stop_token) -> Answer {
       MORVA_ARG(height, a.optional_number("height"));
       return from(b.show_quick_bar(*height));
     }},
    {{"hide_quick_bar", Runs::AtOnce}, [](const Args& a, CommandBodies& b, std::stop_token) -> Answer {
       MORVA_ARG(open, a.optional_text("open"));
       return from(b.hide_quick_bar(*open));
     }},
}};

#undef MORVA_ARG

// Copies the public part of each row into an array of its own, since a span needs the infos side
// by side. It must stay below `kCommands`: objects in one source file are initialized in order of
// definition, and this one reads the other.
const std::array<CommandInfo, 28> kInfos = [] {
  std::array<CommandInfo, 28> infos{};
  for (size_t i = 0; i < kCommands.size(); ++i) infos[i] = kCommands[i].info;
  return infos;
}();

// Compares the whole name, case included. The pointer refers to the static table, so closures may
// keep it.
const Command* find(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.info.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

std::span<const CommandInfo> command_table() { return kInfos; }

// The result points into `kCommands`, not into the array behind `command_table`, so compare
// entries by name and not by address.
const CommandInfo* find_command(std::string_view name) {
  const Command* c = find(name);
  return c ? &c->info : nullptr;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch(std::string_view name, Payload args, CommandBodies& bodies, const Spawn& spawn, Respond respond) {
  // Looked up before anything is moved or started. On false, `respond` has not been called and the
  // caller still owes the page its answer.
  const Command* command = find(name);
  if (!command) return false;
  // The closure owns the payload and the responder, because a task may run after `dispatch` has
  // returned. `bodies` is held only by reference, so the caller's `spawn` must keep it alive until
  // the task ends, as the one in `serve_commands` does. Arguments are read inside the closure too,
  // so for a task even an argument error is answered from the task.
  auto run = [command, args = std::move(args), &bodies, respond = std::move(respond)](std::stop_token stop) {
    respond(command->run(Args(command->info.name, args), bodies, stop));
  };
  const Runs runs = command->info.runs;
  // `shortcut_may_wait` is asked only for rows marked AtOnceUnlessWaiting, as the conditions
  // before it short-circuit.
  if (runs == Runs::Task || (runs == Runs::AtOnceUnlessWaiting && bodies.shortcut_may_wait())) {
    spawn(std::move(run));
  } else {
    // A default-made token has no stop source behind it, so `stop_requested` stays false.
    run(std::stop_token{});
  }
  return true;
}

}  // namespace morva::app
