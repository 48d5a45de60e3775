#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "app/commands.h"
#include "fakes/command_bodies_fake.h"

using morva::app::Answer;
using morva::app::dispatch;
using morva::app::Payload;
using morva::app::Runs;
using morva::json::Json;
using morva::testing::RecordingBodies;

namespace {

struct Outcome {
  bool handled = false;
  std::optional<Answer> answer;
  bool spawned = false;
};

// Dispatches with a spawner that runs the task right away but records that
// the command went to a task.
Outcome call(RecordingBodies& bodies, std::string_view name, Payload args) {
  Outcome out;
  out.handled = dispatch(
      name, std::move(args), bodies,
      [&](std::function<void()> task) {
        out.spawned = true;
        task();
      },
      [&](Answer a) { out.answer = std::move(a); });
  return out;
}

Outcome call(RecordingBodies& bodies, std::string_view name, const char* args) {
  return call(bodies, name, Payload::of(Json::parse(args)));
}

std::string invalid(const char* key, const char* command, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

std::string missing(const char* key, const char* command) {
  return invalid(key, command, std::string("command ") + command + " missing required key " + key);
}

}  // namespace

TEST(Commands, TableOfAllCommandsAndArgumentRules) {
  struct Case {
    const char* command;
    const char* args;
    // The body call recorded, or empty when the call must be refused.
    const char* ran;
    // The exact refusal, when refused; for invalid types only the prefix.
    std::string refused;
  };
  const std::string wrong_type_on = "invalid args `on` for command `set_pinned`: ";
  const Case cases[] = {
      {"snapshot", "{}", "snapshot()", ""},
      {"snapshot", R"({"extra":1})", "snapshot()", ""},
      {"snapshot", "[1,2]", "snapshot()", ""},
      {"sign_in", "{}", "sign_in()", ""},
      {"cancel_sign_in", "{}", "cancel_sign_in()", ""},
      {"sign_out", "{}", "sign_out()", ""},
      {"start", R"({"target":{"taskId":"t1","personal":true}})", R"(start({"taskId":"t1"}))", ""},
      {"start", R"({"target":{"projectId":"p"}})", "start(none)", ""},
      {"start", R"({"target":["t",null,null,null,null]})", R"(start({"taskId":"t"}))", ""},
      {"start", "{}", "", missing("target", "start")},
      {"start", R"({"target":null})", "", "invalid args `target` for command `start`: invalid type: null, expected struct Target"},
      {"start", R"({"target":[null,null,null,null]})", "", "invalid args `target` for command `start`: invalid length 4, expected struct Target with 7 elements"},
      {"start", R"({"target":[null,null,null,null,null,false,false,1]})", "", "invalid args `target` for command `start`: invalid length 8, expected fewer elements in array"},
      {"stop", R"({"pause":true})", "stop(true)", ""},
      {"stop", R"({"pause":null})", "", "invalid args `pause` for command `stop`: invalid type: null, expected a boolean"},
      {"stop", "{}", "", missing("pause", "stop")},
      {"refresh", "{}", "refresh()", ""},
      {"open_link", R"({"url":"https://morva.app/x"})", "open_link(https://morva.app/x)", ""},
      {"open_link", R"({"url":5})", "", "invalid args `url` for command `open_link`: invalid type: an integer, expected a string"},
      {"open_notices", "{}", "open_notices()", ""},
      {"set_autostart", R"({"on":false})", "set_autostart(false)", ""},
      {"set_pinned", R"({"on":true})", "set_pinned(true)", ""},
      {"set_pinned", R"({"on":"true"})", "", wrong_type_on + "invalid type: a string, expected a boolean"},
      {"set_pinned", R"({"on":1})", "", wrong_type_on + "invalid type: an integer, expected a boolean"},
      {"set_pinned", "null", "", missing("on", "set_pinned")},
      {"set_mini", R"({"on":false})", "set_mini(false)", ""},
      {"resize_window", R"({"height":500,"done":true})", "resize_window(500.0,true)", ""},
      {"resize_window", R"({"height":512.5,"done":false})", "resize_window(512.5,false)", ""},
      {"resize_window", R"({"done":true})", "", missing("height", "resize_window")},
      {"resize_window", R"({"height":"500","done":true})", "", "invalid args `height` for command `resize_window`: invalid type: a string, expected f64"},
      {"resize_window", R"({"height":500})", "", missing("done", "resize_window")},
      {"set_notifications", R"({"on":true})", "set_notifications(true)", ""},
      {"hide", "{}", "hide()", ""},
      {"quit", "{}", "quit()", ""},
      {"install_update", "{}", "install_update()", ""},
      {"show_main", R"({"path":"/focus"})", "show_main(/focus)", ""},
      {"show_main", R"({"path":null})", "", "invalid args `path` for command `show_main`: invalid type: null, expected a string"},
      {"set_shortcut", R"({"accelerator":"Ctrl+K"})", "set_shortcut(Ctrl+K)", ""},
      {"set_shortcut", R"({"accelerator":null})", "set_shortcut(none)", ""},
      {"set_shortcut", "{}", "set_shortcut(none)", ""},
      {"set_shortcut", R"({"accelerator":false})", "", "invalid args `accelerator` for command `set_shortcut`: invalid type: a boolean, expected a string"},
      {"mark_done", R"({"id":"d1","done":true})", "mark_done(d1,true)", ""},
      {"mark_done", R"({"done":true})", "", missing("id", "mark_done")},
      {"set_todo_time", R"({"id":"d1","timeFor":null})", "set_todo_time(d1,null)", ""},
      {"set_todo_time", R"({"id":"d1","timeFor":{"ms":5}})", R"(set_todo_time(d1,{"ms":5}))", ""},
      {"set_todo_time", R"({"id":"d1"})", "", missing("timeFor", "set_todo_time")},
      {"add_todo", R"({"title":"<b>x</b>"})", "add_todo(<b>x</b>)", ""},
      {"save_note", R"({"body":"note"})", "save_note(note)", ""},
      {"move_ticket", R"({"id":"t","to":"done"})", "move_ticket(t,done)", ""},
      {"move_ticket", R"({"id":"t"})", "", missing("to", "move_ticket")},
      {"search", R"({"query":"abc"})", "search(abc)", ""},
      {"timer_changed", "{}", "timer_changed()", ""},
      {"show_quick_bar", "{}", "show_quick_bar(none)", ""},
      {"show_quick_bar", R"({"height":null})", "show_quick_bar(none)", ""},
      {"show_quick_bar", R"({"height":120})", "show_quick_bar(120.0)", ""},
      {"show_quick_bar", R"({"height":"120"})", "", "invalid args `height` for command `show_quick_bar`: invalid type: a string, expected f64"},
      {"hide_quick_bar", R"({"open":null})", "hide_quick_bar(none)", ""},
      {"hide_quick_bar", "{}", "hide_quick_bar(none)", ""},
      {"hide_quick_bar", R"({"open":"/focus"})", "hide_quick_bar(/focus)", ""},
  };
  for (const auto& c : cases) {
    RecordingBodies bodies;
    Outcome out = call(bodies, c.command, c.args);
    ASSERT_TRUE(out.handled) << c.command;
    ASSERT_TRUE(out.answer) << c.command;
    if (*c.ran) {
      EXPECT_TRUE(out.answer->ok()) << c.command << " " << c.args;
      EXPECT_EQ(bodies.calls(), std::vector<std::string>{c.ran}) << c.command << " " << c.args;
    } else {
      ASSERT_FALSE(out.answer->ok()) << c.command << " " << c.args;
      EXPECT_EQ(out.answer->error(), c.refused) << c.command << " " << c.args;
      EXPECT_TRUE(bodies.calls().empty()) << c.command << " " << c.args;
    }
  }
}

TEST(Commands, AnswersCarryTheBodysResultOrErrorUnchanged) {
  RecordingBodies bodies;
  bodies.height = 480;
  EXPECT_EQ(call(bodies, "resize_window", R"({"height":10,"done":false})").answer->value(), Json(480.0));
  EXPECT_EQ(call(bodies, "snapshot", "{}").answer->value(), bodies.snapshot_value);
  EXPECT_EQ(call(bodies, "hide", "{}").answer->value(), Json(nullptr));
  EXPECT_EQ(call(bodies, "save_note", R"({"body":"b"})").answer->value(), Json("done"));
  EXPECT_EQ(call(bodies, "stop", R"({"pause":false})").answer->value(), bodies.answer.value());

  bodies.status = morva::fail("That page isn't Morva's.");
  EXPECT_EQ(call(bodies, "show_main", R"({"path":"//evil"})").answer->error(), "That page isn't Morva's.");
  bodies.text = morva::fail("Alt+Space is taken.");
  EXPECT_EQ(call(bodies, "set_shortcut", "{}").answer->error(), "Alt+Space is taken.");
}

TEST(Commands, BytesPayloadFailsTheFirstArgument) {
  RecordingBodies bodies;
  EXPECT_EQ(call(bodies, "resize_window", Payload::bytes()).answer->error(),
            invalid("height", "resize_window",
                    "command resize_window expected a value for key height but the IPC call used a bytes payload"));
  // Commands without arguments don't look at the payload.
  EXPECT_TRUE(call(bodies, "hide", Payload::bytes()).answer->ok());
}

TEST(Commands, UnknownNamesAreNotHandled) {
  RecordingBodies bodies;
  for (const char* name : {"Start", "start ", "", "plugin:event|listen", "snapshots"}) {
    Outcome out = call(bodies, name, "{}");
    EXPECT_FALSE(out.handled) << name;
    EXPECT_FALSE(out.answer) << name;
  }
  EXPECT_TRUE(bodies.calls().empty());
  EXPECT_EQ(morva::app::not_found_text("frobnicate"), "Command frobnicate not found");
}

TEST(Commands, TwelveRunAsTasksAndSixteenAtOnce) {
  const std::set<std::string> tasks = {"sign_in", "sign_out", "start", "stop", "refresh", "open_link",
                                       "mark_done", "set_todo_time", "add_todo", "save_note", "move_ticket", "search"};
  ASSERT_EQ(morva::app::command_table().size(), 28u);
  for (const auto& info : morva::app::command_table()) {
    EXPECT_EQ(info.runs == Runs::Task, tasks.count(std::string(info.name)) == 1) << info.name;
    RecordingBodies bodies;
    // Arguments that every command reads successfully or fails on: either
    // way the command goes to a task exactly when it runs as one.
    Outcome out = call(bodies, info.name, "{}");
    EXPECT_EQ(out.spawned, info.runs == Runs::Task) << info.name;
  }
}

TEST(Target, BodyTakesTheWinningChoiceOnly) {
  struct Case {
    const char* target;
    const char* body;  // "none" for no body, "refused" for a failed reading
  };
  const Case cases[] = {
      {R"({"taskId":"t","personal":true})", R"({"taskId":"t"})"},
      {R"({"activityId":"a"})", R"({"activityId":"a","projectId":null})"},
      {R"({"activityId":"a","projectId":"p"})", R"({"activityId":"a","projectId":"p"})"},
      {R"({"projectId":"p"})", "none"},
      {R"({"todoId":"d","meetingId":"m"})", R"({"todoId":"d"})"},
      {R"({"meetingId":"m","resume":true})", R"({"meetingId":"m"})"},
      {R"({"personal":false,"resume":false})", "none"},
      {"{}", "none"},
      {R"({"taskId":""})", R"({"taskId":""})"},
      {R"({"taskId":null,"resume":true})", R"({"resume":true})"},
      {R"({"personal":true,"resume":true})", R"({"personal":true})"},
      {R"({"taskId":"t","other":[1]})", R"({"taskId":"t"})"},
      {R"({"taskId":5})", "refused"},
      {R"({"personal":null})", "refused"},
      {R"({"resume":"yes"})", "refused"},
      {R"(["t",null,null,null,null])", R"({"taskId":"t"})"},
      {R"([null,null,null,null,null,true])", R"({"personal":true})"},
      {R"([null,null,null,null,null,false,true])", R"({"resume":true})"},
      {R"([null,null,null,null])", "refused"},
      {R"([null,null,null,null,null,false,false,false])", "refused"},
      {R"([1,null,null,null,null])", "refused"},
      {R"([null,null,null,null,null,null])", "refused"},
      {R"("t")", "refused"},
      {"7", "refused"},
      {"true", "refused"},
  };
  for (const auto& c : cases) {
    auto t = morva::app::read_target(Json::parse(c.target));
    if (std::string(c.body) == "refused") {
      EXPECT_FALSE(t.ok()) << c.target;
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.target << ": " << t.error();
    auto body = t->body();
    EXPECT_EQ(body ? body->dump() : "none", c.body) << c.target;
  }
}
