/*
 * Keeps a single wake as a flag under a mutex, set by `notify` and cleared by the wait that takes
 * it. Waits with a deadline go through the given clock, and the plain sleeps use the same route
 * with a condition that never holds.
 */
#include "runtime/notifier.h"

namespace morva::runtime {

void Notifier::notify() {
  {
    std::lock_guard g(m_);
    permit_ = true;
  }
  cv_.notify_one();
}

WaitEnd Notifier::wait_until(Clock& clock, Instant deadline, std::stop_token stop) {
  std::unique_lock l(m_);
  bool woken = clock.wait_until(cv_, l, deadline, stop, [&] { return permit_; });
  // A wake wins over a stop or deadline that came at the same moment.
  if (woken) {
    permit_ = false;
    return WaitEnd::Woken;
  }
  return stop.stop_requested() ? WaitEnd::Stopped : WaitEnd::TimedOut;
}

WaitEnd Notifier::wait_for(Clock& clock, Duration d, std::stop_token stop) {
  return wait_until(clock, clock.now() + d, stop);
}

WaitEnd Notifier::wait(std::stop_token stop) {
  std::unique_lock l(m_);
  if (!cv_.wait(l, stop, [&] { return permit_; })) return WaitEnd::Stopped;
  permit_ = false;
  return WaitEnd::Woken;
}

bool sleep_for(Clock& clock, Duration d, std::stop_token stop) { return sleep_until(clock, clock.now() + d, stop); }

bool sleep_until(Clock& clock, Instant deadline, std::stop_token stop) {
  // Private to this call: nothing can notify it, so just the deadline or a stop ends the sleep.
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock l(m);
  clock.wait_until(cv, l, deadline, stop, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace morva::runtime
