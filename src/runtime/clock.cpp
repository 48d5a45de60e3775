#include "runtime/clock.h"

namespace morva::runtime {

int64_t SystemClock::wall_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Instant SystemClock::now() const { return std::chrono::steady_clock::now(); }

bool SystemClock::wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             Instant deadline, std::stop_token stop, const std::function<bool()>& done) {
  return cv.wait_until(lock, stop, deadline, done);
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock(int64_t wall_ms) : wall_(wall_ms) {}

int64_t ManualClock::wall_ms() const {
  std::lock_guard g(m_);
  return wall_;
}

Instant ManualClock::now() const {
  std::lock_guard g(m_);
  return Instant{} + offset_;
}

bool ManualClock::wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                             Instant deadline, std::stop_token stop, const std::function<bool()>& done) {
  {
    std::lock_guard g(m_);
    // Counted before the loop first reads the time, so an `advance` made after `wait_for_waiters`
    // returns is still seen.
    ++waiters_;
  }
  waiters_changed_.notify_all();
  // The waiter looks at the manual time in short real slices: notifying the
  // waiters' own condition variables from `advance` would need their mutexes,
  // which may be gone by then.
  while (!done() && now() < deadline && !stop.stop_requested()) {
    // Sleeping releases `lock`, which lets other threads change what `done` reads.
    cv.wait_for(lock, stop, std::chrono::milliseconds(1), [&] { return done() || now() >= deadline; });
  }
  {
    std::lock_guard g(m_);
    --waiters_;
  }
  waiters_changed_.notify_all();
  return done();
}

void ManualClock::advance(Duration d) {
  std::lock_guard g(m_);
  offset_ += d;
  // Whole milliseconds only: a step of 1.5 ms adds 1 here, while the offset keeps all of it.
  wall_ += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

void ManualClock::set_wall_ms(int64_t ms) {
  std::lock_guard g(m_);
  // The offset stays as it is, so no waiter's deadline comes nearer.
  wall_ = ms;
}

bool ManualClock::wait_for_waiters(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock l(m_);
  return waiters_changed_.wait_for(l, limit, [&] { return waiters_ >= n; });
}

size_t ManualClock::waiters() const {
  std::lock_guard g(m_);
  return waiters_;
}

}  // namespace morva::runtime
