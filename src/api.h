// The one authenticated client of the service: it holds the signed-in
// session, hands out fresh access tokens (refreshing them one at a time),
// sends a request once more after a 401 and ends a session the service
// refuses for good.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "http/client.h"
#include "json/json.h"
#include "runtime/clock.h"
#include "store.h"

namespace morva::api {

// A failed call.
struct ApiError {
  enum class Kind {
    Ended,    // no session, or the service no longer accepts it
    Scope,    // the grant no longer covers what the program asks for
    Message,  // a passing failure, with a text for the user
  };
  Kind kind = Kind::Message;
  std::string text;  // only for Message

  static ApiError ended() { return {Kind::Ended, {}}; }
  static ApiError scope() { return {Kind::Scope, {}}; }
  static ApiError message(std::string text) { return {Kind::Message, std::move(text)}; }
  bool operator==(const ApiError&) const = default;
};

// One answer of the service, whatever its status.
struct Reply {
  uint16_t status = 0;
  json::Json body;  // null when the body is empty or not JSON

  // {"status":…,"body":…}, as a page receives it.
  std::string to_json() const;
};

// The body read as JSON; null when it is empty, not JSON or cut short.
json::Json body_json(std::string_view body);

struct Token {
  std::string server;
  std::string access_token;
};

// Hears every change of the session: the new one, or none when it ends.
using OnChange = std::function<void(const store::Session*)>;

// The text of an authenticated request that got no answer.
std::string unreachable(std::string_view server, const http::Failure& failure);

// The configured base URL, fixed once at start from MORVA_URL (none when it
// is unset): its origin when it is https, or http on localhost or
// 127.0.0.1; the built-in service base URL otherwise.
std::string server_from(std::optional<std::string_view> value);

// The built-in service base URL, an https origin fixed at build time.
std::string_view built_in_server();

class Api {
 public:
  Api(std::shared_ptr<const http::Client> client, std::optional<store::Session> session, OnChange on_change,
      runtime::Clock& clock = runtime::system_clock());
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  // The session's server; none while signed out.
  std::optional<std::string> server() const;

  // A server and an access token with a minute or more left, refreshed
  // first when needed or when `stale` is the token the service just refused.
  std::variant<Token, ApiError> token(std::optional<std::string_view> stale, std::stop_token stop = {});

  // One request with the token; the error is a text for the user.
  std::variant<Reply, std::string> send(http::Method method, std::string_view server, std::string_view path,
                                        std::string_view access_token, const std::optional<json::Json>& body,
                                        std::stop_token stop = {}) const;

  // A request to the session's server, sent again once after a 401. A second
  // 401 ends the session, unless the session changed meanwhile: then the
  // request goes once more with the new token.
  std::variant<Reply, ApiError> call_at(http::Method method, std::string_view path,
                                        const std::optional<json::Json>& body = std::nullopt,
                                        std::stop_token stop = {});
  // call_at on "/api/v1/timer".
  std::variant<Reply, ApiError> call(http::Method method, const std::optional<json::Json>& body = std::nullopt,
                                     std::stop_token stop = {});

  // Keeps the session that a sign-in produced, in place of any other.
  void signed_in(store::Session session);
  // Takes the session out for a sign-out; the callback hears none whether
  // or not there was one: the keychain may hold a session this run never
  // read (a read still waiting for an unlock prompt, or an unreadable item),
  // and after a sign-out it holds none. A session read later is not taken
  // up (restore).
  std::optional<store::Session> take_session();
  // Takes up a session read from the keychain after start, unless the
  // session has changed since start (a sign-in came first, maybe a sign-out
  // after it): the keychain then holds, or is about to hold, a newer state.
  // The callback hears nothing: the keychain holds it already. True when it
  // was taken up.
  bool restore(store::Session session);

  // The shared HTTP client, for the sign-in and the revocation.
  const std::shared_ptr<const http::Client>& client() const { return client_; }

 private:
  // The session lock: held across a refresh, so refreshes run one at a time.
  // Waiting for it ends early on a stop.
  class SessionLock {
   public:
    bool lock(std::stop_token stop);
    void unlock();

   private:
    std::mutex m_;
    std::condition_variable_any cv_;
    bool held_ = false;
  };
  class Guard;

  // Replaces the session and tells the callback, with the lock held so that
  // the keychain hears the changes in the order they happen.
  void replace_locked(std::optional<store::Session> next);

  std::shared_ptr<const http::Client> client_;
  OnChange on_change_;
  runtime::Clock& clock_;
  mutable SessionLock lock_;
  std::optional<store::Session> session_;
  // The callback has heard of a change.
  bool changed_ = false;
};

}  // namespace morva::api
