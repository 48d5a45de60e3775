// The signed-in session as the keychain keeps it between runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain.h"
#include "result.h"

namespace morva::store {

inline constexpr std::string_view kService = "app.morva.timer";
inline constexpr std::string_view kAccount = "sign-in";

// One signed-in user on one service.
struct Session {
  std::string server;  // an origin without a trailing slash
  std::string client_id;
  std::string access_token;
  std::string refresh_token;
  int64_t access_expires_at = 0;  // ms since the Unix epoch

  bool operator==(const Session&) const = default;
};

// Compact JSON, keys in field order.
std::string to_json(const Session& s);
// All five keys required with their types; others ignored; a repeated key fails.
Result<Session> read_session(std::string_view text);

// The stored session, or none for any failure (no keychain, no item, text
// that is not a session). Reports nothing and leaves the item alone.
std::optional<Session> load(platform::Keychain& keychain);
// Writes the session over whatever is stored; the error is the keychain's.
Status save(platform::Keychain& keychain, const Session& session);
// Deletes the item; every failure is ignored.
void forget(platform::Keychain& keychain);

}  // namespace morva::store
