/*
 * Runs sign-out and the signed-out transition in an application wired to a fake service, keychain
 * and shell. Each test acts through the app functions, then compares the requests the service
 * received, what the keychain still holds, or the JSON payloads the shell emitted. Sign-out
 * publishes twice, so the order and number of emissions matter as much as the last one.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/reading.h"
#include "app/session.h"
#include "app/tray.h"
#include "fakes/service_app.h"

using namespace morva;
using morva::app::Phase;
using morva::json::Json;
using morva::testing::json_answer;
using morva::testing::ServiceApp;

namespace {

const char* const kRevoke = "/api/oauth/revoke";

// Needs at least one emission, since back() on an empty list is undefined.
Json last_payload(ServiceApp& s) { return Json::parse(s.fx.shell.emitted().back().payload); }

}  // namespace

TEST(SignOut, RevokesTheRefreshTokenForgetsAndPublishesTwice) {
  ServiceApp s;
  // Both values are read now because the sign-out empties the keychain.
  const std::string refresh = store::load(s.keychain)->refresh_token;
  const std::string client_id = store::load(s.keychain)->client_id;
  s.svc.set_timer(Json{{"asOf", "2026-12-16T09:30:00Z"}, {"today", {{"ms", 0}, {"rate", 0}}}, {"dayEnds", "x"}});
  app::read_timer(s.app());
  // Drops earlier emissions, so the two counted below belong to the sign-out alone.
  s.fx.shell.clear_emitted();

  app::sign_out_now(s.app());

  auto revokes = s.svc.requests_to(kRevoke);
  ASSERT_EQ(revokes.size(), 1u);
  EXPECT_EQ(revokes[0].method, "POST");
  EXPECT_EQ(revokes[0].body, "token=" + refresh + "&client_id=" + client_id);
  EXPECT_FALSE(revokes[0].header("authorization"));
  EXPECT_FALSE(s.svc.refresh_valid(refresh));
  EXPECT_EQ(s.keychain.size(), 0u);
  EXPECT_FALSE(s.api->server());

  auto emitted = s.fx.shell.emitted();
  ASSERT_EQ(emitted.size(), 2u);
  // The first publication still shows the signed-in phase; only the second reports the end of the
  // session.
  EXPECT_EQ(Json::parse(emitted[0].payload)["phase"], "ready");
  EXPECT_EQ(Json::parse(emitted[0].payload)["server"], morva::testing::kBaseUrl);
  Json last = last_payload(s);
  EXPECT_EQ(last["phase"], "signedOut");
  EXPECT_EQ(last["problem"], nullptr);
  EXPECT_EQ(last["view"], nullptr);
  EXPECT_EQ(last["server"], morva::testing::kBaseUrl);
}

TEST(SignOut, WorksWhenTheServiceIsUnreachableOrRefuses) {
  // Status 0 stands for a service that doesn't answer in time: a 200 held back for 2,000 ms
  // against a 200 ms time-out.
  for (int status : {0, 400, 500}) {
    ServiceApp::Options o;
    o.timeout = std::chrono::milliseconds(200);
    ServiceApp s(o);
    auto answer = json_answer(status ? status : 200, Json::object());
    if (!status) answer.delay = std::chrono::milliseconds(2'000);  // past the client's time-out
    s.svc.script(kRevoke, answer);
    app::sign_out_now(s.app());
    EXPECT_EQ(s.snap().phase, Phase::SignedOut) << status;
    // A failed revocation isn't shown to the user; the local sign-out completes all the same.
    EXPECT_FALSE(s.snap().problem) << status;
    EXPECT_EQ(s.keychain.size(), 0u) << status;
  }
}

TEST(SignOut, WhileSignedOutSendsNothingAndStillPublishesTwice) {
  ServiceApp::Options o;
  o.signed_in = false;
  ServiceApp s(o);
  app::sign_out_now(s.app());
  EXPECT_TRUE(s.svc.requests().empty());
  EXPECT_EQ(s.fx.shell.emitted().size(), 2u);
  EXPECT_EQ(last_payload(s)["phase"], "signedOut");
}

TEST(SignedOut, TouchesTheSignOutItemOnlyWhenThePhaseChanges) {
  ServiceApp s;
  auto item = std::make_shared<morva::testing::FakeMenuItem>(platform::MenuItemSpec{"sign_out", "Sign out", true, std::nullopt});
  // Registered before the transition, so that the fake item can count the calls made on it.
  s.app().register_tray_items(app::TrayItems{item});
  app::signed_out(s.app(), app::Problem{app::ProblemKind::Ended, app::kEndedText});
  EXPECT_EQ(item->set_enabled_calls(), 1);
  EXPECT_FALSE(item->enabled());
  app::signed_out(s.app(), std::nullopt);  // already signed out
  EXPECT_EQ(item->set_enabled_calls(), 1);
  // The phase stayed the same, yet the state was published again: the earlier Ended problem is
  // gone.
  EXPECT_EQ(last_payload(s)["problem"], nullptr);
}

TEST(SignedOut, KeepsReceivedAtAndTheServer) {
  ServiceApp s;
  s.svc.set_timer(Json{{"asOf", "2026-12-16T09:30:00Z"}, {"today", {{"ms", 0}, {"rate", 0}}}, {"dayEnds", "x"}});
  app::read_timer(s.app());
  // Taken before the transition, to show that signing out keeps the time of the last reading.
  const int64_t at = s.snap().received_at;
  app::signed_out(s.app(), app::Problem{app::ProblemKind::SignIn, app::kScopeText});
  Json last = last_payload(s);
  EXPECT_EQ(last["receivedAt"], at);
  EXPECT_EQ(last["server"], s.svc.base_url());
  EXPECT_EQ(last["problem"], (Json{{"kind", "signIn"}, {"text", app::kScopeText}}));
}
