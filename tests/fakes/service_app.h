// An application wired to the fake service: a real HTTP client and `Api`
// whose session changes reach a fake keychain, the recording shell, a manual
// clock and recorded notifications.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "api.h"
#include "app/setup.h"
#include "fakes/app_fixture.h"
#include "fakes/keychain.h"
#include "fakes/notifications_fake.h"
#include "fakes/service.h"
#include "http/client.h"
#include "store.h"

namespace morva::testing {

struct ServiceApp {
  struct Options {
    bool signed_in = true;
    settings::Settings prefs{};
    std::optional<std::filesystem::path> prefs_dir{};
    std::chrono::milliseconds timeout = std::chrono::seconds(5);
    // The fake service is the configured base URL, as a sign-in needs.
    bool service_is_base = false;
    // Session changes reach the keychain as the program's do, through its
    // writer in the background, instead of at once on the caller's thread.
    bool program_keychain = false;
  };

  ServiceApp() : ServiceApp(Options{}) {}
  explicit ServiceApp(Options o)
      : fx(o.prefs, o.signed_in ? std::optional<std::string>(svc.base_url()) : std::nullopt, o.prefs_dir,
           o.service_is_base ? svc.base_url() : std::string(kBaseUrl)) {
    http::Client::Options co;
    co.timeout = o.timeout;
    client = *http::Client::build(co);
    std::optional<store::Session> session;
    if (o.signed_in) {
      auto issued = svc.sign_in();
      session = store::Session{svc.base_url(), issued.client_id, issued.access_token, issued.refresh_token,
                               fx.clock.wall_ms() + 3'600'000};
      (void)store::save(keychain, *session);
    }
    if (o.program_keychain) {
      fx.app.keychain = &keychain;
      fx.app.keychain_writer = std::make_unique<store::Writer>(keychain);
    }
    api = std::make_shared<api::Api>(
        client, session,
        [this, program = o.program_keychain](const store::Session* next) {
          if (program) {
            app::session_changed(fx.app, next);
          } else if (next) {
            (void)store::save(keychain, *next);
          } else {
            (void)store::forget(keychain);
          }
        },
        fx.clock);
    fx.timer().service_client = api;
    fx.app.notifications = &notes;
  }

  app::App& app() { return fx.app; }
  app::Timer& timer() { return fx.timer(); }
  app::Snapshot snap() { return app::snapshot(fx.app); }

  FakeService svc;
  FakeKeychain keychain;
  FakeNotifications notes;
  AppFixture fx;
  std::shared_ptr<http::Client> client;
  std::shared_ptr<api::Api> api;
};

}  // namespace morva::testing
