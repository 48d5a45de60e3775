// Doing something once a burst of requests has settled, with one waiter for
// the whole burst instead of one per request.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "runtime/clock.h"

namespace morva::runtime {

class Debounce {
 public:
  explicit Debounce(Duration delay) : delay_(delay) {}
  Debounce(const Debounce&) = delete;
  Debounce& operator=(const Debounce&) = delete;

  // Moves the deadline to `delay` after now. True when no waiter runs: the
  // caller then starts one, a task that calls `settle` and acts when that
  // gives true.
  bool request(Clock& clock);
  // Waits until the deadline passes without being moved again. False when a
  // stop ended the wait; either way the next request starts a new waiter.
  bool settle(Clock& clock, std::stop_token stop);

 private:
  const Duration delay_;
  std::mutex m_;
  std::condition_variable_any cv_;
  Instant due_{};
  bool waiting_ = false;
};

}  // namespace morva::runtime
