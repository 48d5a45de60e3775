#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "app/polling.h"
#include "app/reading.h"
#include "app/tray.h"
#include "fakes/fixtures.h"
#include "fakes/service_app.h"

using namespace morva;
using morva::json::Json;
using morva::testing::json_answer;
using morva::testing::ServiceApp;
using morva::testing::wait_until;
using namespace std::chrono_literals;

namespace {

const char* const kTimerPath = "/api/v1/timer";

size_t readings(ServiceApp& s) { return s.svc.requests_to(kTimerPath).size(); }

}  // namespace

TEST(Poll, ReadsAtOnceThenAfterTheWait) {
  ServiceApp s;
  // The day ends 10 s after asOf: the next reading comes 12 s later.
  s.svc.set_timer(Json{{"asOf", "2026-12-16T09:30:00Z"}, {"today", {{"ms", 0}, {"rate", 1}}}, {"dayEnds", "2026-12-16T09:30:10Z"}});
  s.app().tasks.spawn([&](std::stop_token st) { app::poll(s.app(), st); });
  ASSERT_TRUE(wait_until([&] { return readings(s) == 1; }));
  ASSERT_TRUE(s.fx.clock.wait_for_waiters(1));
  s.fx.clock.advance(11'999ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(readings(s), 1u);
  s.fx.clock.advance(1ms);
  EXPECT_TRUE(wait_until([&] { return readings(s) == 2; }));
  s.app().tasks.stop_all();
}

TEST(Poll, AWakeDuringAReadingShortensExactlyOneWait) {
  ServiceApp s;
  auto slow = json_answer(200, Json{{"timer", Json{{"asOf", "2026-12-16T09:30:00Z"}, {"today", {{"ms", 0}, {"rate", 1}}}, {"dayEnds", "later"}}}});
  slow.delay = 200ms;
  s.svc.script(kTimerPath, slow);
  s.app().tasks.spawn([&](std::stop_token st) { app::poll(s.app(), st); });
  ASSERT_TRUE(wait_until([&] { return readings(s) == 1; }));
  // Three wakes while the first reading is under way.
  s.timer().poll_wake.notify();
  s.timer().poll_wake.notify();
  s.timer().poll_wake.notify();
  EXPECT_TRUE(wait_until([&] { return readings(s) == 2; }));
  ASSERT_TRUE(s.fx.clock.wait_for_waiters(1));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(readings(s), 2u);  // the third wait lasts its 30 s
  s.fx.clock.advance(30s);
  EXPECT_TRUE(wait_until([&] { return readings(s) == 3; }));
  s.app().tasks.stop_all();
}

TEST(Poll, SendsNothingWhileSignedOut) {
  ServiceApp::Options o;
  o.signed_in = false;
  ServiceApp s(o);
  s.app().tasks.spawn([&](std::stop_token st) { app::poll(s.app(), st); });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(s.fx.clock.wait_for_waiters(1));
    s.fx.clock.advance(30s);
  }
  s.timer().poll_wake.notify();
  ASSERT_TRUE(s.fx.clock.wait_for_waiters(1));
  s.app().tasks.stop_all();
  EXPECT_TRUE(s.svc.requests().empty());
}

TEST(Tick, RepaintsEverySecondAndKeepsThePopoverInReachEverySecondTick) {
  ServiceApp s;
  auto items = app::build_tray(s.app(), true);
  ASSERT_TRUE(items);
  s.app().register_tray_items(*items);
  // A running timer, so that every second gives a new face to paint.
  s.svc.set_timer(Json{{"asOf", "2026-12-16T09:30:00Z"},
                       {"running", {{"entryId", "e"}, {"clock", {{"ms", 0}, {"rate", 1}}}}},
                       {"today", {{"ms", 0}, {"rate", 1}}},
                       {"dayEnds", "2026-12-17T00:00:00Z"}});
  app::read_timer(s.app());
  std::atomic<int> reach{0};
  s.app().hooks.keep_in_reach = [&](app::App&) { ++reach; };
  s.fx.shell.clear_calls();
  s.fx.clock.advance(1s);  // past the face that the reading painted
  s.app().tasks.spawn([&](std::stop_token st) { app::tick(s.app(), st); });
  ASSERT_TRUE(s.fx.clock.wait_for_waiters(1));
  EXPECT_EQ(s.fx.shell.count("set_tray_label"), 1u);  // the first tick comes at once
  EXPECT_EQ(reach, 0);
  for (int second = 1; second <= 4; ++second) {
    s.fx.clock.advance(1s);
    ASSERT_TRUE(wait_until([&] { return s.fx.shell.count("set_tray_label") == static_cast<size_t>(second + 1); }));
    ASSERT_TRUE(s.fx.clock.wait_for_waiters(1));
  }
  EXPECT_EQ(reach, 2);  // on the 2nd and 4th ticks
  // Missed ticks come at once, one after another: three more, two of them even.
  s.fx.clock.advance(3s);
  EXPECT_TRUE(wait_until([&] { return reach == 4; }));
  s.app().tasks.stop_all();
}
