/*
 * Runs an HTTP server on the loopback address that plays the service: sign-in, tokens, the timer
 * and its day, pages and releases. A request is logged, held if its path has a stall, then
 * answered by dispatch() from a script or a route, and the answer goes out after its delay.
 * Handlers run on the server's threads and share clients, codes, tokens and scripts under m_. Most
 * of them lock it themselves, so dispatch() lets go of it first; functions ending in _locked
 * expect it held. closed_port() and HangUp stand for servers that refuse a connection or drop it.
 */
#include "fakes/service.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "auth.h"
#include "http/client.h"

namespace morva::testing {

using nlohmann::json;

// Names were put in lower case when the request was logged, so lowering this one makes the lookup
// ignore case.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  std::string lower(name);
  // std::tolower is undefined for negative values, which a plain char may have; hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = headers.find(lower);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

Answer json_answer(int status, const json& body) {
  Answer a;
  a.status = status;
  a.body = body.dump();
  return a;
}

uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname then tells which.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Bound but never listening: the port stays taken and refuses connections.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no free port");
  }
  static std::vector<int> kept;  // closed at exit
  // Static like the list, as callers on several threads share both.
  static std::mutex m;
  std::lock_guard g(m);
  kept.push_back(fd);
  return ntohs(addr.sin_port);
}

// A server that takes connections, reads once and closes without an answer, so the client loses
// the connection while it waits for the response.
HangUp::HangUp() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("the hang-up server could not listen");
  }
  port_ = ntohs(addr.sin_port);
  // The descriptor is copied into the thread, which thus never touches the object.
  thread_ = std::thread([fd = fd_] {
    // Ends when the destructor shuts the listening socket down.
    for (int conn; (conn = ::accept(fd, nullptr, nullptr)) >= 0;) {
      // Waits for the first bytes of the request, so the connection breaks after the client began
      // to send, not before.
      char buf[4096];
      (void)::recv(conn, buf, sizeof buf, 0);
      ::close(conn);
    }
  });
}

// The order matters: the shutdown makes accept fail, which ends the loop, and the descriptor is
// closed after the join. Closed earlier, its number could go to another file while the thread
// still used it.
HangUp::~HangUp() {
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

std::string HangUp::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

Answer text_answer(int status, std::string body) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.content_type = "text/plain";
  return a;
}

struct FakeService::Impl {
  httplib::Server server;
};

// A pipe whose write end is closed to wake every poll of its read end at
// once, however many there are; `wake` puts a new one in its place.
struct FakeService::Bell {
  // Read end, then write end; -1 marks one that is not open.
  int fds[2] = {-1, -1};
  Bell() {
    // Close-on-exec keeps a child process from inheriting the write end, which would hold the pipe
    // open after ring().
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("the fake service has no pipe");
  }
  ~Bell() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  // A copy would close the same descriptors a second time.
  Bell(const Bell&) = delete;
  Bell& operator=(const Bell&) = delete;
  void ring() {
    ::close(fds[1]);
    // Keeps the destructor from closing a number that may belong to another file by now.
    fds[1] = -1;
  }
};

namespace {

// This process's descriptor of the connection from the client's port to
// `port`, or -1: the server hands its handlers no socket, and a held request
// watches it to learn that its client hung up.
int connection_from(uint16_t port, int peer) {
  // On Linux this directory has one entry per open descriptor, named by its number.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips names that are not wholly a number, such as "." and "..".
    if (end == e->d_name || *end != '\0') continue;
    sockaddr_in mine{}, theirs{};
    socklen_t mine_len = sizeof mine, theirs_len = sizeof theirs;
    // Both ends must match. With the server on 8080 and the client on 50000, the server's socket
    // has 8080 here and 50000 there; the client's own socket, if in this process too, has them the
    // other way round. Descriptors that are not sockets fail getsockname.
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&mine), &mine_len) == 0 &&
        mine.sin_family == AF_INET && ntohs(mine.sin_port) == port &&
        ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&theirs), &theirs_len) == 0 &&
        ntohs(theirs.sin_port) == peer) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

// Port 0 takes any free port. The constructor returns once the server runs, so a test can send
// requests straight away.
FakeService::FakeService(uint16_t port) : impl_(std::make_unique<Impl>()), bell_(std::make_shared<Bell>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    LoggedRequest r;
    r.method = req.method;
    r.path = req.path;
    // Taken from the raw target, so the query is kept as sent, still encoded.
    if (const size_t q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers.emplace(lower, value);
    }
    r.body = req.body;
    r.peer_port = req.remote_port;
    {
      std::lock_guard g(m_);
      // Logged before any stall or delay, so a test can see a request that is still being held.
      log_.push_back(r);
    }
    // Nothing makes this hold ready, so it lasts until the limit, the client's hang-up or the
    // service's end. The request is dispatched afterwards in each case.
    if (auto stalled = take_stall(r.path)) (void)hold(r, [] { return false; }, *stalled);
    Answer a = dispatch(r);
    // Comes after dispatch(), so what the request changed, such as a spent code, holds before the
    // client has its answer.
    wait(a.delay);
    res.status = a.status;
    for (const auto& [name, value] : a.headers) res.set_header(name, value);
    if (a.drop) {
      // Announces 64 bytes more than the body and then provides none: a body of 36 bytes promises
      // 100. The client sees the response break off, even with an empty body.
      res.set_content_provider(a.body.size() + 64, a.content_type,
                               [](size_t, size_t, httplib::DataSink&) { return false; });
    } else if (!a.body.empty()) {
      res.set_content(a.body, a.content_type);
    }
  };
  auto& s = impl_->server;
  // Each method takes any path with the same handler, which leaves the choice of route to
  // dispatch().
  s.Get(".*", handle);
  s.Post(".*", handle);
  s.Patch(".*", handle);
  s.Delete(".*", handle);
  s.Put(".*", handle);

  route("POST", "/api/oauth/register", [this](const LoggedRequest& r) { return registration(r); });
  route("GET", "/oauth/authorize", [this](const LoggedRequest& r) { return authorization(r); });
  route("POST", "/api/oauth/token", [this](const LoggedRequest& r) { return token(r); });
  route("POST", "/api/oauth/revoke", [this](const LoggedRequest& r) { return revocation(r); });
  route("GET", "/auth/google", [this](const LoggedRequest& r) { return google_start(r); });
  route("GET", "/auth/desktop", [this](const LoggedRequest& r) { return desktop_sign_in(r); });
  for (const char* method : {"GET", "POST", "DELETE"}) {
    route(method, "/api/v1/timer", [this](const LoggedRequest& r) { return timer(r); });
  }
  route("GET", "/api/health", [](const LoggedRequest&) { return json_answer(200, {{"ok", true}}); });
  // The web app's pages as the main window and the quick bar load them: a
  // plain page each, so the demo shows a page rather than an error.
  for (const auto& [path, title] : {std::pair{"/focus", "Focus"}, std::pair{"/quick", "Quick bar"}}) {
    const std::string page = std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>Morva · ") + title +
                             "</title></head><body style=\"font:16px sans-serif;margin:2em\"><h1>Morva · " + title +
                             "</h1><p>This page stands in for the service's web app.</p></body></html>";
    // The page is copied into the handler, as the loop's string is gone when a request comes.
    route("GET", path, [page](const LoggedRequest&) {
      Answer a = text_answer(200, page);
      a.content_type = "text/html; charset=utf-8";
      return a;
    });
  }

  for (const char* method : {"PATCH", "POST"}) {
    // The success answer is built first; day() gives it back or puts a 401 in its place.
    route(method, "/api/v1/timer/today", [this](const LoggedRequest& r) { return day(r, text_answer(204, "")); });
  }
  route("POST", "/api/v1/timer/notes", [this](const LoggedRequest& r) {
    return day(r, json_answer(201, {{"id", "note-1"}}));
  });
  route("POST", "/api/v1/timer/move", [this](const LoggedRequest& r) { return day(r, json_answer(200, json::object())); });
  route("GET", "/api/v1/timer/search", [this](const LoggedRequest& r) {
    return day(r, json_answer(200, {{"results", json::array()}}));
  });
  // Looks at no token: 204 while no release is set, else the release as JSON.
  route("GET", "/api/v1/timer/update", [this](const LoggedRequest&) {
    std::lock_guard g(m_);
    if (!release_) return text_answer(204, "");
    return json_answer(200, *release_);
  });

  // bind_to_port tells only whether it worked, so its result is turned into the port or -1, as
  // bind_to_any_port gives it.
  const int bound = port != 0 ? (s.bind_to_port("127.0.0.1", port) ? port : -1) : s.bind_to_any_port("127.0.0.1");
  if (bound <= 0) throw std::runtime_error("the fake service could not bind");
  // Set before the server listens, because handlers use it in base_url() and hold().
  port_ = static_cast<uint16_t>(bound);
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held and delayed requests must end first, since stopping the server waits for its handlers. The
// flag is set before the two wake-ups, so that whoever wakes finds it set.
FakeService::~FakeService() {
  {
    std::lock_guard g(m_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  wake();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Answers queue up per path, whatever the method. Each serves one request, and then the route
// answers again.
void FakeService::script(const std::string& path, Answer answer) {
  std::lock_guard g(m_);
  scripts_[path].push_back(std::move(answer));
}

// Queued apart from the scripts, so one request can be stalled and then get a scripted answer.
void FakeService::stall(const std::string& path, std::chrono::milliseconds limit) {
  std::lock_guard g(m_);
  stalls_[path].push_back(limit);
}

std::optional<std::chrono::milliseconds> FakeService::take_stall(const std::string& path) {
  std::lock_guard g(m_);
  auto it = stalls_.find(path);
  // A used-up queue stays in the map, so it has to be checked for being empty too.
  if (it == stalls_.end() || it->second.empty()) return std::nullopt;
  const auto limit = it->second.front();
  it->second.pop_front();
  return limit;
}

// A second handler for the same method and path replaces the first, so a test can override a
// built-in route.
void FakeService::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard g(m_);
  routes_[{method, path}] = std::move(handler);
}

std::vector<LoggedRequest> FakeService::requests() const {
  std::lock_guard g(m_);
  return log_;
}

std::vector<LoggedRequest> FakeService::requests_to(std::string_view path) const {
  std::lock_guard g(m_);
  std::vector<LoggedRequest> out;
  for (const auto& r : log_) {
    // The path is compared whole and without its query.
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void FakeService::clear_log() {
  std::lock_guard g(m_);
  log_.clear();
}

// True once `ready` says so; false at the limit, when the client hangs up or when the service
// stops. `ready` is called without m_, so it may lock it.
bool FakeService::hold(const LoggedRequest& r, const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const int client = connection_from(port_, r.peer_port);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::shared_ptr<Bell> bell;
    {
      std::lock_guard g(m_);
      if (stopping_) return false;
      // The shared pointer keeps this pipe open during the poll, even after wake() has put another
      // in its place.
      bell = bell_;
    }
    // Asked once the bell is taken: a wake in between rings it.
    if (ready()) return true;
    // Rounded up, because 0.4 ms cut down to 0 would end the hold before its limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // poll skips a negative descriptor: a connection not found ends only
    // at the limit.
    pollfd watch[2] = {{bell->fds[0], POLLIN, 0}, {client, POLLRDHUP, 0}};
    // poll takes an int, so a longer wait is cut to INT_MAX and the loop goes on with the rest.
    const int timeout = static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
    // An event on the client's connection ends the hold. A rung bell or a timeout goes round
    // again, where stopping, `ready` and the deadline are checked.
    if (::poll(watch, 2, timeout) > 0 && watch[1].revents != 0) return false;
  }
}

// Change what `ready` looks at first, then call this: the woken holds ask again at once.
void FakeService::wake() {
  std::shared_ptr<Bell> rung;
  {
    std::lock_guard g(m_);
    // Swapped under the lock, so a hold has either the old bell, which rings below, or the new
    // one, taken before it asks `ready`.
    rung = std::exchange(bell_, std::make_shared<Bell>());
  }
  rung->ring();
}

void FakeService::wait(std::chrono::milliseconds d) {
  if (d.count() <= 0) return;
  std::unique_lock l(m_);
  // Lets go of m_ while it waits, and ends early when the service stops.
  stopping_cv_.wait_for(l, d, [&] { return stopping_; });
}

// A scripted answer comes before any route, and the route's handler does not run then, so nothing
// is issued or spent.
Answer FakeService::dispatch(const LoggedRequest& r) {
  Handler handler;
  {
    std::lock_guard g(m_);
    if (auto it = scripts_.find(r.path); it != scripts_.end() && !it->second.empty()) {
      Answer a = std::move(it->second.front());
      it->second.pop_front();
      return a;
    }
    auto it = routes_.find({r.method, r.path});
    if (it == routes_.end()) return json_answer(404, {{"error", "not_found"}});
    // Copied so that it runs without m_ and outlasts a route() call that replaces it meanwhile.
    handler = it->second;
  }
  return handler(r);
}

// token() refuses requests that name another resource.
std::string FakeService::resource() const { return base_url() + "/api/v1/timer"; }

// Call with m_ held. The serial is shared with clients and codes, so no number comes twice: when
// it reaches 3, the tokens begin with at-3 and rt-3.
json FakeService::issue_locked(const std::string& client_id) {
  ++serial_;
  const std::string access = "at-" + std::to_string(serial_) + secret_suffix_;
  const std::string refresh = "rt-" + std::to_string(serial_) + secret_suffix_;
  access_[access] = client_id;
  refresh_[refresh] = client_id;
  // The lifetime is merely announced; an access token stays good until expire_access_tokens().
  return {{"access_token", access},
          {"token_type", "Bearer"},
          {"expires_in", expires_in_},
          {"refresh_token", refresh},
          {"scope", std::string(auth::kScope)}};
}

Answer FakeService::registration(const LoggedRequest& r) {
  // With false as the last argument a parse error gives a discarded value instead of an exception;
  // it is no object, so the answer is 400.
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("redirect_uris") || !body["redirect_uris"].is_array()) {
    return json_answer(400, {{"error", "invalid_client_metadata"}});
  }
  std::lock_guard g(m_);
  const std::string id = "client-" + std::to_string(++serial_);
  Client& c = clients_[id];
  for (const auto& u : body["redirect_uris"]) {
    if (u.is_string()) c.redirect_uris.push_back(u.get<std::string>());
  }
  // Sends the client's own metadata back with the new id added.
  json reply = body;
  reply["client_id"] = id;
  return json_answer(201, reply);
}

// An unknown client or redirect address gets a plain 400, as there is nowhere trustworthy to send
// the browser. Other refusals go back through the redirect, with the state.
Answer FakeService::authorization(const LoggedRequest& r) {
  const FormPairs q = r.query_pairs();
  const auto client_id = url::form_get(q, "client_id");
  const auto redirect = url::form_get(q, "redirect_uri");
  const auto state = url::form_get(q, "state").value_or("");
  std::lock_guard g(m_);
  auto client = client_id ? clients_.find(*client_id) : clients_.end();
  bool known_redirect = false;
  if (client != clients_.end() && redirect) {
    // Addresses must match character for character, the port included.
    for (const auto& u : client->second.redirect_uris) known_redirect = known_redirect || u == *redirect;
  }
  if (!known_redirect) return text_answer(400, "unknown client or redirect address");
  http::Pairs back;
  if (deny_next_) {
    // Holds for one request, and one with an unknown redirect address does not use it up.
    deny_next_ = false;
    back = {{"error", "access_denied"}, {"state", state}};
  } else if (url::form_get(q, "response_type") != "code" || url::form_get(q, "code_challenge_method") != "S256" ||
             !url::form_get(q, "code_challenge")) {
    back = {{"error", "invalid_request"}, {"state", state}};
  } else {
    const std::string code = "code-" + std::to_string(++serial_) + secret_suffix_;
    // Keeps what the request was made with, so token() can compare the client, the redirect
    // address and the challenge.
    codes_[code] = Code{*client_id, *redirect, *url::form_get(q, "code_challenge"), url::form_get(q, "resource").value_or("")};
    back = {{"code", code}, {"state", state}};
  }
  // The issuer identification of RFC 9207, as a real server adds it.
  back.emplace_back("iss", base_url());
  Answer a = text_answer(302, "");
  // Kept so that a test can follow the redirect without reading headers.
  last_redirect_ = http::with_query(*redirect, back);
  a.headers.emplace_back("Location", *last_redirect_);
  return a;
}

// Trades a code or a refresh token for a new pair, with m_ held throughout, so two requests cannot
// both spend the same one.
Answer FakeService::token(const LoggedRequest& r) {
  const FormPairs f = r.form();
  const auto grant = url::form_get(f, "grant_type");
  const auto client_id = url::form_get(f, "client_id").value_or("");
  auto refuse = [](std::string error) { return json_answer(400, {{"error", error}}); };
  std::lock_guard g(m_);
  if (grant == "authorization_code") {
    auto it = codes_.find(url::form_get(f, "code").value_or(""));
    if (it == codes_.end()) return refuse("invalid_grant");
    // A copy, because the entry is erased next. The checks come after that, so a failed exchange
    // spends the code too.
    const Code code = it->second;
    codes_.erase(it);  // a code is good once
    if (code.client_id != client_id || url::form_get(f, "redirect_uri") != code.redirect_uri) return refuse("invalid_grant");
    // The PKCE check: the challenge computed from the verifier must equal the one sent to the
    // authorization page.
    if (auth::challenge_of(url::form_get(f, "code_verifier").value_or("")) != code.challenge) return refuse("invalid_grant");
    if (url::form_get(f, "resource") != resource()) return refuse("invalid_target");
    return json_answer(200, issue_locked(client_id));
  }
  if (grant == "refresh_token") {
    auto it = refresh_.find(url::form_get(f, "refresh_token").value_or(""));
    // Unlike a code, a refresh token outlives a refused request: it is erased after the last
    // check.
    if (it == refresh_.end() || it->second != client_id) return refuse("invalid_grant");
    if (url::form_get(f, "resource") != resource()) return refuse("invalid_target");
    if (url::form_get(f, "scope") != auth::kScope) return refuse("invalid_scope");
    refresh_.erase(it);  // rotated: the old refresh token is spent
    return json_answer(200, issue_locked(client_id));
  }
  return refuse("unsupported_grant_type");
}

// Answers 200 for an unknown token or another client's too, but removes the token only for its own
// client. Access tokens stay good.
Answer FakeService::revocation(const LoggedRequest& r) {
  const FormPairs f = r.form();
  std::lock_guard g(m_);
  auto it = refresh_.find(url::form_get(f, "token").value_or(""));
  if (it != refresh_.end() && it->second == url::form_get(f, "client_id")) refresh_.erase(it);
  return text_answer(200, "");
}

// Stands for the service's Google sign-in, which ends by sending the
// browser to the program's loopback listener with a one-time code.
Answer FakeService::google_start(const LoggedRequest& r) {
  const FormPairs q = r.query_pairs();
  const auto desktop = url::form_get(q, "desktop");
  const auto port = url::form_get(q, "port");
  if (!desktop || !port) return text_answer(400, "desktop and port are required");
  std::lock_guard g(m_);
  const std::string code = "desk-" + std::to_string(++serial_) + secret_suffix_;
  // The value is kept as a challenge, which desktop_sign_in() compares with the one computed from
  // the verifier.
  desktop_codes_[code] = *desktop;
  Answer a = text_answer(302, "");
  last_redirect_ = http::with_query("http://127.0.0.1:" + *port + "/desktop", {{"desktop", *desktop}, {"code", code}});
  a.headers.emplace_back("Location", *last_redirect_);
  return a;
}

Answer FakeService::desktop_sign_in(const LoggedRequest& r) {
  const FormPairs q = r.query_pairs();
  std::lock_guard g(m_);
  auto it = desktop_codes_.find(url::form_get(q, "code").value_or(""));
  // Shows the latest attempt: a refused one after a success sets it back to false.
  desktop_signed_in_ = it != desktop_codes_.end() &&
                       auth::challenge_of(url::form_get(q, "verifier").value_or("")) == it->second;
  if (it != desktop_codes_.end()) desktop_codes_.erase(it);  // good once
  return text_answer(desktop_signed_in_ ? 200 : 400, desktop_signed_in_ ? "signed in" : "refused");
}

bool FakeService::desktop_signed_in() const {
  std::lock_guard g(m_);
  return desktop_signed_in_;
}

// Call with m_ held. The scheme must be written exactly so; "Bearer at-3" looks up "at-3".
bool FakeService::authorized_locked(const LoggedRequest& r) const {
  const std::string auth = r.header("authorization").value_or("");
  const std::string prefix = "Bearer ";
  return auth.rfind(prefix, 0) == 0 && access_.count(auth.substr(prefix.size())) > 0;
}

bool FakeService::bearer_valid(const LoggedRequest& r) const {
  std::lock_guard g(m_);
  return authorized_locked(r);
}

// GET, POST and DELETE all get the same view; none of them changes it, which is left to
// set_timer().
Answer FakeService::timer(const LoggedRequest& r) {
  std::lock_guard g(m_);
  if (!authorized_locked(r)) return json_answer(401, {{"error", "invalid_token"}});
  return json_answer(200, timer_);
}

// Checks the token and nothing else; the request's body is for the test to look up in the log.
Answer FakeService::day(const LoggedRequest& r, Answer taken) {
  std::lock_guard g(m_);
  if (!authorized_locked(r)) return json_answer(401, {{"error", "invalid_token"}});
  return taken;
}

void FakeService::set_release(std::optional<json> release) {
  std::lock_guard g(m_);
  release_ = std::move(release);
}

// Applies to codes and tokens issued from now on; earlier ones keep their text and stay good.
void FakeService::set_secret_suffix(std::string suffix) {
  std::lock_guard g(m_);
  secret_suffix_ = std::move(suffix);
}

void FakeService::serve_file(const std::string& path, std::string bytes) {
  route("GET", path, [bytes = std::move(bytes)](const LoggedRequest&) {
    Answer a = text_answer(200, bytes);
    a.content_type = "application/octet-stream";
    return a;
  });
}

// Makes a signed-in client without the browser steps. It has no redirect address, so it can
// refresh its tokens but authorization() would turn it down.
FakeService::Issued FakeService::sign_in() {
  std::lock_guard g(m_);
  const std::string id = "client-" + std::to_string(++serial_);
  clients_[id] = Client{};
  json t = issue_locked(id);
  return Issued{id, t["access_token"], t["refresh_token"]};
}

// Tokens already issued are not affected.
void FakeService::set_expires_in(int64_t seconds) {
  std::lock_guard g(m_);
  expires_in_ = seconds;
}

// Refresh tokens stay, so the next call with an access token gets 401 and a refresh still works.
void FakeService::expire_access_tokens() {
  std::lock_guard g(m_);
  access_.clear();
}

bool FakeService::access_valid(const std::string& token) const {
  std::lock_guard g(m_);
  return access_.count(token) > 0;
}

// False once the token was used for a refresh or revoked.
bool FakeService::refresh_valid(const std::string& token) const {
  std::lock_guard g(m_);
  return refresh_.count(token) > 0;
}

void FakeService::set_timer(json body) {
  std::lock_guard g(m_);
  timer_ = std::move(body);
}

json FakeService::timer_view() const {
  std::lock_guard g(m_);
  return timer_;
}

// None until the first redirect; a later one replaces it.
std::optional<std::string> FakeService::last_redirect() const {
  std::lock_guard g(m_);
  return last_redirect_;
}

void FakeService::deny_next_authorization() {
  std::lock_guard g(m_);
  deny_next_ = true;
}

}  // namespace morva::testing
