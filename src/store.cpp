#include "store.h"

#include <array>

#include "json/fields.h"

namespace morva::store {

using json::FieldRule;
using json::Json;

namespace {

constexpr std::array<FieldRule, 5> kSessionFields{{
    {"server", true, false},
    {"clientId", true, false},
    {"accessToken", true, false},
    {"refreshToken", true, false},
    {"accessExpiresAt", true, false},
}};
constexpr json::RecordShape kSessionShape{"struct Session", "struct Session with 5 elements", kSessionFields};

}  // namespace

std::string to_json(const Session& s) {
  return json::Record()
      .field("server", s.server)
      .field("clientId", s.client_id)
      .field("accessToken", s.access_token)
      .field("refreshToken", s.refresh_token)
      .field("accessExpiresAt", s.access_expires_at)
      .dump();
}

Result<Session> read_session(std::string_view text) {
  auto parsed = json::parse_for(text, kSessionShape);
  if (!parsed) return std::move(parsed).take_error();
  return json::read_record<Session>(*parsed, kSessionShape, [](Session& r, size_t i, const Json& f) -> Status {
    switch (i) {
      case 0: return json::read_string(f, r.server);
      case 1: return json::read_string(f, r.client_id);
      case 2: return json::read_string(f, r.access_token);
      case 3: return json::read_string(f, r.refresh_token);
      default: return json::read_i64(f, r.access_expires_at);
    }
  });
}

std::optional<Session> load(platform::Keychain& keychain) {
  auto value = keychain.read(kService, kAccount);
  if (!value || !value->has_value()) return std::nullopt;
  auto session = read_session(**value);
  if (!session) return std::nullopt;
  return std::move(session).value();
}

Status save(platform::Keychain& keychain, const Session& session) {
  return keychain.write(kService, kAccount, to_json(session));
}

void forget(platform::Keychain& keychain) { (void)keychain.remove(kService, kAccount); }

}  // namespace morva::store
