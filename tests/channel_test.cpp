/*
 * Checks the channel between the pages and the command bodies: who may call, how the arguments are
 * read, and how results and errors travel back. Each call names a window, a page URL, a command
 * and its argument text, and goes through the fake shell to the handler that serve_commands
 * installs. Recording bodies note each call they receive, so a test can tell a command that ran
 * from one refused on the way. The expected error texts are built by small helpers and compared in
 * full, so a change of wording fails here too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "acl.h"
#include "app/channel.h"
#include "fakes/app_fixture.h"
#include "fakes/command_bodies_fake.h"

using morva::acl::AccessControl;
using morva::app::serve_commands;
using morva::testing::access_at_start;
using morva::testing::AppFixture;
using morva::testing::RecordingBodies;

namespace {

const char* const kApp = morva::testing::kAppPage;
const char* const kFocus = "https://morva.app/focus";
// The query string is part of the test: the quick bar's page must keep its access with one
// attached.
const char* const kQuick = "https://morva.app/quick?window=clear";

// An unknown name gets this same text, so frobnicate ends in "Command frobnicate not allowed by
// ACL" and not in a message that it does not exist. The not-found text appears only for a name
// that the access rules grant but no command answers to.
std::string acl_refused(const char* command) { return std::string("Command ") + command + " not allowed by ACL"; }

// Names the argument being read when the call failed. If the text as a whole cannot be read, that
// is the command's first argument, even when the bad part lies under another key.
std::string invalid(const char* key, const char* command, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + reason;
}

// Duplicates are refused instead of letting the first or last one win, so an object with on set to
// true and then to false never reaches set_pinned.
const char* const kTwice = "a key occurs twice in one object";
// Covers more than broken syntax: text after a complete value, a lone surrogate escape and a
// number too large to hold, such as 1e999, all end here.
const char* const kNotJson = "not valid JSON";

// The command appears twice in the result, once in the outer text and once in the reason: for
// pause and stop the reason reads "command stop missing required key pause".
std::string missing(const char* key, const char* command) {
  return invalid(key, command, std::string("command ") + command + " missing required key " + key);
}

}  // namespace

// Runs each row as a separate call with fresh recording bodies. A row passes if exactly the
// expected body ran with the expected arguments, or if the call failed with the exact text and no
// body ran.
TEST(Channel, WhoCallsWhatWithWhichArguments) {
  // Each row fills either ran or refused and leaves the other empty. In ran, an absent optional
  // argument shows as none, while a JSON null that is passed on as a value shows as null, as in
  // set_todo_time. Heights show as floating point, so 500 becomes 500.0.
  struct Case {
    const char* window;
    // The page is judged by its scheme, host and port, not by how the text looks. MORVA.app:443
    // over https counts as the service, since host case and the default port make no difference.
    // Plain http, port 8443, a longer host that merely starts with morva.app, and morva.app placed
    // before an @ or in the path are all refused.
    const char* url;
    // False means a sub-frame. Such a call is refused even where the same window and page would be
    // granted the command.
    bool top_frame;
    // Matched exactly: Start with a capital and start with a trailing space are both unknown
    // names.
    const char* command;
    // The arguments as JSON text; null for a raw-bytes payload.
    const char* args;
    // The body call recorded; empty when the call must be refused.
    const char* ran;
    // Compared only when ran is empty.
    std::string refused;
  };
  const char* P = "popover";
  // The rows fix the order of the checks. Access comes first, then the lookup of the command, then
  // its arguments from first to last, so resize_window without a height complains about height
  // before it looks at done. Keys that a command does not read are ignored. A target may also be
  // an array of five to seven elements, the last two being optional: four fail as too short and
  // eight as too long.
  const Case cases[] = {
      // The popover page's 25 commands and how their arguments are read.
      {P, kApp, true, "snapshot", "{}", "snapshot()", ""},
      {P, kApp, true, "snapshot", R"({"extra":1})", "snapshot()", ""},
      {P, kApp, true, "snapshot", "[1,2]", "snapshot()", ""},
      {P, kApp, true, "snapshot", nullptr, "snapshot()", ""},
      {P, kApp, true, "sign_in", "{}", "sign_in()", ""},
      {P, kApp, true, "cancel_sign_in", "{}", "cancel_sign_in()", ""},
      {P, kApp, true, "sign_out", "{}", "sign_out()", ""},
      {P, kApp, true, "start", R"({"target":{"taskId":"t1","personal":true}})", R"(start({"taskId":"t1"}))", ""},
      {P, kApp, true, "start", R"({"target":{"projectId":"p"}})", "start(none)", ""},
      {P, kApp, true, "start", R"({"target":["t",null,null,null,null]})", R"(start({"taskId":"t"}))", ""},
      {P, kApp, true, "start", "{}", "", missing("target", "start")},
      {P, kApp, true, "start", R"({"target":null})", "",
       invalid("target", "start", "invalid type: null, expected struct Target")},
      {P, kApp, true, "start", R"({"target":[null,null,null,null]})", "",
       invalid("target", "start", "invalid length 4, expected struct Target with 7 elements")},
      {P, kApp, true, "start", R"({"target":[null,null,null,null,null,false,false,1]})", "",
       invalid("target", "start", "invalid length 8, expected fewer elements in array")},
      {P, kApp, true, "stop", R"({"pause":true})", "stop(true)", ""},
      {P, kApp, true, "stop", R"({"pause":false,"reason":"x"})", "stop(false)", ""},
      {P, kApp, true, "stop", R"({"pause":null})", "", invalid("pause", "stop", "invalid type: null, expected a boolean")},
      {P, kApp, true, "stop", R"({"pause":0})", "", invalid("pause", "stop", "invalid type: an integer, expected a boolean")},
      {P, kApp, true, "stop", "{}", "", missing("pause", "stop")},
      {P, kApp, true, "refresh", "{}", "refresh()", ""},
      {P, kApp, true, "open_link", R"({"url":"https://morva.app/x"})", "open_link(https://morva.app/x)", ""},
      {P, kApp, true, "open_link", R"({"url":5})", "", invalid("url", "open_link", "invalid type: an integer, expected a string")},
      {P, kApp, true, "open_notices", "{}", "open_notices()", ""},
      {P, kApp, true, "set_autostart", R"({"on":false})", "set_autostart(false)", ""},
      {P, kApp, true, "set_pinned", R"({"on":true})", "set_pinned(true)", ""},
      {P, kApp, true, "set_pinned", R"({"on":"true"})", "", invalid("on", "set_pinned", "invalid type: a string, expected a boolean")},
      {P, kApp, true, "set_pinned", R"({"on":1})", "", invalid("on", "set_pinned", "invalid type: an integer, expected a boolean")},
      {P, kApp, true, "set_pinned", "null", "", missing("on", "set_pinned")},
      // Text that cannot be read fails the first argument; it never counts
      // as no keys, which would run set_shortcut as a reset.
      {P, kApp, true, "set_pinned", R"({"on":true,"on":false})", "", invalid("on", "set_pinned", kTwice)},
      {P, kApp, true, "set_pinned", "{not json", "", invalid("on", "set_pinned", kNotJson)},
      {P, kApp, true, "set_shortcut", R"({"accelerator":"Ctrl+K","accelerator":null})", "",
       invalid("accelerator", "set_shortcut", kTwice)},
      {P, kApp, true, "set_shortcut", R"({"accelerator":"Ctrl+K"} {})", "", invalid("accelerator", "set_shortcut", kNotJson)},
      {P, kApp, true, "set_shortcut", R"({"accelerator":"\ud800"})", "", invalid("accelerator", "set_shortcut", kNotJson)},
      {P, kApp, true, "set_shortcut", R"({"accelerator":null,"x":1e999})", "", invalid("accelerator", "set_shortcut", kNotJson)},
      // A command that reads no argument runs whatever the text, as with bytes.
      {P, kApp, true, "snapshot", "{not json", "snapshot()", ""},
      {P, kApp, true, "set_mini", R"({"on":false})", "set_mini(false)", ""},
      {P, kApp, true, "resize_window", R"({"height":500,"done":true})", "resize_window(500.0,true)", ""},
      {P, kApp, true, "resize_window", R"({"height":512.5,"done":false})", "resize_window(512.5,false)", ""},
      {P, kApp, true, "resize_window", R"({"height":-4e2,"done":false})", "resize_window(-400.0,false)", ""},
      {P, kApp, true, "resize_window", R"({"done":true})", "", missing("height", "resize_window")},
      {P, kApp, true, "resize_window", R"({"height":"500","done":true})", "",
       invalid("height", "resize_window", "invalid type: a string, expected f64")},
      {P, kApp, true, "resize_window", R"({"height":500})", "", missing("done", "resize_window")},
      {P, kApp, true, "resize_window", nullptr, "",
       invalid("height", "resize_window",
               "command resize_window expected a value for key height but the IPC call used a bytes payload")},
      {P, kApp, true, "set_notifications", R"({"on":true})", "set_notifications(true)", ""},
      {P, kApp, true, "hide", "{}", "hide()", ""},
      {P, kApp, true, "quit", "{}", "quit()", ""},
      {P, kApp, true, "install_update", "{}", "install_update()", ""},
      {P, kApp, true, "show_main", R"({"path":"/focus"})", "show_main(/focus)", ""},
      {P, kApp, true, "show_main", R"({"path":null})", "", invalid("path", "show_main", "invalid type: null, expected a string")},
      {P, kApp, true, "set_shortcut", R"({"accelerator":"Ctrl+K"})", "set_shortcut(Ctrl+K)", ""},
      {P, kApp, true, "set_shortcut", R"({"accelerator":null})", "set_shortcut(none)", ""},
      {P, kApp, true, "set_shortcut", "{}", "set_shortcut(none)", ""},
      {P, kApp, true, "set_shortcut", R"({"accelerator":false})", "",
       invalid("accelerator", "set_shortcut", "invalid type: a boolean, expected a string")},
      {P, kApp, true, "mark_done", R"({"id":"d1","done":true})", "mark_done(d1,true)", ""},
      {P, kApp, true, "mark_done", R"({"done":true})", "", missing("id", "mark_done")},
      {P, kApp, true, "set_todo_time", R"({"id":"d1","timeFor":null})", "set_todo_time(d1,null)", ""},
      {P, kApp, true, "set_todo_time", R"({"id":"d1","timeFor":{"ms":5}})", R"(set_todo_time(d1,{"ms":5}))", ""},
      {P, kApp, true, "set_todo_time", R"({"id":"d1"})", "", missing("timeFor", "set_todo_time")},
      {P, kApp, true, "add_todo", R"({"title":"<b>x</b>"})", "add_todo(<b>x</b>)", ""},
      {P, kApp, true, "save_note", R"({"body":"note"})", "save_note(note)", ""},
      {P, kApp, true, "move_ticket", R"({"id":"t","to":"done"})", "move_ticket(t,done)", ""},
      {P, kApp, true, "move_ticket", R"({"id":"t"})", "", missing("to", "move_ticket")},
      {P, kApp, true, "search", R"({"query":"abc"})", "search(abc)", ""},
      {P, kApp, true, "search", R"({"query":["abc"]})", "", invalid("query", "search", "invalid type: an array, expected a string")},
      // The service's pages' three commands.
      {"main", kFocus, true, "timer_changed", "{}", "timer_changed()", ""},
      {"main", kFocus, true, "show_quick_bar", "{}", "show_quick_bar(none)", ""},
      {"main", kFocus, true, "show_quick_bar", R"({"height":null})", "show_quick_bar(none)", ""},
      {"quickbar", kQuick, true, "show_quick_bar", R"({"height":120})", "show_quick_bar(120.0)", ""},
      {"quickbar", kQuick, true, "show_quick_bar", R"({"height":"120"})", "",
       invalid("height", "show_quick_bar", "invalid type: a string, expected f64")},
      {"quickbar", kQuick, true, "hide_quick_bar", R"({"open":null})", "hide_quick_bar(none)", ""},
      {"quickbar", kQuick, true, "hide_quick_bar", "{}", "hide_quick_bar(none)", ""},
      {"quickbar", kQuick, true, "hide_quick_bar", R"({"open":"/focus"})", "hide_quick_bar(/focus)", ""},
      {"main", "https://MORVA.app:443/focus", true, "timer_changed", "{}", "timer_changed()", ""},
      // Calls from the wrong window, page or frame, and unknown names.
      {P, kApp, true, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {P, kApp, true, "show_quick_bar", "{}", "", acl_refused("show_quick_bar")},
      {P, kApp, true, "hide_quick_bar", "{}", "", acl_refused("hide_quick_bar")},
      {"main", kFocus, true, "start", R"({"target":{"personal":true}})", "", acl_refused("start")},
      {"main", kFocus, true, "snapshot", "{}", "", acl_refused("snapshot")},
      {"main", kApp, true, "snapshot", "{}", "", acl_refused("snapshot")},
      {"popout-1", kFocus, true, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {P, kFocus, true, "snapshot", "{}", "", acl_refused("snapshot")},
      {P, kFocus, true, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {P, "http://localhost:1420/", true, "snapshot", "{}", "", acl_refused("snapshot")},
      {P, kApp, false, "snapshot", "{}", "", acl_refused("snapshot")},
      {"main", kFocus, false, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {"main", "https://morva.app.evil.test/focus", true, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {"main", "https://morva.app@evil.test/focus", true, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {"main", "https://evil.test/morva.app/focus", true, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {"main", "http://morva.app/focus", true, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {"main", "https://morva.app:8443/focus", true, "timer_changed", "{}", "", acl_refused("timer_changed")},
      {P, kApp, true, "Start", "{}", "", acl_refused("Start")},
      {P, kApp, true, "start ", "{}", "", acl_refused("start ")},
      {P, kApp, true, "frobnicate", "{}", "", acl_refused("frobnicate")},
      {P, kApp, true, "", "{}", "", acl_refused("")},
      // A granted name with no command of the program's.
      {P, kApp, true, "plugin:event|listen", "{}", "", "Command plugin:event|listen not found"},
  };
  // One access object and one fixture serve all rows, so no row may depend on state left by an
  // earlier one.
  auto access = access_at_start();
  AppFixture f;
  for (const auto& c : cases) {
    // New bodies for each row keep the record to that row's call. The handler is installed again
    // on the same application, so the newest installation has to take the place of the one before
    // it.
    auto bodies = std::make_shared<RecordingBodies>();
    serve_commands(f.app, access, bodies);
    // A null args becomes an empty optional, which stands for a bytes payload. That is different
    // from the text {}: bytes fail the first argument of resize_window with a message of their
    // own, whereas {} would report a missing key.
    auto answer = f.shell.invoke_from(c.window, c.url, c.command, c.args ? std::optional<std::string>(c.args) : std::nullopt,
                                      c.top_frame);
    // Describes the call in failure messages, since all rows share the same few assertions.
    const std::string what = std::string(c.window) + " " + c.url + (c.top_frame ? "" : " (sub-frame)") + ": " +
                             c.command + " " + (c.args ? c.args : "(bytes)");
    // Looks at the first character, so an empty ran selects the refusal branch.
    if (*c.ran) {
      EXPECT_TRUE(answer.ok()) << what << ": " << answer.error();
      // Compares the whole list, so a body that ran twice fails as well.
      EXPECT_EQ(bodies->calls(), std::vector<std::string>{c.ran}) << what;
    } else {
      // An assertion that ends the test, because the next line reads the error, which a successful
      // answer does not have. Rows after this one are then not tried.
      ASSERT_FALSE(answer.ok()) << what;
      EXPECT_EQ(answer.error(), c.refused) << what;
      // A refusal must come before the body, not after it has already acted.
      EXPECT_TRUE(bodies->calls().empty()) << what;
    }
  }
}

// Both texts would otherwise do harm quietly: open is optional for hide_quick_bar, so treating
// unreadable text as no keys would run the command.
TEST(Channel, TextWithANulOrNestedTooDeeplyIsRefused) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL and what follows it. Without it the string would stop at the NUL
  // and leave a valid object. In the second text the 100 arrays sit under x, a key the command
  // never reads, which shows that the whole text is checked before any key is looked up.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"open\":\"/focus\"}\0{}"s, "not valid JSON"},
      {"{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}", "JSON nested too deeply"},
  };
  AppFixture f;
  for (const auto& [args, reason] : cases) {
    auto bodies = std::make_shared<RecordingBodies>();
    serve_commands(f.app, access_at_start(), bodies);
    auto answer = f.shell.invoke_from("quickbar", kQuick, "hide_quick_bar", args);
    ASSERT_FALSE(answer.ok()) << reason;
    EXPECT_EQ(answer.error(), invalid("open", "hide_quick_bar", reason));
    EXPECT_TRUE(bodies->calls().empty());
  }
}

TEST(Channel, AnswersTravelBackAsJsonText) {
  AppFixture f;
  auto bodies = std::make_shared<RecordingBodies>();
  // The keys go in as b, a and come out as a, b inside body, while status stays ahead of body
  // because the reply is a record with a fixed order.
  bodies->reply = morva::api::Reply{200, morva::json::Json{{"b", 1}, {"a", 2}}};
  serve_commands(f.app, std::make_shared<AccessControl>(AccessControl::built_in()), bodies);
  auto from_popover = [&](const char* command, const char* args) {
    return f.shell.invoke_from("popover", kApp, command, args);
  };
  // "stop" runs as a task: its answer arrives from another thread.
  EXPECT_EQ(*from_popover("stop", R"({"pause":true})"), R"({"status":200,"body":{"a":2,"b":1}})");
  EXPECT_EQ(*from_popover("hide", "{}"), "null");
  // Set after serve_commands: the handler shares this object, so later calls see the change. The
  // error text must reach the page without any prefix.
  bodies->status = morva::fail("No update is ready yet.");
  EXPECT_EQ(from_popover("install_update", "{}").error(), "No update is ready yet.");
}
