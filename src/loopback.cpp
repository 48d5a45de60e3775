#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "json/fields.h"
#include "runtime/saturate.h"
#include "url/url.h"

namespace morva::auth {

using json::FieldRule;
using json::Json;

namespace {

constexpr std::array<FieldRule, 1> kRegisteredFields{{{"client_id", true, false}}};
constexpr json::RecordShape kRegisteredShape{"struct Registered", "struct Registered with 1 element",
                                             kRegisteredFields};
constexpr std::array<FieldRule, 3> kTokensFields{{
    {"access_token", true, false},
    {"refresh_token", true, false},
    {"expires_in", true, false},
}};
constexpr json::RecordShape kTokensShape{"struct Tokens", "struct Tokens with 3 elements", kTokensFields};
constexpr std::array<FieldRule, 2> kRefusalFields{{{"error", true, false}, {"error_description", false, true}}};
constexpr json::RecordShape kRefusalShape{"struct Refusal", "struct Refusal with 2 elements", kRefusalFields};

template <class R, class F>
Result<R> read_body(std::string_view body, const json::RecordShape& shape, F&& field) {
  auto parsed = json::parse_for(body, shape);
  if (!parsed) return std::move(parsed).take_error();
  return json::read_record<R>(*parsed, shape, std::forward<F>(field));
}

}  // namespace

Result<Registered> read_registered(std::string_view body) {
  return read_body<Registered>(body, kRegisteredShape,
                               [](Registered& r, size_t, const Json& f) { return json::read_string(f, r.client_id); });
}

Result<Tokens> read_tokens(std::string_view body) {
  return read_body<Tokens>(body, kTokensShape, [](Tokens& r, size_t i, const Json& f) -> Status {
    switch (i) {
      case 0: {
        if (auto st = json::read_string(f, r.access_token); !st) return st;
        // A token that no request can carry would be kept until it expires,
        // and every call would fail without the 401 that refreshes it.
        if (!http::header_safe(r.access_token)) return fail("invalid value: an access token with a control character");
        return ok();
      }
      case 1: return json::read_string(f, r.refresh_token);
      default: return json::read_i64(f, r.expires_in);
    }
  });
}

Result<Refusal> read_refusal(std::string_view body) {
  return read_body<Refusal>(body, kRefusalShape, [](Refusal& r, size_t i, const Json& f) -> Status {
    if (i == 0) return json::read_string(f, r.error);
    return json::read_optional_string(f, r.error_description);
  });
}

std::string undecodable(const std::string& reader_error) { return "error decoding response body: " + reader_error; }

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    const uint32_t n = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::string random_text(size_t n) {
  std::vector<unsigned char> bytes(n);
  // The generator failing leaves nothing safe to hand out; stopping beats a
  // predictable verifier or state.
  if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) std::abort();
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string challenge_of(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr) != 1) std::abort();
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), len));
}

Pkce pkce() {
  Pkce p;
  p.verifier = random_text(32);
  p.challenge = challenge_of(p.verifier);
  return p;
}

std::string resource_of(std::string_view server) { return std::string(server) + "/api/v1/timer"; }

std::string authorize_url(std::string_view server, std::string_view client_id, std::string_view redirect_uri,
                          std::string_view challenge, std::string_view state) {
  return http::with_query(std::string(server) + "/oauth/authorize",
                          {
                              {"response_type", "code"},
                              {"client_id", std::string(client_id)},
                              {"redirect_uri", std::string(redirect_uri)},
                              {"code_challenge", std::string(challenge)},
                              {"code_challenge_method", "S256"},
                              {"state", std::string(state)},
                              {"resource", resource_of(server)},
                              {"scope", std::string(kScope)},
                          });
}

store::Session session_from(std::string_view server, std::string_view client_id, const Tokens& tokens,
                            int64_t now_ms) {
  return store::Session{
      std::string(server),
      std::string(client_id),
      tokens.access_token,
      tokens.refresh_token,
      runtime::sat_add(now_ms, runtime::sat_mul(tokens.expires_in, 1000)),
  };
}

api::ApiError refusal_of(uint16_t status, std::optional<std::string_view> error) {
  if (error == "invalid_grant" || error == "invalid_client" || error == "invalid_target") return api::ApiError::ended();
  if (error == "invalid_scope") return api::ApiError::scope();
  return api::ApiError::message(answered(status));
}

std::string answered(uint16_t status) { return "Morva answered " + std::to_string(status) + ". Trying again soon."; }

std::variant<store::Session, api::ApiError> refresh(const http::Client& client, const store::Session& session,
                                                    const runtime::Clock& clock, std::stop_token stop) {
  const auto outcome = client.send(http::form_request(http::Method::Post, session.server + "/api/oauth/token",
                                                      {
                                                          {"grant_type", "refresh_token"},
                                                          {"refresh_token", session.refresh_token},
                                                          {"client_id", session.client_id},
                                                          {"resource", resource_of(session.server)},
                                                          {"scope", std::string(kScope)},
                                                      }),
                                   stop);
  if (const auto* failure = std::get_if<http::Failure>(&outcome)) {
    return api::ApiError::message(unreachable(session.server, *failure));
  }
  const auto& response = std::get<http::Response>(outcome);
  if (response.status >= 200 && response.status <= 299) {
    if (response.body_error) return api::ApiError::message(undecodable(*response.body_error));
    auto tokens = read_tokens(response.body);
    if (!tokens) return api::ApiError::message(undecodable(tokens.error()));
    return session_from(session.server, session.client_id, *tokens, clock.wall_ms());
  }
  auto refusal = read_refusal(response.body);
  return refusal_of(response.status, refusal ? std::optional<std::string_view>(refusal->error) : std::nullopt);
}

std::string host_of(std::string_view server) {
  auto parsed = url::parse(server);
  if (!parsed || parsed->hostname().empty()) return std::string(server);
  return parsed->hostname();
}

std::string unreachable(std::string_view server, const http::Failure& failure) {
  const std::string host = host_of(server);
  if (failure.timed_out() || failure.connect()) return "Can't reach " + host + ". Check your connection.";
  return "Can't reach " + host + ": " + failure.text;
}

std::string SignInError::text() const {
  switch (kind) {
    case Kind::Cancelled: return "Sign-in cancelled.";
    case Kind::Denied: return "Morva Timer wasn't allowed. Sign in again whenever you're ready.";
    case Kind::TimedOut: return "Sign-in took too long. Try again.";
    case Kind::Failed: break;
  }
  return detail;
}

// --- The loopback listener ---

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
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
      if (left <= 0) return Ready::TimedOut;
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
    if (buffer.find("\r\n") != std::string::npos) break;
  }
  return buffer;
}

std::string first_line(std::string_view bytes) {
  std::string text = url::to_valid_utf8(bytes);
  if (const size_t lf = text.find('\n'); lf != std::string::npos) {
    text.resize(lf);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

void write_all(int conn, std::string_view answer) {
  while (!answer.empty()) {
    const ssize_t sent = ::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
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
  Listener listener(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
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
    Fd connection(conn);
    bool woken = false;
    auto settled = serve(conn, reader, wake, limits, woken);
    if (woken) return std::nullopt;
    if (settled) return std::move(settled->value);
  }
}

namespace {

// Decodes the code point at `i` and moves `i` past it. A byte that does not
// start a whole UTF-8 sequence counts as U+FFFD on its own.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const size_t len = b0 < 0x80 ? 1 : b0 >= 0xc2 && b0 < 0xe0 ? 2 : b0 >= 0xe0 && b0 < 0xf0 ? 3 : b0 >= 0xf0 && b0 < 0xf5 ? 4 : 0;
  if (len == 0 || i + len > s.size() || !url::is_valid_utf8(s.substr(i, len))) {
    ++i;
    return 0xfffd;
  }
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
  if (url::form_get(pairs, "state") != expected_state) return ignored;
  if (auto iss = url::form_get(pairs, "iss")) {
    std::string_view issuer = *iss;
    while (!issuer.empty() && issuer.back() == '/') issuer.remove_suffix(1);
    if (issuer != server) return ignored;
  }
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
    if (!sent && own.stop_requested() && !stop.stop_requested()) return;
    side = (sent || stop.stop_requested() || clock.now() < deadline) ? Side::Cancelled : Side::TimedOut;
    wake->fire();
  });
  std::optional<CodeOr> listened;
  {
    std::stop_callback task_stopped(stop, [&] { watcher.request_stop(); });
    listened = listen(std::move(listener), reader, *wake, limits);
    watcher.request_stop();
    watcher.join();
  }
  const Side other = side.load();
  if (listened) {
    // Both sides ready at once: neither has priority over the other.
    if (other == Side::Cancelled && std::random_device{}() % 2 == 0) return SignInError::cancelled();
    return std::move(*listened);
  }
  return other == Side::TimedOut ? SignInError::timed_out() : SignInError::cancelled();
}

CodeOr wait_hand_off(Listener listener, std::string challenge, runtime::Clock& clock, runtime::Duration limit,
                     std::stop_token stop, const ListenLimits& limits) {
  // No cancel signal: the sender lives as long as the wait.
  auto [never, receiver] = runtime::Oneshot<Unit>::make();
  return timed_wait(std::move(listener), google_hand_off(std::move(challenge)), std::move(receiver), clock, limit,
                    stop, limits);
}

// --- The interactive sign-in ---

std::string registration_body(std::string_view client_name, std::string_view redirect_uri) {
  const Json body = {
      {"client_name", std::string(client_name)},
      {"grant_types", {"authorization_code", "refresh_token"}},
      {"redirect_uris", {std::string(redirect_uri)}},
      {"response_types", {"code"}},
      {"token_endpoint_auth_method", "none"},
  };
  return json::dump(body);
}

Result<std::string> register_client(const http::Client& client, std::string_view server,
                                    std::string_view client_name, std::string_view redirect_uri,
                                    std::stop_token stop) {
  const auto outcome = client.send(http::json_request(http::Method::Post, std::string(server) + "/api/oauth/register",
                                                      registration_body(client_name, redirect_uri)),
                                   stop);
  if (const auto* failure = std::get_if<http::Failure>(&outcome)) return fail(unreachable(server, *failure));
  const auto& response = std::get<http::Response>(outcome);
  if (response.status < 200 || response.status > 299) {
    return fail("Morva didn't take the sign-in (" + std::to_string(response.status) + "). Try again in a moment.");
  }
  if (response.body_error) return fail(undecodable(*response.body_error));
  auto registered = read_registered(response.body);
  if (!registered) return fail(undecodable(registered.error()));
  return std::move(registered->client_id);
}

std::string client_name_from(std::string_view host_name) {
  std::string host = url::to_valid_utf8(host_name);
  // Trim white space at both ends.
  std::string_view rest = host;
  {
    size_t begin = rest.size(), end = 0;
    for (size_t i = 0; i < rest.size();) {
      const size_t at = i;
      if (!is_white_space(next_code_point(rest, i))) {
        begin = std::min(begin, at);
        end = i;
      }
    }
    rest = begin < end ? rest.substr(begin, end - begin) : std::string_view();
  }
  for (std::string_view suffix : {".local", ".lan"}) {
    while (rest.ends_with(suffix)) rest.remove_suffix(suffix.size());
  }
  if (rest.empty()) return "Morva Timer";
  const std::string name = "Morva Timer on " + std::string(rest);
  // Cut at 100 characters, not bytes.
  size_t i = 0;
  for (int count = 0; count < 100 && i < name.size(); ++count) next_code_point(name, i);
  return name.substr(0, i);
}

std::string client_name() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return client_name_from("");
  return client_name_from(host);
}

namespace {

std::variant<store::Session, SignInError> exchange(const SignInSteps& steps, const std::string& client_id,
                                                   const std::string& code, const std::string& redirect_uri,
                                                   const std::string& verifier, std::stop_token stop) {
  const auto outcome = steps.client.send(http::form_request(http::Method::Post, steps.server + "/api/oauth/token",
                                                            {
                                                                {"grant_type", "authorization_code"},
                                                                {"code", code},
                                                                {"redirect_uri", redirect_uri},
                                                                {"client_id", client_id},
                                                                {"code_verifier", verifier},
                                                                {"resource", resource_of(steps.server)},
                                                            }),
                                         stop);
  if (const auto* failure = std::get_if<http::Failure>(&outcome)) {
    return SignInError::failed(unreachable(steps.server, *failure));
  }
  const auto& response = std::get<http::Response>(outcome);
  if (response.status >= 200 && response.status <= 299) {
    if (response.body_error) return SignInError::failed(undecodable(*response.body_error));
    auto tokens = read_tokens(response.body);
    if (!tokens) return SignInError::failed(undecodable(tokens.error()));
    return session_from(steps.server, client_id, *tokens, steps.clock.wall_ms());
  }
  auto refusal = read_refusal(response.body);
  if (refusal && refusal->error_description) return SignInError::failed(*refusal->error_description);
  return SignInError::failed("Morva didn't finish the sign-in. Try again.");
}

}  // namespace

std::variant<store::Session, SignInError> sign_in(const SignInSteps& steps, runtime::Oneshot<Unit>::Receiver cancel,
                                                  std::stop_token stop) {
  auto listener = Listener::bind_loopback();
  if (!listener) return SignInError::failed(listener.error());
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";
  auto client_id = register_client(steps.client, steps.server, steps.client_name, redirect_uri, stop);
  if (!client_id) return SignInError::failed(client_id.error());
  const Pkce pair = pkce();
  const std::string state = random_text(16);
  const std::string address = authorize_url(steps.server, *client_id, redirect_uri, pair.challenge, state);
  if (auto opened = steps.open_page(address); !opened) return SignInError::failed(opened.error());
  CodeOr waited = timed_wait(std::move(*listener), callback_reader(state, steps.server), std::move(cancel),
                             steps.clock, steps.limit, stop, steps.listen);
  if (auto* error = std::get_if<SignInError>(&waited)) return std::move(*error);
  return exchange(steps, *client_id, std::get<std::string>(waited), redirect_uri, pair.verifier, stop);
}

}  // namespace morva::auth
