/*
 * Drives waits, wakes, stops and one-shot channels from real threads, with time moved by hand on a
 * ManualClock. The timed tests share one order: a thread begins its wait, the test blocks in
 * wait_for_waiters until that wait is registered, and only then does it advance the clock, notify
 * or request a stop. The thread is joined before its atomic result is compared, so the comparison
 * sees the final value. RFC 3339 parsing and saturating arithmetic are checked directly, without
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/clock.h"
#include "runtime/debounce.h"
#include "runtime/notifier.h"
#include "runtime/oneshot.h"
#include "runtime/rfc3339.h"
#include "runtime/saturate.h"
#include "runtime/task.h"

using namespace morva::runtime;
using namespace std::chrono_literals;

namespace {

// A task that works, then waits on the notifier, as the polling task does.
// Each round waits up to an hour of manual time, so only a wake or the
// test's advance ends it.
struct Poller {
  ManualClock clock;
  Notifier wake;
  std::atomic<int> rounds{0};
  std::atomic<int> woken{0};
  // Tests spin on this to know that the task is still in its work and not yet waiting on `wake`.
  std::atomic<bool> in_work{false};
  // True lets every round pass straight through. A test that wants to hold the work must clear it
  // before start(), or the first round may already be in its wait.
  std::atomic<bool> release_work{true};
  // Declared last, so destroyed first: the spawned lambda reaches the members above through
  // `this`, and they have to outlive it.
  Tasks tasks;

  void start() {
    tasks.spawn([this](std::stop_token st) {
      while (!st.stop_requested()) {
        in_work = true;
        while (!release_work && !st.stop_requested()) std::this_thread::yield();
        in_work = false;
        auto end = wake.wait_for(clock, std::chrono::hours(1), st);
        // A stop leaves before either counter moves, so stop_all adds no round.
        if (end == WaitEnd::Stopped) return;
        // `woken` goes up before `rounds`, so a test that has seen `rounds` reach 1 can rely on
        // the matching `woken`. The difference between the two is the number of rounds ended by
        // time.
        if (end == WaitEnd::Woken) ++woken;
        ++rounds;
      }
    });
  }
};

// Moves the clock to just before `until` has passed, checks that the waiter
// `t` has not ended (`done` still 0), then onto the deadline; gives `done`
// once `t` has ended.
int end_at_the_deadline(ManualClock& clock, Duration until, std::jthread& t, const std::atomic<int>& done) {
  // `until` is the time left from now, not the wait's original length. With 30s the clock moves
  // 29,999 ms, then the last 1 ms.
  clock.advance(until - 1ms);
  // Real time, giving a waiter that ended too early the chance to store its result before the
  // check.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(done, 0);
  clock.advance(1ms);
  t.join();
  return done;
}

}  // namespace

TEST(Notifier, WakeDuringWorkEndsTheNextWaitAtOnce) {
  Poller p;
  p.release_work = false;
  p.start();
  while (!p.in_work) std::this_thread::yield();
  p.wake.notify();  // given while nobody waits
  p.release_work = true;
  while (p.rounds < 1) std::this_thread::yield();
  EXPECT_EQ(p.woken, 1);
  // No further wake: the next wait blocks until the clock passes its deadline.
  ASSERT_TRUE(p.clock.wait_for_waiters(1));
  // The task is in its second wait by now. Had the first wait left the wake in place, this one
  // would have ended too and the count would be 2.
  EXPECT_EQ(p.rounds, 1);
  p.tasks.stop_all();
}

TEST(Notifier, ManyWakesGivenDuringWorkEndOneWaitNotMany) {
  Poller p;
  p.release_work = false;
  p.start();
  while (!p.in_work) std::this_thread::yield();
  p.wake.notify();
  p.wake.notify();
  p.wake.notify();
  p.release_work = true;
  while (p.rounds < 1) std::this_thread::yield();
  ASSERT_TRUE(p.clock.wait_for_waiters(1));
  std::this_thread::sleep_for(20ms);  // room for a wrongly kept second wake to show
  EXPECT_EQ(p.rounds, 1);
  EXPECT_EQ(p.woken, 1);
  // Exactly the length of one wait, so the second round ends at its deadline.
  p.clock.advance(std::chrono::hours(1));
  while (p.rounds < 2) std::this_thread::yield();
  EXPECT_EQ(p.woken, 1);  // the second round ended by time, not by a wake
  p.tasks.stop_all();
}

TEST(Notifier, WakeEndsAWaitInProgressAndStopEndsItToo) {
  Notifier n;
  ManualClock clock;
  std::atomic<int> end{-1};
  std::jthread t([&](std::stop_token st) { end = static_cast<int>(n.wait_for(clock, std::chrono::hours(1), st)); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  n.notify();
  t.join();
  EXPECT_EQ(end, static_cast<int>(WaitEnd::Woken));

  // Same notifier, clock unmoved: the wake that ended `t` must be used up, or this wait would end
  // as Woken before the stop arrives.
  std::jthread s([&](std::stop_token st) { end = static_cast<int>(n.wait_for(clock, std::chrono::hours(1), st)); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  s.request_stop();
  s.join();
  EXPECT_EQ(end, static_cast<int>(WaitEnd::Stopped));
}

TEST(Sleep, EndsWhenTheManualClockPassesTheDeadlineOrOnStop) {
  ManualClock clock;
  std::atomic<int> done{0};
  // 1 means slept to the end, 2 means stopped; 0 is left to mean still asleep, which
  // end_at_the_deadline relies on.
  std::jthread t([&](std::stop_token st) { done = sleep_for(clock, 30s, st) ? 1 : 2; });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  EXPECT_EQ(end_at_the_deadline(clock, 30s, t, done), 1);

  // `done` still holds 1 from the first sleep, so the 2 expected below can come only from this
  // one.
  std::jthread u([&](std::stop_token st) { done = sleep_for(clock, 30s, st) ? 1 : 2; });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  u.request_stop();
  u.join();
  EXPECT_EQ(done, 2);
}

TEST(Debounce, OneWaiterFollowsTheDeadlineUntilItSettles) {
  ManualClock clock;
  Debounce debounce(600ms);
  // True tells the caller to start a waiter; false means that one is already running and will
  // follow the moved deadline.
  EXPECT_TRUE(debounce.request(clock));
  std::atomic<int> settled{0};
  std::jthread waiter([&](std::stop_token st) { settled = debounce.settle(clock, st) ? 1 : 2; });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(400ms);
  // Requests while the waiter runs start none.
  EXPECT_FALSE(debounce.request(clock));
  // Counting from the start, the request at 400 ms moved the deadline from 600 to 1000. This stops
  // at 999, and the request there moves it to 1599, so the helper finds the waiter still running
  // at 1598 and settled at 1599.
  clock.advance(599ms);
  EXPECT_FALSE(debounce.request(clock));
  EXPECT_EQ(end_at_the_deadline(clock, 600ms, waiter, settled), 1);
  // Settled: the next request needs a waiter again.
  EXPECT_TRUE(debounce.request(clock));

  std::jthread stopped([&](std::stop_token st) { settled = debounce.settle(clock, st) ? 1 : 2; });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  stopped.request_stop();
  stopped.join();
  EXPECT_EQ(settled, 2);
  // A stopped waiter gives up its role as well; otherwise later requests would count on a waiter
  // that no longer exists.
  EXPECT_TRUE(debounce.request(clock));
}

TEST(ManualClock, AdvancingMovesWallTimeAndInstantsTogether) {
  ManualClock clock(1'000);
  auto start = clock.now();
  clock.advance(1500ms);
  EXPECT_EQ(clock.wall_ms(), 2'500);
  EXPECT_EQ(clock.now() - start, std::chrono::duration_cast<Duration>(1500ms));
}

TEST(Oneshot, DeliversOnceAndClosesWhenTheSenderGoes) {
  auto [tx, rx] = Oneshot<int>::make();
  std::jthread t([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send(7)); });
  // The empty stop token can't request a stop, so only a value or a closed channel ends this wait.
  EXPECT_EQ(rx.wait({}), 7);
  EXPECT_EQ(rx.try_take(), std::nullopt);

  // Holds the receiver outside the block, so that it outlives the sender destroyed at the closing
  // brace.
  std::optional<Oneshot<int>::Receiver> rx2;
  {
    auto [tx2, r] = Oneshot<int>::make();
    rx2.emplace(std::move(r));
  }  // sender dropped unsent
  EXPECT_EQ(rx2->wait({}), std::nullopt);
}

TEST(Oneshot, TimedWaitEndsAtTheDeadline) {
  ManualClock clock;
  // `tx` stays alive to the end of the test, so the empty result comes from the deadline and not
  // from a closed channel.
  auto [tx, rx] = Oneshot<int>::make();
  // Starts with a value, so the empty result has to be written by the wait.
  std::optional<int> got = 1;
  // The deadline is computed inside the thread. Advancing before the waiter is registered could
  // put it at 20 s instead of 10 s, and the join would hang.
  std::jthread t([&, rx = std::move(rx)](std::stop_token st) mutable { got = rx.wait_until(clock, clock.now() + 10s, st); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(10s);
  t.join();
  EXPECT_EQ(got, std::nullopt);
}

TEST(Tasks, StopAllCancelsRunningTasksAndReapsFinishedOnes) {
  Tasks tasks;
  ManualClock clock;
  std::atomic<int> stopped{0};
  for (int i = 0; i < 3; ++i) {
    tasks.spawn([&](std::stop_token st) {
      if (!sleep_for(clock, std::chrono::hours(1), st)) ++stopped;
    });
  }
  ASSERT_TRUE(clock.wait_for_waiters(3));
  EXPECT_EQ(tasks.running(), 3u);
  tasks.stop_all();
  // Reaches 3 only if stop_all waits for the tasks to end, not merely asks them to.
  EXPECT_EQ(stopped, 3);
  EXPECT_EQ(tasks.running(), 0u);
}

// A task that starts another as it winds down (as opening a window at launch
// does) must not leave that one running once stop_all has returned.
TEST(Tasks, StopAllWaitsForTasksStartedWhileStopping) {
  Tasks tasks;
  ManualClock clock;
  std::atomic<bool> child_done{false};
  std::atomic<bool> child_saw_stop{false};
  tasks.spawn([&](std::stop_token st) {
    // The result is ignored on purpose: the stop ends this sleep, and the child is then spawned
    // while stop_all is already running.
    sleep_for(clock, std::chrono::hours(1), st);
    tasks.spawn([&](std::stop_token child) {
      // The clock stands still in this test, so only a stop can end the child's hour.
      child_saw_stop = !sleep_for(clock, std::chrono::hours(1), child);
      child_done = true;
    });
  });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  tasks.stop_all();
  EXPECT_TRUE(child_done);
  EXPECT_TRUE(child_saw_stop);
  EXPECT_EQ(tasks.running(), 0u);
}

struct Rfc3339Case {
  const char* text;
  std::optional<int64_t> ms;
};

TEST(Rfc3339, ReadsOffsetsFractionsAndRefusesWhatIsNoMoment) {
  // Digits beyond the millisecond are cut, not rounded: .0019999 gives 1. Offsets are subtracted,
  // so 02:00 at +02:00 is 0, and a moment 0.1 s before 1970 is -100. Second 60 is taken as the
  // following midnight, here the start of 2017.
  const Rfc3339Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.5Z", 1500},
      {"1970-01-01T00:00:00.0019999Z", 1},
      {"1970-01-01T00:00:00.123456789123Z", 123},
      {"1970-01-01T02:00:00+02:00", 0},
      {"1969-12-31T19:00:00-05:00", 0},
      {"1969-12-31T23:59:59.9Z", -100},
      {"2026-12-16T09:30:00z", 1797413400000},
      {"2026-12-16t09:30:00Z", 1797413400000},
      {"2026-12-16 09:30:00Z", 1797413400000},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2016-12-31T23:59:60Z", 1483228800000},
      {"0000-01-01T00:00:00Z", -62167219200000},
      {"9999-12-31T23:59:59.999Z", 253402300799999},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-12-16T24:00:00Z", std::nullopt},
      {"2026-12-16T09:60:00Z", std::nullopt},
      {"2026-12-16T09:30:00", std::nullopt},
      {"2026-12-16T09:30:00+0200", std::nullopt},
      {"2026-12-16T09:30:00+24:00", std::nullopt},
      {"2026-12-16T09:30:00.Z", std::nullopt},
      {"2026-12-16T09:30Z", std::nullopt},
      {"2026-12-16", std::nullopt},
      {"2026-12-16T09:30:00Z ", std::nullopt},
      {" 2026-12-16T09:30:00Z", std::nullopt},
      {"+2026-12-16T09:30:00Z", std::nullopt},
      {"", std::nullopt},
      {"not a time", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms) << c.text;
}

TEST(Saturate, DoubleToIntegerAndArithmeticNeverOverflow) {
  constexpr auto max = std::numeric_limits<int64_t>::max();
  constexpr auto min = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(saturate_i64(1e300), max);
  EXPECT_EQ(saturate_i64(-1e300), min);
  EXPECT_EQ(saturate_i64(std::nan("")), 0);
  // This is 2^63, one more than the largest int64_t; converting it with a plain cast would be
  // undefined.
  EXPECT_EQ(saturate_i64(9223372036854775808.0), max);
  EXPECT_EQ(saturate_i64(-12.9), -12);
  EXPECT_EQ(sat_add(max, 1), max);
  EXPECT_EQ(sat_add(min, -1), min);
  EXPECT_EQ(sat_sub(min, 1), min);
  EXPECT_EQ(sat_sub(max, -1), max);
  EXPECT_EQ(sat_mul(max / 2, 3), max);
  // The sign of the true product picks the end: about -1.5 times the maximum lands on the minimum.
  EXPECT_EQ(sat_mul(max / 2, -3), min);
  EXPECT_EQ(sat_mul(1000, 3), 3000);
}
