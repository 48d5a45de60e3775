/*
 * Waits on the loopback address for the browser request that carries a code, and gives that code
 * or an error. For each connection listen calls serve, which reads the request and hands its first
 * line to a LineReader; a line the reader does not take gets the 404, and the next connection is
 * accepted. The waits for a connection and for request bytes also poll the Wake's pipe, so another
 * thread can end them. timed_wait builds on this with a watcher thread that records its reason in
 * an atomic and fires the Wake.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <random>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/saturate.h"
#include "url/url.h"

namespace morva::auth {

std::string SignInError::text() const {
  switch (kind) {
    case Kind::Cancelled: return "Sign-in cancelled.";
    case Kind::Denied: return "Morva Timer wasn't allowed. Sign in again whenever you're ready.";
    case Kind::TimedOut: return "Sign-in took too long. Try again.";
    case Kind::Failed: break;
  }
  return detail;
}


namespace {

std::string system_text(int error) { return std::system_category().message(error); }

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Errors of accept that concern only the one connection that failed: the
// listener goes on with the next.
bool passing_accept_error(int error) {
  switch (error) {
    case EINTR:
    // The listening socket does not block: a connection that vanished between poll and accept
    // shows up here, and the listener waits again.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

enum class Ready { Yes, Woken, TimedOut, Failed };

using Steady = std::chrono::steady_clock;

// Waits for `fd` to be readable, for the wake, or for `deadline` to pass
// (none: no limit). The wake wins when both are ready.
Ready wait_readable(int fd, const Wake& wake, std::optional<Steady::time_point> deadline_at) {
  const auto deadline = deadline_at.value_or(Steady::time_point::max());
  for (;;) {
    int timeout = -1;
    if (deadline_at) {
      // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would be 0 and end the wait
      // before its deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
      if (left <= 0) return Ready::TimedOut;
      // Capped to fit poll's int; a longer wait comes round the loop and works out what is left
      // again.
      timeout = static_cast<int>(std::min<int64_t>(left, 1'000'000));
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Ready::Failed;
    }
    if (fds[1].revents != 0) return Ready::Woken;
    if (fds[0].revents != 0) return Ready::Yes;
  }
}

// The request's bytes as far as they came: up to the first CR LF, the end
// of the stream, the connection's one deadline, or the size limit. None
// when the wake fired.
std::optional<std::string> read_request(int conn, const Wake& wake, const ListenLimits& limits) {
  const auto deadline = Steady::now() + limits.request_wait;
  std::string buffer;
  buffer.reserve(limits.read_size);
  // At least one byte: a recv of zero bytes returns 0, which would look like the end of the
  // stream.
  std::vector<char> area(std::max<size_t>(limits.read_size, 1));
  while (buffer.size() < limits.request_max) {
    const Ready ready = wait_readable(conn, wake, deadline);
    if (ready == Ready::Woken) return std::nullopt;
    if (ready != Ready::Yes) break;
    // Never more than the limit in all, whatever the read size.
    const size_t room = std::min(area.size(), limits.request_max - buffer.size());
    ssize_t got;
    do {
      got = ::recv(conn, area.data(), room, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) break;
    buffer.append(area.data(), static_cast<size_t>(got));
    if (buffer.size() < 2) continue;
    // The whole buffer is searched, so a CR at the end of one read and an LF at the start of the
    // next still match.
    if (buffer.find("\r\n") != std::string::npos) break;
  }
  return buffer;
}

std::string first_line(std::string_view bytes) {
  // Made valid first, so the readers get well-formed text. Without an LF the whole text counts as
  // the line, as with a request cut off at the size limit.
  std::string text = url::to_valid_utf8(bytes);
  if (const size_t lf = text.find('\n'); lf != std::string::npos) {
    text.resize(lf);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

void write_all(int conn, std::string_view answer) {
  while (!answer.empty()) {
    // With MSG_NOSIGNAL a client that has gone gives an error here in place of SIGPIPE, which by
    // default ends the process.
    const ssize_t sent = ::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A send that ran into SO_SNDTIMEO also lands here, and the rest of the answer is dropped; the
    // settled value stands all the same.
    if (sent <= 0) return;
    answer.remove_prefix(static_cast<size_t>(sent));
  }
}

// One request: read, judged, answered. The settled value when the reader
// took it; none with `woken` set when the wake fired meanwhile.
std::optional<Settled> serve(int conn, const LineReader& reader, const Wake& wake, const ListenLimits& limits,
                             bool& woken) {
  // A client that stops reading cannot hold the answer up for long.
  timeval send_wait{};
  // Split into seconds and microseconds: 1500 ms gives 1 and 500000.
  send_wait.tv_sec = limits.request_wait.count() / 1000;
  send_wait.tv_usec = static_cast<suseconds_t>((limits.request_wait.count() % 1000) * 1000);
  (void)::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait);
  auto request = read_request(conn, wake, limits);
  if (!request) {
    woken = true;
    return std::nullopt;
  }
  auto settled = reader(first_line(*request));
  write_all(conn, settled ? std::string_view(settled->answer) : kNotFound);
  (void)::shutdown(conn, SHUT_WR);
  return settled;
}

// Splits at runs of white space (Unicode's White_Space, as UTF-8).
std::vector<std::string_view> words(std::string_view text);

}  // namespace

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<Listener> Listener::bind_loopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(system_text(errno));
  // Owns the descriptor from here, so each failure below closes it. The error text is built before
  // that close can change errno.
  Listener listener(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // getsockname overwrites addr with the port the system chose, which the zero sin_port had left
  // open.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return fail(system_text(errno));
  }
  listener.port_ = ntohs(addr.sin_port);
  return listener;
}

Result<Wake> Wake::make() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(system_text(errno));
  return Wake(fds[0], fds[1]);
}

Wake::~Wake() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

void Wake::fire() const {
  // The waits only poll the read end and leave the byte there, which is what keeps a fired Wake
  // fired.
  const char byte = 1;
  // A full pipe is already fired.
  (void)!::write(write_, &byte, 1);
}

std::optional<CodeOr> listen(Listener listener, const LineReader& reader, const Wake& wake,
                             const ListenLimits& limits) {
  for (;;) {
    const Ready ready = wait_readable(listener.fd(), wake, std::nullopt);
    if (ready == Ready::Woken) return std::nullopt;
    if (ready == Ready::Failed) return SignInError::failed(system_text(errno));
    const int conn = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (passing_accept_error(errno)) continue;
      return SignInError::failed(system_text(errno));
    }
    // Closes at the end of each pass, so one connection is finished before the next is accepted.
    Fd connection(conn);
    bool woken = false;
    auto settled = serve(conn, reader, wake, limits, woken);
    // Tested apart from settled, which is empty both for a wake and for a line the reader passed
    // over.
    if (woken) return std::nullopt;
    if (settled) return std::move(settled->value);
  }
}

namespace {

// Decodes the code point at `i` and moves `i` past it. A byte that does not
// start a whole UTF-8 sequence counts as U+FFFD on its own.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length; 0 marks bytes that cannot start a sequence, such as 0x80 to
  // 0xC1. What the ranges let through is still checked as a whole below.
  const size_t len = b0 < 0x80 ? 1 : b0 >= 0xc2 && b0 < 0xe0 ? 2 : b0 >= 0xe0 && b0 < 0xf0 ? 3 : b0 >= 0xf0 && b0 < 0xf5 ? 4 : 0;
  if (len == 0 || i + len > s.size() || !url::is_valid_utf8(s.substr(i, len))) {
    ++i;
    return 0xfffd;
  }
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2 80
  // 89 starts as 2, becomes 0x80, then 0x2009, a thin space.
  char32_t cp = len == 1 ? b0 : b0 & (0x7f >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  i += len;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    // Kept from before the decoding moves i, so a word ends ahead of its separator's first byte.
    // "GET /x" pushes bytes 0 to 2 at the space, then starts a word at 4.
    const size_t at = i;
    if (is_white_space(next_code_point(text, i))) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// The URL that a request line asks for on the listener: "GET" and a target.
std::optional<url::Url> get_target(std::string_view line) {
  const auto w = words(line);
  if (w.size() < 2 || w[0] != "GET") return std::nullopt;
  // A request line normally carries just a path and query, so a host is put in front to give the
  // parser a full URL; the readers look at path and query alone.
  auto target = url::parse("http://127.0.0.1" + std::string(w[1]));
  if (!target) return std::nullopt;
  return std::move(*target);
}

}  // namespace

CallbackOutcome read_callback(std::string_view line, std::string_view expected_state, std::string_view server) {
  const CallbackOutcome ignored;
  const auto target = get_target(line);
  if (!target || target->path() != "/callback") return ignored;
  const url::FormPairs pairs = target->query_pairs();
  // The state is tested before error and code, so a request without the right one can neither
  // finish nor refuse the sign-in. A missing state differs from any expected one, even an empty
  // one.
  if (url::form_get(pairs, "state") != expected_state) return ignored;
  // iss may be absent, but when given it must name the server. Trailing slashes are cut from iss
  // alone, so server has to be passed without one.
  if (auto iss = url::form_get(pairs, "iss")) {
    std::string_view issuer = *iss;
    while (!issuer.empty() && issuer.back() == '/') issuer.remove_suffix(1);
    if (issuer != server) return ignored;
  }
  // An error wins over a code in the same request.
  if (url::form_get(pairs, "error")) return {CallbackOutcome::Kind::Refused, {}};
  auto code = url::form_get(pairs, "code");
  if (!code || code->empty()) return ignored;
  return {CallbackOutcome::Kind::Code, std::move(*code)};
}

std::optional<std::string> read_desktop_code(std::string_view line, std::string_view expected_desktop) {
  const auto target = get_target(line);
  if (!target || target->path() != "/desktop") return std::nullopt;
  const url::FormPairs pairs = target->query_pairs();
  if (url::form_get(pairs, "desktop") != expected_desktop) return std::nullopt;
  auto code = url::form_get(pairs, "code");
  if (!code || code->empty()) return std::nullopt;
  return code;
}

std::string page(std::string_view title, std::string_view text) {
  static constexpr std::string_view kStyle =
      "body{margin:0;min-height:100vh;display:grid;place-items:center;font:15px/1.5 -apple-system,"
      "BlinkMacSystemFont,'Segoe UI',sans-serif;background:#120e12;color:#f3ebe0}main{max-width:28rem;"
      "padding:2rem;text-align:center}h1{font-size:20px;margin:0 0 .5rem}p{margin:0;color:#b8ab9b}b{color:#e8a33d}";
  std::string doc;
  doc += "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width\"><title>";
  doc += title;
  doc += "</title><style>";
  doc += kStyle;
  doc += "</style></head><body><main><h1>";
  doc += title;
  doc += "</h1><p>";
  doc += text;
  doc += "</p></main></body></html>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(doc.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + doc;
}

LineReader callback_reader(std::string expected_state, std::string server) {
  // The closure owns both strings, as the reader is used after this function has returned.
  return [state = std::move(expected_state), server = std::move(server)](std::string_view line)
             -> std::optional<Settled> {
    CallbackOutcome outcome = read_callback(line, state, server);
    switch (outcome.kind) {
      case CallbackOutcome::Kind::Code:
        return Settled{std::move(outcome.code),
                       page("You're signed in",
                            "Morva Timer has your timer now: it's in your menu bar, or the system tray on Windows. "
                            "You can close this tab.")};
      case CallbackOutcome::Kind::Refused:
        return Settled{SignInError::denied(), page("Not signed in", "Morva Timer wasn't allowed. You can close this tab.")};
      case CallbackOutcome::Kind::Ignored: break;
    }
    return std::nullopt;
  };
}

LineReader google_hand_off(std::string challenge) {
  return [challenge = std::move(challenge)](std::string_view line) -> std::optional<Settled> {
    // There is no refusal here: only a matching code settles the hand-off, and other requests are
    // passed over.
    auto code = read_desktop_code(line, challenge);
    if (!code) return std::nullopt;
    return Settled{std::move(*code), page("You're signed in", "Go back to Morva.")};
  };
}

std::optional<CodeOr> wait_for_code(Listener listener, std::string expected_state, std::string server,
                                    const Wake& wake, const ListenLimits& limits) {
  return listen(std::move(listener), callback_reader(std::move(expected_state), std::move(server)), wake, limits);
}

CodeOr timed_wait(Listener listener, const LineReader& reader, runtime::Oneshot<Unit>::Receiver cancel,
                  runtime::Clock& clock, runtime::Duration limit, std::stop_token stop, const ListenLimits& limits) {
  auto wake = Wake::make();
  if (!wake) return SignInError::failed(wake.error());
  const runtime::Instant deadline = clock.now() + limit;
  enum class Side { None, Cancelled, TimedOut };
  std::atomic<Side> side{Side::None};
  // Watches the cancel signal and the limit; ends the listening through the
  // wake. Stopped without a word once the listening has ended by itself.
  std::jthread watcher([&](std::stop_token own) {
    const bool sent = cancel.wait_until(clock, deadline, own).has_value();
    // own is stopped by two parties: the task's stop, passed on below, and the plain end of the
    // listening. In the second case, with nothing sent, side stays None and the wake unfired.
    if (!sent && own.stop_requested() && !stop.stop_requested()) return;
    // A wait that came back empty before the deadline also counts as a cancel. side is stored
    // before fire, so a wake always has its reason.
    side = (sent || stop.stop_requested() || clock.now() < deadline) ? Side::Cancelled : Side::TimedOut;
    wake->fire();
  });
  std::optional<CodeOr> listened;
  {
    // Runs at once if stop was already requested, so a stop from before this call is not lost.
    std::stop_callback task_stopped(stop, [&] { watcher.request_stop(); });
    listened = listen(std::move(listener), reader, *wake, limits);
    watcher.request_stop();
    // After the join nothing writes side, so the load below is final. Without request_stop first,
    // the join could last until the cancel or the limit.
    watcher.join();
  }
  const Side other = side.load();
  if (listened) {
    // Both sides ready at once: neither has priority over the other.
    if (other == Side::Cancelled && std::random_device{}() % 2 == 0) return SignInError::cancelled();
    return std::move(*listened);
  }
  // Reached only after a wake, so side holds Cancelled or TimedOut.
  return other == Side::TimedOut ? SignInError::timed_out() : SignInError::cancelled();
}

CodeOr wait_hand_off(Listener listener, std::string challenge, runtime::Clock& clock, runtime::Duration limit,
                     std::stop_token stop, const ListenLimits& limits) {
  // No cancel signal: the sender lives as long as the wait.
  auto [never, receiver] = runtime::Oneshot<Unit>::make();
  // An early end of never would read as a cancel and cut the wait short.
  return timed_wait(std::move(listener), google_hand_off(std::move(challenge)), std::move(receiver), clock, limit,
                    stop, limits);
}

}  // namespace morva::auth
