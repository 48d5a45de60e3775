// The OAuth exchanges with the service: its three reply records, the PKCE
// pair, the authorization address, sessions from token replies, refused
// refreshes, the texts of requests that got no answer, the interactive
// sign-in with its client registration and code exchange, and the loopback
// listener that the browser comes back to.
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

#include "api.h"
#include "http/client.h"
#include "result.h"
#include "runtime/clock.h"
#include "runtime/oneshot.h"
#include "store.h"

namespace morva::auth {

// The reply to the client registration.
struct Registered {
  std::string client_id;
};

// The reply to a code exchange or a refresh.
struct Tokens {
  std::string access_token;
  std::string refresh_token;
  int64_t expires_in = 0;  // seconds
};

// The body of a refused token request.
struct Refusal {
  std::string error;
  std::optional<std::string> error_description;
};

// Readers of reply bodies. Their errors never quote the body.
Result<Registered> read_registered(std::string_view body);
Result<Tokens> read_tokens(std::string_view body);
Result<Refusal> read_refusal(std::string_view body);
// The text of a 2xx reply that could not be read as the record expected.
std::string undecodable(const std::string& reader_error);

// n random bytes from the secure generator, base64url without padding.
std::string random_text(size_t n);
std::string base64url(std::string_view bytes);

struct Pkce {
  std::string verifier;
  std::string challenge;
};
// S256: the challenge is base64url(SHA-256(verifier)).
std::string challenge_of(std::string_view verifier);
Pkce pkce();

inline constexpr std::string_view kScope = "time today";
// The resource indicator of a server: the timer API.
std::string resource_of(std::string_view server);

std::string authorize_url(std::string_view server, std::string_view client_id, std::string_view redirect_uri,
                          std::string_view challenge, std::string_view state);

// accessExpiresAt = now + expires_in seconds, saturating at the ends of the range.
store::Session session_from(std::string_view server, std::string_view client_id, const Tokens& tokens, int64_t now_ms);

// The text of an answer that is neither a success nor a known refusal.
std::string answered(uint16_t status);

// A refused refresh: the OAuth error code, compared exactly.
api::ApiError refusal_of(uint16_t status, std::optional<std::string_view> error);

// The refresh-token grant for the session. The new session keeps the
// server and client id, and its expiry counts from when the answer came
// (read from `clock`); a refusal or a failure is the error.
std::variant<store::Session, api::ApiError> refresh(const http::Client& client, const store::Session& session,
                                                    const runtime::Clock& clock, std::stop_token stop = {});

// The host of a server address; the whole text when it has none.
std::string host_of(std::string_view server);

// The text of an OAuth request that got no answer.
std::string unreachable(std::string_view server, const http::Failure& failure);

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

// --- The loopback listener ---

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

// --- The interactive sign-in ---

// The client id that the service gave a new registration, or the text of
// why it did not.
Result<std::string> register_client(const http::Client& client, std::string_view server,
                                    std::string_view client_name, std::string_view redirect_uri,
                                    std::stop_token stop = {});

// The registration body, compact, its keys in order.
std::string registration_body(std::string_view client_name, std::string_view redirect_uri);

// The name the program registers under: "Morva Timer on <host>", the host
// trimmed and without trailing ".local" and ".lan", at most 100 characters.
std::string client_name_from(std::string_view host_name);
// The same for this computer.
std::string client_name();

struct SignInSteps {
  std::string server;
  std::string client_name;
  const http::Client& client;
  // Shows the authorization page: the main window, or the browser.
  std::function<Status(const std::string& authorize_url)> open_page;
  runtime::Clock& clock;
  runtime::Duration limit = std::chrono::seconds(600);
  ListenLimits listen{};
};

// Registration, PKCE, the authorization page, the wait for the browser's
// return (raced against `cancel` under the limit) and the code exchange.
std::variant<store::Session, SignInError> sign_in(const SignInSteps& steps, runtime::Oneshot<Unit>::Receiver cancel,
                                                  std::stop_token stop = {});

}  // namespace morva::auth
