/*
 * Sends authenticated requests to the service and keeps the session they depend on. call_at gets a
 * token from token, which refreshes one that is refused or about to expire, hands it to send, and
 * takes a 401 as the reason to go round again. The session lock is held during a refresh but not
 * while send runs, so the session may change in between. Changes go through replace_locked, which
 * tells the callback; restore is the exception.
 */
#include "api.h"

#include "auth.h"
#include "runtime/saturate.h"
#include "text.h"
#include "url/url.h"

namespace morva::api {

std::string Reply::to_json() const { return json::Record().field("status", status).field("body", body).dump(); }

json::Json body_json(std::string_view body) {
  // Repeated keys are let through: a page gets whatever JSON the service sent.
  auto v = json::parse_checked(body);
  // A body that is the JSON text null gives the same result as one that doesn't parse.
  return v ? std::move(v).value() : json::Json(nullptr);
}

std::string unreachable(std::string_view server, const http::Failure& failure) {
  const std::string host = auth::host_of(server);
  if (failure.timed_out()) return host + " didn't answer in time. Trying again soon.";
  return "Can't reach " + host + ". Check your connection.";
}

std::string_view built_in_server() { return MORVA_SERVICE_URL; }

std::string server_from(std::optional<std::string_view> value) {
  const std::string built_in(built_in_server());
  if (!value || !url::is_valid_utf8(*value)) return built_in;
  auto parsed = url::parse(text::trim(*value));
  if (!parsed) return built_in;
  const bool https = parsed->scheme() == "https";
  const bool local_http =
      parsed->scheme() == "http" && (parsed->hostname() == "localhost" || parsed->hostname() == "127.0.0.1");
  if (!https && !local_http) return built_in;
  // The origin drops path, query and credentials but keeps an unusual port, such as 8080 on
  // localhost. send appends a path that begins with a slash, so none may be left at the end here.
  std::string origin = parsed->origin();
  for (char& c : origin) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return origin;
}

bool Api::SessionLock::lock(std::stop_token stop) {
  std::unique_lock l(m_);
  // The wait returns the condition's last value: a stop ends it with false only while another
  // caller holds the lock. If the lock is free, it is taken even after a stop.
  if (!cv_.wait(l, stop, [&] { return !held_; })) return false;
  held_ = true;
  return true;
}

void Api::SessionLock::unlock() {
  {
    std::lock_guard g(m_);
    held_ = false;
  }
  cv_.notify_all();
}

// Holds the session lock for a scope. With a real stop token it must be tested before session_ is
// touched; with an empty one the wait can't be called off, so it always holds. The lock is not
// recursive: a second Guard on the same thread would wait for ever.
class Api::Guard {
 public:
  Guard(SessionLock& lock, std::stop_token stop) : lock_(lock), held_(lock.lock(stop)) {}
  ~Guard() {
    // Releasing a lock that was never gained would let a second caller in beside its holder.
    if (held_) lock_.unlock();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  explicit operator bool() const { return held_; }

 private:
  SessionLock& lock_;
  bool held_;
};

namespace {

ApiError stopped() { return ApiError::message("The request was stopped."); }

}  // namespace

Api::Api(std::shared_ptr<const http::Client> client, std::optional<store::Session> session, OnChange on_change,
         runtime::Clock& clock)
    : client_(std::move(client)), on_change_(std::move(on_change)), clock_(clock), session_(std::move(session)) {}

std::optional<std::string> Api::server() const {
  // This waits for a refresh in progress, so it can take as long as that request.
  Guard g(lock_, {});
  if (!session_) return std::nullopt;
  return session_->server;
}

void Api::replace_locked(std::optional<store::Session> next) {
  // The pointer is good only during the call, since next is moved from afterwards. The callback
  // runs under the session lock and must not call back into a method that takes it.
  if (on_change_) on_change_(next ? &*next : nullptr);
  session_ = std::move(next);
  changed_ = true;
}

std::variant<Token, ApiError> Api::token(std::optional<std::string_view> stale, std::stop_token stop) {
  Guard g(lock_, stop);
  if (!g) return stopped();
  if (!session_) return ApiError::ended();
  // If another caller has refreshed meanwhile, stale no longer equals the stored token, and that
  // newer token is handed out without a second refresh.
  const bool refused = stale && *stale == session_->access_token;
  // With 60,000 ms left the token is still used; with 59,999 it is refreshed first.
  if (!refused && runtime::sat_sub(session_->access_expires_at, clock_.wall_ms()) > 59'999) {
    return Token{session_->server, session_->access_token};
  }
  auto refreshed = auth::refresh(*client_, *session_, clock_, stop);
  if (auto* error = std::get_if<ApiError>(&refreshed)) {
    // A passing failure keeps the session for a later try; Ended and Scope drop it.
    if (error->kind != ApiError::Kind::Message) replace_locked(std::nullopt);
    return std::move(*error);
  }
  replace_locked(std::get<store::Session>(std::move(refreshed)));
  return Token{session_->server, session_->access_token};
}

std::variant<Reply, std::string> Api::send(http::Method method, std::string_view server, std::string_view path,
                                           std::string_view access_token, const std::optional<json::Json>& body,
                                           std::stop_token stop) const {
  http::Request request;
  request.method = method;
  request.url = std::string(server) + std::string(path);
  request.bearer = std::string(access_token);
  // No body means no content type either, while a body holding JSON null is sent as the text null.
  if (body) {
    request.content_type = "application/json";
    request.body = json::dump(*body);
  }
  auto outcome = client_->send(request, stop);
  // Only a request without an answer becomes a text. Any status, 401 included, comes back as a
  // Reply for the caller to judge.
  if (const auto* failure = std::get_if<http::Failure>(&outcome)) return unreachable(server, *failure);
  auto& response = std::get<http::Response>(outcome);
  return Reply{response.status, body_json(response.body)};
}

std::variant<Reply, ApiError> Api::call_at(http::Method method, std::string_view path,
                                           const std::optional<json::Json>& body, std::stop_token stop) {
  // Empty on the first pass, so token refreshes only for expiry; after a 401 it holds the refused
  // token and forces a refresh if that is still the stored one.
  std::optional<std::string> refused;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto token = this->token(refused, stop);
    if (auto* error = std::get_if<ApiError>(&token)) return std::move(*error);
    const Token& t = std::get<Token>(token);
    auto sent = send(method, t.server, path, t.access_token, body, stop);
    if (auto* text = std::get_if<std::string>(&sent)) return ApiError::message(std::move(*text));
    auto& reply = std::get<Reply>(sent);
    if (reply.status != 401) return std::move(reply);
    refused = t.access_token;
  }
  // Refused twice. When the session still holds the token the service
  // refused after a refresh, the service has ended it.
  Token current;
  {
    Guard g(lock_, {});
    if (!session_ || session_->access_token == refused) {
      replace_locked(std::nullopt);
      return ApiError::ended();
    }
    // Copied out so that the lock is free again while the request runs.
    current = Token{session_->server, session_->access_token};
  }
  // Another call refreshed the session, or a sign-in brought a new one, while
  // this one was refused: that session lives on, so try it once.
  auto sent = send(method, current.server, path, current.access_token, body, stop);
  if (auto* text = std::get_if<std::string>(&sent)) return ApiError::message(std::move(*text));
  auto& reply = std::get<Reply>(sent);
  if (reply.status != 401) return std::move(reply);
  // A 401 for this newer session is only reported; the session stays.
  return ApiError::message(auth::answered(reply.status));
}

std::variant<Reply, ApiError> Api::call(http::Method method, const std::optional<json::Json>& body,
                                        std::stop_token stop) {
  return call_at(method, "/api/v1/timer", body, stop);
}

void Api::signed_in(store::Session session) {
  Guard g(lock_, {});
  replace_locked(std::move(session));
}

std::optional<store::Session> Api::take_session() {
  Guard g(lock_, {});
  // A moved-from optional still counts as holding a value, so the session is only really gone
  // after replace_locked.
  std::optional<store::Session> taken = std::move(session_);
  replace_locked(std::nullopt);
  return taken;
}

bool Api::restore(store::Session session) {
  Guard g(lock_, {});
  if (session_ || changed_) return false;
  // Set directly, so changed_ stays false and the callback isn't called.
  session_ = std::move(session);
  return true;
}

}  // namespace morva::api
