// The loopback listener that the browser comes back to after a sign-in or
// the Google hand-off: one request at a time on 127.0.0.1, the readers of
// its request lines, the result pages, and the waits raced against a cancel
// and a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "result.h"
#include "runtime/clock.h"
#include "runtime/oneshot.h"

namespace morva::auth {

// Why a sign-in produced no session.
struct SignInError {
  enum class Kind { Cancelled, Denied, TimedOut, Failed };
  Kind kind = Kind::Failed;
  std::string detail;  // only for Failed

  static SignInError cancelled() { return {Kind::Cancelled, {}}; }
  static SignInError denied() { return {Kind::Denied, {}}; }
  static SignInError timed_out() { return {Kind::TimedOut, {}}; }
  static SignInError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  // The text the user sees as the problem.
  std::string text() const;
  bool operator==(const SignInError&) const = default;
};

// An authorization code, or why none came.
using CodeOr = std::variant<std::string, SignInError>;

// The limits of one listening; tests shrink them.
struct ListenLimits {
  // How long one connection may take to send its request, all its reads
  // together: no client holds the listener longer, however it trickles.
  std::chrono::milliseconds request_wait{5000};
  // The most bytes of one request that are read at all.
  size_t request_max = 8192;
  size_t read_size = 1024;
};

// A TCP listener on 127.0.0.1; its socket closes when it is dropped.
class Listener {
 public:
  // Binds port 0, so that the system picks a free one. The error is the
  // system's own text.
  static Result<Listener> bind_loopback();
  Listener(Listener&& other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  uint16_t port() const { return port_; }
  int fd() const { return fd_; }

 private:
  Listener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Ends a listening at once from another thread: a cancel, a time-out or the
// program's end. Once fired it stays fired.
class Wake {
 public:
  static Result<Wake> make();
  Wake(Wake&& other) noexcept : read_(std::exchange(other.read_, -1)), write_(std::exchange(other.write_, -1)) {}
  Wake& operator=(Wake&&) = delete;
  Wake(const Wake&) = delete;
  ~Wake();

  void fire() const;
  int fd() const { return read_; }

 private:
  Wake(int read, int write) : read_(read), write_(write) {}
  int read_ = -1;
  int write_ = -1;
};

// What settles a listening: its value and the complete HTTP answer sent
// before the listener closes.
struct Settled {
  CodeOr value;
  std::string answer;
};
// Judges the first line of a request; none when it is not the awaited one,
// which is then answered with the 404.
using LineReader = std::function<std::optional<Settled>(std::string_view line)>;

inline constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Answers connections one at a time until the reader settles one, and gives
// its value; a failed accept gives Failed with the system's text. None when
// the wake fired first; the connection in hand then gets no answer. The
// listener is closed when this returns. Nothing of a request is logged.
std::optional<CodeOr> listen(Listener listener, const LineReader& reader, const Wake& wake,
                             const ListenLimits& limits = {});

// The verdict on a sign-in redirect's request line.
struct CallbackOutcome {
  enum class Kind { Code, Refused, Ignored };
  Kind kind = Kind::Ignored;
  std::string code;  // only for Code, never empty
  bool operator==(const CallbackOutcome&) const = default;
};
CallbackOutcome read_callback(std::string_view line, std::string_view expected_state, std::string_view server);
// The Google hand-off's code from a request for "/desktop", when its
// "desktop" value is the expected challenge.
std::optional<std::string> read_desktop_code(std::string_view line, std::string_view expected_desktop);

// The complete HTTP 200 answer carrying the result page. Only fixed texts
// are given to it: nothing is escaped.
std::string page(std::string_view title, std::string_view text);

// The sign-in's and the hand-off's line readers.
LineReader callback_reader(std::string expected_state, std::string server);
LineReader google_hand_off(std::string challenge);

// `listen` with the sign-in's line reader.
std::optional<CodeOr> wait_for_code(Listener listener, std::string expected_state, std::string server,
                                    const Wake& wake, const ListenLimits& limits = {});

// A listening raced against a cancel signal (a value sent, or the sender
// dropped) and a time limit on `clock`; a stop of the task counts as a cancel.
// When the listening and the cancel are both ready, either may win; a ready
// listening result always wins over the limit.
CodeOr timed_wait(Listener listener, const LineReader& reader, runtime::Oneshot<Unit>::Receiver cancel,
                  runtime::Clock& clock, runtime::Duration limit, std::stop_token stop,
                  const ListenLimits& limits = {});
// The hand-off's wait: no cancel signal, only the limit (and the task's stop).
CodeOr wait_hand_off(Listener listener, std::string challenge, runtime::Clock& clock, runtime::Duration limit,
                     std::stop_token stop, const ListenLimits& limits = {});

}  // namespace morva::auth
