// The recording shell that the window, tray and command tests stand on.
#include <gtest/gtest.h>

#include <thread>

#include "fakes/platform_fakes.h"
#include "fakes/shell_fake.h"

using namespace morva::platform;
using morva::testing::ShellFake;

TEST(ShellFake, WindowsRecordFailAndDeliverEvents) {
  ShellFake shell;
  // The failed call still matters later: it is the first entry that calls() must hold at the end
  // of this test.
  EXPECT_FALSE(shell.show("popover"));  // no such window
  WindowSpec spec;
  spec.label = "popover";
  spec.visible = false;
  spec.inner_size = LogicalSize{340, 560};
  ASSERT_TRUE(shell.build_window(spec));
  EXPECT_FALSE(shell.build_window(spec));  // the label is taken
  EXPECT_EQ(*shell.is_visible("popover"), false);
  ASSERT_TRUE(shell.show("popover"));
  EXPECT_EQ(*shell.is_visible("popover"), true);

  // A forced failure is keyed by method name alone and stays until succeed() lifts it, even though
  // the window itself still exists.
  shell.fail("is_visible", "gone");
  auto visible = shell.is_visible("popover");
  ASSERT_FALSE(visible);
  EXPECT_EQ(visible.error(), "gone");
  shell.succeed("is_visible");
  EXPECT_TRUE(shell.is_visible("popover"));

  std::vector<std::string> seen;
  ASSERT_TRUE(shell.on_window_event("popover", [&](const WindowEvent& e) {
    // Only a move is logged, so the close request delivered below changes the answer but leaves
    // seen with the single entry "moved 12".
    if (auto* m = std::get_if<Moved>(&e)) seen.push_back("moved " + std::to_string(m->position.x));
    if (std::holds_alternative<CloseRequested>(e)) return EventAnswer::PreventClose;
    return EventAnswer::Proceed;
  }));
  EXPECT_EQ(shell.deliver("popover", Moved{{12, 34}}), EventAnswer::Proceed);
  EXPECT_EQ(shell.deliver("popover", CloseRequested{}), EventAnswer::PreventClose);
  EXPECT_EQ(seen, (std::vector<std::string>{"moved 12"}));

  EXPECT_EQ(shell.calls().front(), "show popover");
  // Four counts the queries after build, after show, during the forced failure and after
  // succeed(), so a failing call is recorded too.
  EXPECT_EQ(shell.count("is_visible popover"), 4u);
}

TEST(ShellFake, MonitorsByPointAndPrimary) {
  ShellFake shell;
  Monitor left{{0, 0, 1440, 900}, {0, 25, 1440, 875}, 2};
  Monitor right{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}, 1};
  // The second argument is an index into the list, so 1 makes right the primary.
  shell.set_monitors({left, right}, 1);
  EXPECT_EQ(*shell.primary_monitor(), right);
  EXPECT_EQ(*shell.monitor_at(1500, 10), right);
  EXPECT_EQ(*shell.monitor_at(10, 10), left);
  // x = -5 lies left of both monitors, which start at 0 and 1440. That is a successful result
  // holding no monitor, not an error.
  EXPECT_EQ(*shell.monitor_at(-5, 10), std::nullopt);
  EXPECT_EQ(shell.monitors()->size(), 2u);
}

TEST(ShellFake, CommandsReplyFromAnyThread) {
  ShellFake shell;
  EXPECT_FALSE(shell.invoke_from("popover", "morva-app://localhost/", "snapshot"));
  // Declared outside the handler because a jthread joins when destroyed; a local one would force
  // the reply to finish before the handler returned.
  std::jthread later;
  shell.on_command([&](CommandCall call, CommandReply reply) {
    if (call.command == "snapshot") return reply(std::string("{}"));
    // The reply is captured by value since the handler's parameter may be gone when the thread
    // runs.
    later = std::jthread([reply] { reply(morva::fail("Nothing to start.")); });
  });
  EXPECT_EQ(*shell.invoke_from("popover", "morva-app://localhost/", "snapshot"), "{}");
  auto refused = shell.invoke_from("popover", "morva-app://localhost/", "start");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Nothing to start.");
}

TEST(ShellFake, RunLoopRunsSetupThenPostedJobs) {
  ShellFake shell;
  bool posted_ran = false;
  int status = shell.run_loop(
      [&]() -> morva::Status {
        (void)shell.post([&] { posted_ran = true; });
        return morva::ok();
      },
      [](RunEvent) {});
  EXPECT_EQ(status, 0);
  // Nothing waits here, so the job posted during setup must have run before run_loop returned.
  EXPECT_TRUE(posted_ran);
  EXPECT_TRUE(shell.run_event_handler());
  // A failing setup turns into exit status 1, and here the event handler may be null.
  EXPECT_EQ(shell.run_loop([]() -> morva::Status { return morva::fail("no window"); }, nullptr), 1);
}
