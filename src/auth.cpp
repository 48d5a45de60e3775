/*
 * Signs the program in to a server by the OAuth authorization code flow with PKCE, and later
 * renews the session with its refresh token. sign_in runs the steps in a fixed order: bind a
 * loopback listener, register a client, open the browser, wait for the callback, trade the code
 * for tokens. Each step needs values from the ones before it, so they cannot be swapped. Both the
 * first exchange and refresh read the reply with read_tokens and build the session with
 * session_from. Failures come back as values with a text for the user; only a failing random
 * generator or digest stops the program.
 */
#include "auth.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "json/fields.h"
#include "runtime/saturate.h"
#include "text.h"
#include "url/url.h"

namespace morva::auth {

using json::FieldRule;
using json::Json;

namespace {

constexpr std::array<FieldRule, 1> kRegisteredFields{{{"client_id", true, false}}};
constexpr json::RecordShape kRegisteredShape{"struct Registered", "struct Registered with 1 element",
                                             kRegisteredFields};
// The order matters: read_tokens picks the member to fill by a field's index here, so a field
// added or moved must be changed in its switch too.
constexpr std::array<FieldRule, 3> kTokensFields{{
    {"access_token", true, false},
    {"refresh_token", true, false},
    {"expires_in", true, false},
}};
constexpr json::RecordShape kTokensShape{"struct Tokens", "struct Tokens with 3 elements", kTokensFields};
constexpr std::array<FieldRule, 2> kRefusalFields{{{"error", true, false}, {"error_description", false, true}}};
constexpr json::RecordShape kRefusalShape{"struct Refusal", "struct Refusal with 2 elements", kRefusalFields};

// Parses a reply and fills an R from it, calling `field` with the record, the field's index in the
// shape and its value. Broken JSON and a wrong field both come back as the error.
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

// Shared by registration, exchange and refresh, both for a body that could not be received in full
// and for one that did not parse.
std::string undecodable(const std::string& reader_error) { return "error decoding response body: " + reader_error; }

// Base64 with "-" and "_" and no "=" padding, the form PKCE prescribes for the challenge. One byte
// gives 2 characters, two give 3, three give 4: "M" becomes "TQ" and "Ma" becomes "TWE".
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact output length, rounded up: 32 bytes give (128 + 2) / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended, which would
  // spill ones into the neighbouring groups.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    // The missing bytes count as zero. Two bytes fill 16 bits, so a third character is needed for
    // the last four; one byte fits in two characters.
    const uint32_t n = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

// `n` counts random bytes, not characters: 16 become 22 characters and 32 become 43. Zero gives an
// empty text.
std::string random_text(size_t n) {
  std::vector<unsigned char> bytes(n);
  // The generator failing leaves nothing safe to hand out; stopping beats a
  // predictable verifier or state.
  if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) std::abort();
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Hashes the verifier's characters, not the random bytes behind them, because the server
// recomputes the digest from the text it receives in the exchange.
std::string challenge_of(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &len, EVP_sha256(), nullptr) != 1) std::abort();
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), len));
}

// 32 random bytes give a verifier of 43 characters, the shortest that PKCE accepts; a smaller
// count would break the sign-in.
Pkce pkce() {
  Pkce p;
  p.verifier = random_text(32);
  p.challenge = challenge_of(p.verifier);
  return p;
}

// The same value goes into the authorize address, the exchange and each refresh. The path is
// simply appended, so `server` is expected without a trailing slash.
std::string resource_of(std::string_view server) { return std::string(server) + "/api/v1/timer"; }

// The address carries the challenge but not the verifier, so whoever sees it in the browser cannot
// redeem the code. `state` is the value that callback_reader later gets as well.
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

// Turns the lifetime in seconds into a point in wall-clock milliseconds: at 1,000,000 ms, an
// expires_in of 3600 gives 4,600,000. The saturating arithmetic caps a huge lifetime from the
// server where plain int64 arithmetic would overflow.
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

// The error code decides, not the status. The first three codes mean that repeating the request
// cannot help, so the session is over; a missing or unknown code, such as a bare 503, becomes a
// message that promises another try.
api::ApiError refusal_of(uint16_t status, std::optional<std::string_view> error) {
  if (error == "invalid_grant" || error == "invalid_client" || error == "invalid_target") return api::ApiError::ended();
  if (error == "invalid_scope") return api::ApiError::scope();
  return api::ApiError::message(answered(status));
}

std::string answered(uint16_t status) { return "Morva answered " + std::to_string(status) + ". Trying again soon."; }

// Trades the refresh token for a new session and leaves the one passed in unchanged. The result
// carries the refresh token from the reply, so the caller has to keep the whole new session rather
// than just the access token.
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
  // No answer at all says nothing about the token, so it yields a message and not the end of the
  // session.
  if (const auto* failure = std::get_if<http::Failure>(&outcome)) {
    return api::ApiError::message(unreachable(session.server, *failure));
  }
  const auto& response = std::get<http::Response>(outcome);
  if (response.status >= 200 && response.status <= 299) {
    if (response.body_error) return api::ApiError::message(undecodable(*response.body_error));
    auto tokens = read_tokens(response.body);
    if (!tokens) return api::ApiError::message(undecodable(tokens.error()));
    // The clock is read after the reply has arrived, so the lifetime counts from then and not from
    // when the request was sent.
    return session_from(session.server, session.client_id, *tokens, clock.wall_ms());
  }
  // An unreadable refusal, such as a proxy's HTML page, is passed on without a code and therefore
  // does not end the session.
  auto refusal = read_refusal(response.body);
  return refusal_of(response.status, refusal ? std::optional<std::string_view>(refusal->error) : std::nullopt);
}

// Falls back to the whole server text when it does not parse or has no host, so that messages
// still name something.
std::string host_of(std::string_view server) {
  auto parsed = url::parse(server);
  if (!parsed || parsed->hostname().empty()) return std::string(server);
  return parsed->hostname();
}

// Timeouts and failed connections get the advice to check the connection; other failures show
// their own text, since that advice might not fit them.
std::string unreachable(std::string_view server, const http::Failure& failure) {
  const std::string host = host_of(server);
  if (failure.timed_out() || failure.connect()) return "Can't reach " + host + ". Check your connection.";
  return "Can't reach " + host + ": " + failure.text;
}

// --- The interactive sign-in ---

std::string registration_body(std::string_view client_name, std::string_view redirect_uri) {
  // Registers a public client: the method "none" means there is no client secret, and the PKCE
  // verifier does the proving instead. Both grant types are needed, one for exchange and the other
  // for refresh.
  const Json body = {
      {"client_name", std::string(client_name)},
      {"grant_types", {"authorization_code", "refresh_token"}},
      {"redirect_uris", {std::string(redirect_uri)}},
      {"response_types", {"code"}},
      {"token_endpoint_auth_method", "none"},
  };
  return json::dump(body);
}

// Obtains the client id for this redirect address. Since the address contains the listener's port,
// sign_in registers anew on each run.
Result<std::string> register_client(const http::Client& client, std::string_view server,
                                    std::string_view client_name, std::string_view redirect_uri,
                                    std::stop_token stop) {
  const auto outcome = client.send(http::json_request(http::Method::Post, std::string(server) + "/api/oauth/register",
                                                      registration_body(client_name, redirect_uri)),
                                   stop);
  if (const auto* failure = std::get_if<http::Failure>(&outcome)) return fail(unreachable(server, *failure));
  const auto& response = std::get<http::Response>(outcome);
  // The status is checked before the body, so an error page is reported by its number and not as
  // an undecodable reply.
  if (response.status < 200 || response.status > 299) {
    return fail("Morva didn't take the sign-in (" + std::to_string(response.status) + "). Try again in a moment.");
  }
  if (response.body_error) return fail(undecodable(*response.body_error));
  auto registered = read_registered(response.body);
  if (!registered) return fail(undecodable(registered.error()));
  return std::move(registered->client_id);
}

std::string client_name_from(std::string_view host_name) {
  // `rest` below is a view into this string, which therefore has to stay alive until the name is
  // built.
  const std::string host = url::to_valid_utf8(host_name);
  std::string_view rest = text::trim(host);
  // Suffixes are removed repeatedly, ".local" first: "desk.lan.local" becomes "desk". A host that
  // is nothing but a suffix leaves an empty text and gets the plain name.
  for (std::string_view suffix : {".local", ".lan"}) {
    while (rest.ends_with(suffix)) rest.remove_suffix(suffix.size());
  }
  if (rest.empty()) return "Morva Timer";
  const std::string name = "Morva Timer on " + std::string(rest);
  // Cut at 100 characters, not bytes: the text is valid UTF-8 here, so a
  // character starts at every byte that does not continue one.
  size_t i = 0;
  // The count rises only at bytes that start a character, and the loop stops at the start of the
  // 101st. "Morva Timer on " takes 15, which leaves 85 characters for the host.
  for (int count = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xc0) != 0x80 && count++ == 100) break;
  }
  return name.substr(0, i);
}

std::string client_name() {
  // gethostname may leave a truncated name unterminated; the zeroed buffer and the size reduced by
  // one keep a final zero in place.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return client_name_from("");
  return client_name_from(host);
}

namespace {

// Redeems the code from the callback. The redirect address and client id must be the ones used in
// the authorize address, and the verifier the one behind its challenge, or the server refuses.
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
  // The server's own description is preferred, as it can say why; a refusal without one, or one
  // that cannot be read, gets the general text.
  if (refusal && refusal->error_description) return SignInError::failed(*refusal->error_description);
  return SignInError::failed("Morva didn't finish the sign-in. Try again.");
}

}  // namespace

// `stop` is handed to the requests and the wait, whereas `cancel` is consumed by the wait alone
// and does not interrupt registration or exchange.
std::variant<store::Session, SignInError> sign_in(const SignInSteps& steps, runtime::Oneshot<Unit>::Receiver cancel,
                                                  std::stop_token stop) {
  // The listener comes first because its port is part of the redirect address, and because it must
  // be open before the browser can be sent back to it.
  auto listener = Listener::bind_loopback();
  if (!listener) return SignInError::failed(listener.error());
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";
  auto client_id = register_client(steps.client, steps.server, steps.client_name, redirect_uri, stop);
  if (!client_id) return SignInError::failed(client_id.error());
  const Pkce pair = pkce();
  // Drawn separately from the verifier, because the state travels through the browser while the
  // verifier must stay here until the exchange.
  const std::string state = random_text(16);
  const std::string address = authorize_url(steps.server, *client_id, redirect_uri, pair.challenge, state);
  if (auto opened = steps.open_page(address); !opened) return SignInError::failed(opened.error());
  // The listener is moved into the wait, so nothing after this line may use it.
  CodeOr waited = timed_wait(std::move(*listener), callback_reader(state, steps.server), std::move(cancel),
                             steps.clock, steps.limit, stop, steps.listen);
  if (auto* error = std::get_if<SignInError>(&waited)) return std::move(*error);
  // The error case has returned above, so the variant holds the code and std::get cannot throw.
  return exchange(steps, *client_id, std::get<std::string>(waited), redirect_uri, pair.verifier, stop);
}

}  // namespace morva::auth
