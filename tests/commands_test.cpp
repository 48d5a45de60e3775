/*
 * Checks the dispatcher without any window or access rules: a name and a payload go in, and a
 * body's result or an error comes out through a callback. A small helper stands in for the thread
 * pool and notes which commands asked to run as a task. Further tests hold the command table to
 * its split between tasks and immediate commands, and check how a start target is reduced to a
 * request body.
 */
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

// For an unknown name handled stays false and answer stays empty, since dispatch then calls
// neither callback.
struct Outcome {
  bool handled = false;
  std::optional<Answer> answer;
  bool spawned = false;
};

// Dispatches with a spawner that runs the task right away but records that
// the command went to a task.
Outcome call(RecordingBodies& bodies, std::string_view name, Payload args) {
  Outcome out;
  // Both callbacks write to out by reference. That works because the task runs inside the spawner,
  // so nothing is left running when dispatch returns and the answer is already in place.
  out.handled = dispatch(
      name, std::move(args), bodies,
      [&](morva::runtime::TaskBody task) {
        out.spawned = true;
        task(std::stop_token{});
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

}  // namespace

TEST(Commands, AnswersCarryTheBodysResultOrErrorUnchanged) {
  RecordingBodies bodies;
  bodies.height = 480.0;
  // The 409 counts as a normal answer: status and body are passed on, and only a failed result
  // becomes an error.
  bodies.reply = morva::api::Reply{409, Json{{"error", "already_running"}, {"at", 1}}};
  bodies.found = Json::parse(R"({"tasks":[{"id":"t","title":"\u00e9"}],"people":null})");
  bodies.text = std::string("n-1 \"quoted\"");
  EXPECT_EQ(call(bodies, "resize_window", R"({"height":10,"done":false})").answer->value(), "480.0");
  EXPECT_EQ(call(bodies, "hide", "{}").answer->value(), "null");
  bodies.snapshot_value.server = "https://morva.app";
  EXPECT_EQ(call(bodies, "snapshot", "{}").answer->value(), bodies.snapshot_value.to_json());
  EXPECT_EQ(call(bodies, "save_note", R"({"body":"b"})").answer->value(), R"("n-1 \"quoted\"")");
  // A record keeps its field order; a loose value comes out with its keys sorted.
  EXPECT_EQ(call(bodies, "stop", R"({"pause":false})").answer->value(), R"({"status":409,"body":{"at":1,"error":"already_running"}})");
  EXPECT_EQ(call(bodies, "search", R"({"query":"q"})").answer->value(), R"({"people":null,"tasks":[{"id":"t","title":"é"}]})");

  bodies.status = morva::fail("That page isn't Morva's.");
  // The bodies are set to fail, so the text comes from them; the dispatcher itself does not judge
  // the path.
  EXPECT_EQ(call(bodies, "show_main", R"({"path":"//evil"})").answer->error(), "That page isn't Morva's.");
  bodies.text = morva::fail("Alt+Space is taken.");
  EXPECT_EQ(call(bodies, "set_shortcut", "{}").answer->error(), "Alt+Space is taken.");
  bodies.reply = morva::fail("Nothing to start.");
  EXPECT_EQ(call(bodies, "start", R"({"target":{}})").answer->error(), "Nothing to start.");
}

TEST(Commands, BytesPayloadFailsTheFirstArgument) {
  RecordingBodies bodies;
  // Height is named because it is read first; done is never reached.
  EXPECT_EQ(call(bodies, "resize_window", Payload::bytes()).answer->error(),
            invalid("height", "resize_window",
                    "command resize_window expected a value for key height but the IPC call used a bytes payload"));
  // Commands without arguments don't look at the payload.
  EXPECT_TRUE(call(bodies, "hide", Payload::bytes()).answer->ok());
}

TEST(Commands, UnknownNamesAreNotHandled) {
  RecordingBodies bodies;
  // Includes near misses, a changed case, a trailing space and an extra letter, so neither
  // trimming nor prefix matching may creep in.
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
  // Twelve tasks and sixteen immediate commands. A new command has to be counted here, and also
  // added to the set above if it runs as a task.
  ASSERT_EQ(morva::app::command_table().size(), 28u);
  for (const auto& info : morva::app::command_table()) {
    EXPECT_EQ(info.runs == Runs::Task, tasks.count(std::string(info.name)) == 1) << info.name;
    RecordingBodies bodies;
    // Arguments that every command reads successfully or fails on: either
    // way the command goes to a task exactly when it runs as one.
    Outcome out = call(bodies, info.name, "{}");
    // Reading the arguments must not decide where a command runs: start with no target fails, yet
    // it still goes through the spawner.
    EXPECT_EQ(out.spawned, info.runs == Runs::Task) << info.name;
  }
}

TEST(Commands, SetShortcutRunsAsATaskWhereTheRegistryMayWaitOnTheUser) {
  for (const bool waits : {false, true}) {
    RecordingBodies bodies;
    // The table lists set_shortcut as immediate, and this flag of the bodies overrides that for
    // each call. The answer and the recorded call must be the same either way.
    bodies.shortcut_waits = waits;
    Outcome out = call(bodies, "set_shortcut", R"({"accelerator":"Ctrl+K"})");
    EXPECT_EQ(out.spawned, waits);
    ASSERT_TRUE(out.answer);
    EXPECT_EQ(out.answer->value(), R"("done")");
    EXPECT_EQ(bodies.calls(), std::vector<std::string>{"set_shortcut(Ctrl+K)"});
  }
}

TEST(Target, BodyTakesTheWinningChoiceOnly) {
  struct Case {
    const char* target;
    const char* body;  // "none" for no body, "refused" for a failed reading
  };
  // One choice wins and the rest are dropped: taskId beats personal, and personal beats resume. An
  // activity takes its project along, as null if none is given, while a project alone yields no
  // body. A null taskId counts as absent but an empty one counts as given. In the array form the
  // sixth element is personal and the seventh resume, so a true in sixth place gives personal.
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
    // A refused target has no value, so the row ends here before body is called.
    if (std::string(c.body) == "refused") {
      EXPECT_FALSE(t.ok()) << c.target;
      continue;
    }
    ASSERT_TRUE(t.ok()) << c.target << ": " << t.error();
    auto body = t->body();
    // No body is a valid outcome, distinct from a refusal: the target was read but names nothing
    // to send.
    EXPECT_EQ(body ? body->dump() : "none", c.body) << c.target;
  }
}
