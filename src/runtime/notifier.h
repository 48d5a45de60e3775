// Wakes one waiting task. A wake given while nobody waits is kept, and many
// wakes given before the next wait count as one: the polling task reads the
// timer once however often it was asked to meanwhile.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "runtime/clock.h"

namespace morva::runtime {

enum class WaitEnd { Woken, TimedOut, Stopped };

class Notifier {
 public:
  void notify();
  // Ends at once, consuming the kept wake, when one was given since the last wait.
  WaitEnd wait_until(Clock& clock, Instant deadline, std::stop_token stop);
  WaitEnd wait_for(Clock& clock, Duration d, std::stop_token stop);
  WaitEnd wait(std::stop_token stop);

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  bool permit_ = false;
};

// Sleeps on `clock`; false when a stop ended it early.
bool sleep_for(Clock& clock, Duration d, std::stop_token stop);
bool sleep_until(Clock& clock, Instant deadline, std::stop_token stop);

}  // namespace morva::runtime
