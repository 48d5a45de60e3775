// Stand-ins for operations of the window and navigation modules that the
// sign-in and the Google hand-off use. Each goes when its module's own
// definition lands.
#include "app/app.h"
#include "rules.h"
#include "window.h"

namespace morva {

namespace window {

// Stand-in.
std::string server_of(app::App& app) {
  return app.timer().shared_state.with([](app::Shared& shared) { return shared.current_snapshot.server; });
}

// Stand-in.
void show_main(app::App& app, std::optional<std::string_view> path) {
  std::optional<std::string> address;
  if (path) {
    if (auto parsed = url::parse(server_of(app) + std::string(*path))) address = parsed->href();
  }
  open_main(app, std::move(address));
}

}  // namespace window

namespace rules {

namespace {

// The origin, the path and the pairs as a serialised URL. An origin that
// does not parse keeps the plain text, which its caller's parse refuses.
std::string on_origin(std::string_view origin, std::string_view path, const url::FormPairs& pairs) {
  const std::string text = std::string(origin) + std::string(path);
  auto parsed = url::parse(text);
  if (!parsed) return text + "?" + url::form_serialize(pairs);
  parsed->set_query_pairs(pairs);
  return parsed->href();
}

}  // namespace

// Stand-in.
std::string desktop_google_url(std::string_view origin, std::string_view challenge, uint16_t port) {
  return on_origin(origin, "/auth/google", {{"desktop", std::string(challenge)}, {"port", std::to_string(port)}});
}

// Stand-in.
std::string desktop_sign_in_url(std::string_view origin, std::string_view code, std::string_view verifier,
                                const std::optional<std::string>& next) {
  url::FormPairs pairs{{"code", std::string(code)}, {"verifier", std::string(verifier)}};
  if (next) pairs.emplace_back("next", *next);
  return on_origin(origin, "/auth/desktop", pairs);
}

}  // namespace rules

}  // namespace morva
