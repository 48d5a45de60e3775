// A fake Morva service on 127.0.0.1: client registration, the authorization
// page's redirect, both token grants (PKCE checked, refresh tokens rotated),
// revocation, the timer API and its day changes and search with bearer
// checks, and the update endpoint with the packages it offers. It logs every request and
// can be scripted per path to answer anything, answer late or drop the
// connection. Later suites add routes of their own with `route`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/encoding.h"

namespace morva::testing {

using url::FormPairs;

struct LoggedRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, without "?"
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;   // raw bytes as received
  int peer_port = 0;  // the client's port, which tells its connection apart

  std::optional<std::string> header(std::string_view name) const;
  FormPairs form() const { return url::form_parse(body); }
  FormPairs query_pairs() const { return url::form_parse(query); }
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before answering (ended early when the service stops).
  std::chrono::milliseconds delay{0};
  // Sends the status line and headers, then closes before the body.
  bool drop = false;
};

Answer json_answer(int status, const nlohmann::json& body);
Answer text_answer(int status, std::string body);

// A port on 127.0.0.1 where nothing listens: connecting is refused.
uint16_t closed_port();

// A server on 127.0.0.1 that takes each connection, reads the request and
// closes it without a word: the request gets no answer at all.
class HangUp {
 public:
  HangUp();
  ~HangUp();
  HangUp(const HangUp&) = delete;
  HangUp& operator=(const HangUp&) = delete;
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

class FakeService {
 public:
  using Handler = std::function<Answer(const LoggedRequest&)>;

  // Listens on the given port, or on one the system picks (0).
  explicit FakeService(uint16_t port = 0);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  // The next request to `path` (any method) gets this answer instead of the
  // service's own; several scripted answers are used in order.
  void script(const std::string& path, Answer answer);
  // The next request to `path` (any method) gets no answer while its client
  // waits for one, for at most `limit`: a page whose load never ends until
  // its client gives it up.
  void stall(const std::string& path, std::chrono::milliseconds limit = std::chrono::minutes(1));
  // Adds or replaces the handler of a method and path.
  void route(const std::string& method, const std::string& path, Handler handler);
  // For a handler: holds its request until `ready` says yes (asked now and
  // after each `wake`), its client hangs up, the service stops or `limit`
  // has passed, and says whether `ready` said yes. It waits without waking
  // in between, and keeps one of the server's threads while it waits, so a
  // client should hold no more than one request at a time.
  bool hold(const LoggedRequest& r, const std::function<bool()>& ready, std::chrono::milliseconds limit);
  // Has every held request ask its `ready` again.
  void wake();

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests_to(std::string_view path) const;
  void clear_log();

  struct Issued {
    std::string client_id;
    std::string access_token;
    std::string refresh_token;
  };
  // Registers a client and issues it tokens, as a finished sign-in would.
  Issued sign_in();
  // Lifetime written into the next token replies.
  void set_expires_in(int64_t seconds);
  // Makes every access token issued so far unacceptable.
  void expire_access_tokens();
  bool access_valid(const std::string& token) const;
  bool refresh_valid(const std::string& token) const;
  // The timer API's answer for a valid bearer.
  void set_timer(nlohmann::json body);
  nlohmann::json timer_view() const;
  // Whether the request carries an access token of this service.
  bool bearer_valid(const LoggedRequest& r) const;
  // The release the update endpoint ("/api/v1/timer/update") offers; none
  // answers 204, no update.
  void set_release(std::optional<nlohmann::json> release);
  // Appended to every code and token issued from now on, so that a test can
  // look for them without matching everything else.
  void set_secret_suffix(std::string suffix);
  // Serves these bytes to GET `path` (a package to download).
  void serve_file(const std::string& path, std::string bytes);
  // The authorization page answers the next request with error=access_denied.
  void deny_next_authorization();
  // Where the authorization page or the Google start page last sent the
  // browser (its Location).
  std::optional<std::string> last_redirect() const;
  // Whether "/auth/desktop" was last asked with a code that the Google start
  // page issued and the verifier of its challenge.
  bool desktop_signed_in() const;

 private:
  Answer dispatch(const LoggedRequest& r);
  Answer registration(const LoggedRequest& r);
  Answer authorization(const LoggedRequest& r);
  Answer token(const LoggedRequest& r);
  Answer revocation(const LoggedRequest& r);
  Answer google_start(const LoggedRequest& r);
  Answer desktop_sign_in(const LoggedRequest& r);
  Answer timer(const LoggedRequest& r);
  // The day changes and the search, with their own default answers.
  Answer day(const LoggedRequest& r, Answer taken);
  bool authorized_locked(const LoggedRequest& r) const;
  std::string resource() const;
  nlohmann::json issue_locked(const std::string& client_id);
  void wait(std::chrono::milliseconds d);
  std::optional<std::chrono::milliseconds> take_stall(const std::string& path);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex m_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  struct Bell;
  std::shared_ptr<Bell> bell_;  // rung by `wake` and at stop
  std::vector<LoggedRequest> log_;
  std::map<std::string, std::deque<Answer>> scripts_;
  std::map<std::string, std::deque<std::chrono::milliseconds>> stalls_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;

  struct Client {
    std::vector<std::string> redirect_uris;
  };
  struct Code {
    std::string client_id, redirect_uri, challenge, resource;
  };
  std::map<std::string, Client> clients_;
  std::map<std::string, Code> codes_;
  std::map<std::string, std::string> access_;   // token -> client id
  std::map<std::string, std::string> refresh_;  // token -> client id
  std::map<std::string, std::string> desktop_codes_;  // code -> challenge
  bool desktop_signed_in_ = false;
  int64_t expires_in_ = 3600;
  int serial_ = 0;
  std::string secret_suffix_;
  bool deny_next_ = false;
  std::optional<std::string> last_redirect_;
  nlohmann::json timer_ = {{"asOf", "2026-01-05T10:00:00Z"}};
  std::optional<nlohmann::json> release_;
};

}  // namespace morva::testing
