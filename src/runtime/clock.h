// The injectable clock: wall time for what the program keeps and publishes,
// monotonic instants for waits. Every component that waits or reads the time
// takes one, so tests run against a manual clock and never sleep for real.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

namespace morva::runtime {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch (UTC).
  virtual int64_t wall_ms() const = 0;
  virtual Instant now() const = 0;
  // Waits on `cv` (with `lock` held on entry and exit) until `done()` holds,
  // the deadline passes on this clock or a stop is requested. Returns
  // `done()` as last seen.
  virtual bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
                          Instant deadline, std::stop_token stop, const std::function<bool()>& done) = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t wall_ms() const override;
  Instant now() const override;
  bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, Instant deadline,
                  std::stop_token stop, const std::function<bool()>& done) override;
};

// The process-wide real clock.
Clock& system_clock();

// A clock that moves only when told to. Waiters on it wake when `advance`
// passes their deadline.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t wall_ms = 1'700'000'000'000);

  int64_t wall_ms() const override;
  Instant now() const override;
  bool wait_until(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock, Instant deadline,
                  std::stop_token stop, const std::function<bool()>& done) override;

  void advance(Duration d);
  void set_wall_ms(int64_t ms);
  // Blocks (in real time, up to `limit`) until at least `n` threads wait on
  // this clock; lets a test advance only once a task is really waiting.
  bool wait_for_waiters(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  size_t waiters() const;

 private:
  mutable std::mutex m_;
  mutable std::condition_variable waiters_changed_;
  int64_t wall_;
  Duration offset_{};
  size_t waiters_ = 0;
};

}  // namespace morva::runtime
