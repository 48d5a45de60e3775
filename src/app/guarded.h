// A value behind a plain mutex: lock, copy or change, unlock. Nothing that
// waits runs inside `with`, and no other lock is taken there.
#pragma once

#include <mutex>
#include <utility>

namespace morva::app {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard g(m_);
    return std::forward<F>(f)(value_);
  }
  T get() const {
    std::lock_guard g(m_);
    return value_;
  }
  void set(T value) {
    std::lock_guard g(m_);
    value_ = std::move(value);
  }
  // Puts `value` in and gives back what was there.
  T exchange(T value) {
    std::lock_guard g(m_);
    return std::exchange(value_, std::move(value));
  }

 private:
  mutable std::mutex m_;
  T value_{};
};

}  // namespace morva::app
