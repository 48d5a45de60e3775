// Stand-ins for window and popover operations that the sign-in uses and
// whose real bodies are being built in their own modules. Each goes when
// its module lands.
#include <cstdio>

#include "app/app.h"
#include "app/popover.h"
#include "rules.h"
#include "window.h"

namespace morva {

namespace window {

// Stand-in: the browser takes every page until the main window exists.
bool webkit_ok() { return false; }

// Stand-in.
std::string server_of(app::App& app) {
  return app.timer().shared_state.with([](app::Shared& shared) { return shared.current_snapshot.server; });
}

// Stand-in: the browser in place of the main window.
void open_main(app::App& app, std::optional<url::Url> address) {
  const std::string target = address ? address->href() : server_of(app) + "/focus";
  if (app.opener == nullptr) return;
  if (auto opened = app.opener->open_url(target); !opened) {
    std::fprintf(stderr, "Morva Timer couldn't open the main window: %s\n", opened.error().c_str());
  }
}

// Stand-in.
void show_main(app::App& app, std::optional<std::string_view> path) {
  std::optional<url::Url> address;
  if (path) {
    if (auto parsed = url::parse(server_of(app) + std::string(*path))) address = std::move(*parsed);
  }
  open_main(app, std::move(address));
}

// Stand-in: the browser, as with an old web engine.
Status show_main_url(app::App& app, std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return std::move(parsed).take_error();
  if (app.opener == nullptr) return fail("there is no browser to open");
  return app.opener->open_url(address);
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

namespace app {

// Stand-in: the status-bar item's hook opens the popover.
void show_popover(App& app, std::optional<platform::Rect> anchor) {
  if (app.hooks.show_popover) app.hooks.show_popover(app, anchor);
}

}  // namespace app

}  // namespace morva
