// The OAuth exchanges with the service: its three reply records, the PKCE
// pair, the authorization address, sessions from token replies, refused
// refreshes, the texts of requests that got no answer, and the interactive
// sign-in with its client registration and code exchange. The loopback
// listener that the browser comes back to is in loopback.h.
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
#include "loopback.h"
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
