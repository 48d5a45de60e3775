#include "app/google.h"

#include <cstdio>

#include "app/app.h"
#include "app/window.h"
#include "rules.h"
#include "url/url.h"

namespace morva::window {

namespace {

void report(const char* what, const std::string& text) {
  std::fprintf(stderr, "Morva Timer couldn't %s: %s\n", what, text.c_str());
}

}  // namespace

void google_hand_off(app::App& app, std::optional<std::string> next, std::stop_token stop,
                     const GoogleOptions& options) {
  // Read once: the code goes back to the server the browser signed in on.
  const std::string server = server_of(app);
  auto listener = auth::Listener::bind_loopback();
  if (!listener) return report("sign in with Google", listener.error());
  const uint16_t port = listener->port();
  const auth::Pkce pair = auth::pkce();
  const std::string page = rules::desktop_google_url(server, pair.challenge, port);
  const Status opened = app.opener ? app.opener->open_url(page) : Status(fail("there is no browser to open"));
  if (!opened) return report("sign in with Google", opened.error());

  auth::CodeOr waited = auth::wait_hand_off(std::move(*listener), pair.challenge, app.clock, options.limit, stop,
                                            options.listen);
  if (const auto* error = std::get_if<auth::SignInError>(&waited)) {
    // The program is ending: nobody waits for this hand-off any more.
    if (stop.stop_requested()) return;
    return report("sign in with Google", error->text());
  }
  const std::string& code = std::get<std::string>(waited);
  auto address = url::parse(rules::desktop_sign_in_url(server, code, pair.verifier, next));
  if (!address) return report("finish signing in with Google", address.error());
  // Stored before the window asks, so that its gate lets this one load through.
  app.timer().pending_desktop_code.set(code);
  options.open_main(app, address->href());
}

void google(app::App& app, std::optional<std::string> next) {
  app.tasks.spawn([&app, next = std::move(next)](std::stop_token stop) {
    GoogleOptions options;
    options.open_main = [](app::App& a, const std::string& address) {
      if (auto u = url::parse(address)) open_main(a, std::move(u).value());
    };
    google_hand_off(app, next, stop, options);
  });
}

}  // namespace morva::window
