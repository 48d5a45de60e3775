// Single instance and links on a private session bus: two claims on two
// connections stand for two launches of the program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "linux/bus_helpers.h"
#include "platform/linux/scheme_links.h"
#include "platform/linux/single_instance_dbus.h"

using namespace morva::platform;
using namespace morva::platform::desktop;
using namespace morva::testing;

namespace {

// The tests share this one bus name, so a test that left it owned would turn the next test's First
// into Handed.
constexpr const char* kName = "app.morva.timer.Test";

// Each stands for one process, with a connection of its own. It is declared before the
// BusSingleInstance that uses it, so reverse destruction ends the instance while this reference
// still holds the connection.
struct Launch {
  GDBusConnection* bus = new_session_connection();
  ~Launch() {
    // A failed connection leaves null here, and the destructor still runs when an ASSERT returns
    // early.
    if (bus) g_object_unref(bus);
  }
};

// The launch handler appends under m and count() reads under it, so a test can poll without
// relying on the thread the handler runs on.
struct Heard {
  std::mutex m;
  std::vector<std::pair<std::vector<std::string>, std::string>> launches;
  size_t count() {
    std::lock_guard g(m);
    return launches.size();
  }
};

TEST(BusSingleInstance, ASecondLaunchHandsOverItsArgumentsAndDirectory) {
  // MORVA_NO_BUS divides the BusSingleInstance tests: when it is set, those that need a bus skip
  // themselves and WithoutASessionBusItFails runs, and the other way round when it is not.
  if (std::getenv("MORVA_NO_BUS")) GTEST_SKIP();
  Launch first_launch, second_launch;
  ASSERT_NE(first_launch.bus, nullptr) << "run under dbus-run-session";
  Heard heard;
  auto first = std::make_unique<BusSingleInstance>(first_launch.bus, kName);
  // The handler writes to heard by reference, so heard is declared before first and outlives it.
  auto role = first->claim({"/usr/bin/morva-timer"}, "/home/a", [&](std::vector<std::string> args, std::string cwd) {
    std::lock_guard g(heard.m);
    heard.launches.emplace_back(std::move(args), std::move(cwd));
  });
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, InstanceRole::First);

  BusSingleInstance second(second_launch.bus, kName);
  // Handing over must not run the second program's own handler, which would fail the test.
  auto handed = second.claim({"/usr/bin/morva-timer", "--flag"}, "/tmp/where", [](auto, auto) { FAIL(); });
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_EQ(*handed, InstanceRole::Handed);
  ASSERT_TRUE(pump_until([&] { return heard.count() == 1; }));
  {
    // count() has released the lock by now, so reading the entries needs it again.
    std::lock_guard g(heard.m);
    EXPECT_EQ(heard.launches[0].first, (std::vector<std::string>{"/usr/bin/morva-timer", "--flag"}));
    EXPECT_EQ(heard.launches[0].second, "/tmp/where");
  }

  // Once the first has ended, the next launch is the first again.
  first.reset();
  // first_launch.bus is still open here. For the third claim to be First, destroying the instance
  // must have given up the name; it cannot count on the connection closing.
  Launch third_launch;
  BusSingleInstance third(third_launch.bus, kName);
  auto again = third.claim({"/usr/bin/morva-timer"}, "/", [](auto, auto) {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, InstanceRole::First);
}

TEST(BusSingleInstance, LinksOfASecondLaunchReachTheLinkHandlerOnTheMainThread) {
  if (std::getenv("MORVA_NO_BUS")) GTEST_SKIP();
  Launch first_launch, second_launch;
  SchemeLinks links({"/usr/bin/morva-timer"});
  EXPECT_TRUE(links.current()->empty());
  std::vector<std::string> arrived;
  // A default id belongs to no thread, so the comparison below also fails if the handler never
  // ran.
  std::thread::id where;
  links.on_open([&](std::string json) {
    arrived.push_back(std::move(json));
    where = std::this_thread::get_id();
  });
  // receiver() ties the two objects together: arguments handed to this instance also go to links,
  // which picks out the scheme's links.
  BusSingleInstance first(first_launch.bus, kName, links.receiver());
  // Atomic, as this test makes no claim about the thread of the launch handler, unlike that of the
  // link handler.
  std::atomic<int> launches{0};
  ASSERT_TRUE(first.claim({"/usr/bin/morva-timer"}, "/", [&](auto, auto) { ++launches; }));

  BusSingleInstance second(second_launch.bus, kName);
  auto handed = second.claim({"/usr/bin/morva-timer", "morva://open?path=/focus"}, "/", [](auto, auto) {});
  ASSERT_TRUE(handed) << handed.error();
  ASSERT_TRUE(pump_until([&] { return !arrived.empty(); }));
  // The link arrives as a JSON array of strings, without the program's path.
  EXPECT_EQ(arrived, (std::vector<std::string>{R"(["morva://open?path=/focus"])"}));
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_EQ(*links.current(), (std::vector<std::string>{"morva://open?path=/focus"}));
  // A launch that carries a link still counts as a launch, so both handlers hear of it.
  EXPECT_TRUE(pump_until([&] { return launches == 1; }));
}

// A running program that holds the name but answers nothing (stopped, or its
// loop stuck): a later launch is asked once, gives up after its wait and
// says why; it does not take the name.
TEST(BusSingleInstance, ALaunchThatTheRunningOneDoesNotAnswerFails) {
  if (std::getenv("MORVA_NO_BUS")) GTEST_SKIP();
  Launch stuck_launch, second_launch;
  ASSERT_NE(stuck_launch.bus, nullptr) << "run under dbus-run-session";
  std::atomic<int> asked{0};
  // GDBus runs filters on its worker thread, hence the atomic counter. The filter is in place
  // before the name is requested, so no Launch call can slip past it.
  const guint filter = g_dbus_connection_add_filter(
      stuck_launch.bus,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
            g_strcmp0(g_dbus_message_get_member(message), "Launch") != 0) {
          return message;
        }
        ++*static_cast<std::atomic<int>*>(data);
        // A filter owns the message it is given: it either passes it on by returning it or, to
        // drop it, releases it and returns null. The caller then gets no reply at all.
        g_object_unref(message);
        return nullptr;
      },
      &asked, nullptr);
  GError* raw = nullptr;
  GVariant* owned = g_dbus_connection_call_sync(stuck_launch.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  ASSERT_NE(owned, nullptr) << raw->message;
  g_variant_unref(owned);

  // The short wait keeps the test quick; the claim runs into it because its call is dropped.
  BusSingleInstance second(second_launch.bus, kName, {}, std::chrono::milliseconds(200));
  auto role = second.claim({"/usr/bin/morva-timer"}, "/", [](auto, auto) { FAIL(); });
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), "another Morva Timer is running but didn't take this launch: Timeout was reached");
  EXPECT_EQ(asked.load(), 1);
  g_dbus_connection_remove_filter(stuck_launch.bus, filter);
}

TEST(BusSingleInstance, WithoutASessionBusItFails) {
  if (!std::getenv("MORVA_NO_BUS")) GTEST_SKIP();
  BusSingleInstance alone;
  auto role = alone.claim({"/usr/bin/morva-timer"}, "/", [](auto, auto) {});
  ASSERT_FALSE(role);
  // rfind from position 0 tests for a prefix, leaving the rest of the message open.
  EXPECT_EQ(role.error().rfind("there is no session bus", 0), 0u) << role.error();
}

TEST(SchemeLinks, TakesTheSchemesLinksAmongTheArguments) {
  const std::vector<std::string> argv = {"morva://quick-bar", "morva://quick-bar", "--autostart", "MORVA://open?path=/x",
                                         "https://morva.example/", "not a url", "morva:"};
  // Seven arguments give three links: the repeated one is kept once, order is kept, the scheme
  // matches in either case without the link being respelled, and a bare "morva:" counts.
  EXPECT_EQ(links_among(argv, "morva"),
            (std::vector<std::string>{"morva://quick-bar", "MORVA://open?path=/x", "morva:"}));
  SchemeLinks links(argv);
  EXPECT_EQ(links.current()->size(), 3u);
}

TEST(SchemeLinks, ArgumentsWithoutLinksChangeNothing) {
  SchemeLinks links({"/usr/bin/morva-timer", "morva://quick-bar"});
  bool called = false;
  links.on_open([&](std::string) { called = true; });
  links.arrived({"/usr/bin/morva-timer", "--autostart"});
  // Runs whatever is pending without blocking, so a queued handler call would have happened before
  // the check.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(called);
  EXPECT_EQ(*links.current(), (std::vector<std::string>{"morva://quick-bar"}));
}

// Set-up gives the handler, then reads the links the program was started
// with and routes them; links of launches that came before the handler go to
// it afterwards, from the loop, in order, and only then become current.
TEST(SchemeLinks, LinksThatComeBeforeTheHandlerAreHeldForIt) {
  SchemeLinks links({"/usr/bin/morva-timer", "morva://open?path=/start"});
  links.arrived({"/usr/bin/morva-timer", "morva://quick-bar"});
  links.arrived({"/usr/bin/morva-timer", "morva://open?path=/later"});
  // Draining the loop with no handler set must not lose the two held launches.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::vector<std::string> arrived;
  links.on_open([&](std::string json) { arrived.push_back(std::move(json)); });
  EXPECT_TRUE(arrived.empty());
  EXPECT_EQ(*links.current(), (std::vector<std::string>{"morva://open?path=/start"}));
  // One that comes now, on the main thread, waits for the loop as well.
  links.arrived({"/usr/bin/morva-timer", "morva://open?path=/last"});
  EXPECT_TRUE(arrived.empty());
  EXPECT_EQ(*links.current(), (std::vector<std::string>{"morva://open?path=/start"}));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // One call per launch, in order and not merged into one array.
  EXPECT_EQ(arrived, (std::vector<std::string>{R"(["morva://quick-bar"])", R"(["morva://open?path=/later"])",
                                               R"(["morva://open?path=/last"])"}));
  EXPECT_EQ(*links.current(), (std::vector<std::string>{"morva://open?path=/last"}));
}

}  // namespace
