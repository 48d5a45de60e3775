#include "runtime/debounce.h"

#include <utility>

namespace morva::runtime {

bool Debounce::request(Clock& clock) {
  std::lock_guard g(m_);
  due_ = clock.now() + delay_;
  return !std::exchange(waiting_, true);
}

bool Debounce::settle(Clock& clock, std::stop_token stop) {
  std::unique_lock l(m_);
  // A deadline only ever moves later, so the waiter need not be woken when it
  // moves: it looks again when the one it waited for has passed.
  for (;;) {
    clock.wait_until(cv_, l, due_, stop, [] { return false; });
    if (stop.stop_requested()) break;
    if (clock.now() >= due_) {
      waiting_ = false;
      return true;
    }
  }
  waiting_ = false;
  return false;
}

}  // namespace morva::runtime
