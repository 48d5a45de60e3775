// Background work: each task is one std::jthread whose stop token cancels its
// sleeps, waits and HTTP transfers.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace morva::runtime {

using TaskBody = std::function<void(std::stop_token)>;

// Runs tasks that nobody waits for; stops and joins the ones still running
// when it is destroyed, and reaps finished ones as new ones start.
class Tasks {
 public:
  Tasks() = default;
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  ~Tasks();

  void spawn(TaskBody body);
  // Requests a stop of every running task and waits for all of them,
  // including those they start meanwhile.
  void stop_all();
  size_t running() const;

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void reap_locked();

  mutable std::mutex m_;
  std::list<Entry> tasks_;
  int stopping_ = 0;
};

}  // namespace morva::runtime
