#include "runtime/task.h"

#include <atomic>
#include <vector>

namespace morva::runtime {

Tasks::~Tasks() { stop_all(); }

void Tasks::spawn(TaskBody body) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::jthread t([body = std::move(body), finished](std::stop_token st) {
    body(st);
    finished->store(true);
  });
  std::lock_guard g(m_);
  // A task started while the others are being stopped (one that spawns as it
  // winds down) is told to stop at once, and stop_all waits for it too.
  if (stopping_ > 0) t.request_stop();
  reap_locked();
  tasks_.push_back(Entry{std::move(t), std::move(finished)});
}

void Tasks::reap_locked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void Tasks::stop_all() {
  {
    std::lock_guard g(m_);
    ++stopping_;
  }
  // Tasks being joined can spawn more; go round until none is left, so that
  // nothing still runs once the state the tasks use may go away.
  for (;;) {
    std::list<Entry> all;
    {
      std::lock_guard g(m_);
      all.swap(tasks_);
      if (all.empty()) {
        --stopping_;
        return;
      }
    }
    for (auto& e : all) e.thread.request_stop();
    for (auto& e : all) e.thread.join();
  }
}

size_t Tasks::running() const {
  std::lock_guard g(m_);
  size_t n = 0;
  for (const auto& e : tasks_) n += e.finished->load() ? 0 : 1;
  return n;
}

}  // namespace morva::runtime
