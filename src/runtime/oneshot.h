// A one-shot channel: one value sent once, received once. A sender dropped
// without sending closes the channel, which ends the receiver's wait.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "runtime/clock.h"

namespace morva::runtime {

template <class T>
class Oneshot {
  struct State {
    std::mutex m;
    std::condition_variable_any cv;
    std::optional<T> value;
    bool closed = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // False when the value was already sent.
    bool send(T value) {
      if (!s_) return false;
      {
        std::lock_guard g(s_->m);
        if (s_->closed) return false;
        s_->value = std::move(value);
        s_->closed = true;
      }
      s_->cv.notify_all();
      s_.reset();
      return true;
    }

   private:
    void close() {
      if (!s_) return;
      {
        std::lock_guard g(s_->m);
        s_->closed = true;
      }
      s_->cv.notify_all();
      s_.reset();
    }
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}

    // The value once sent; none when the sender went away without one, the
    // deadline passed or a stop was requested.
    std::optional<T> wait_until(Clock& clock, Instant deadline, std::stop_token stop) {
      std::unique_lock l(s_->m);
      clock.wait_until(s_->cv, l, deadline, stop, [&] { return s_->closed; });
      return take_locked();
    }
    std::optional<T> wait(std::stop_token stop) {
      std::unique_lock l(s_->m);
      s_->cv.wait(l, stop, [&] { return s_->closed; });
      return take_locked();
    }
    std::optional<T> try_take() {
      std::lock_guard g(s_->m);
      return take_locked();
    }

   private:
    std::optional<T> take_locked() { return std::exchange(s_->value, std::nullopt); }
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace morva::runtime
