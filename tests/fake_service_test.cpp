// The fake service answers the OAuth exchanges as the real one does, so the
// suites that drive a sign-in through it test something real.
#include "fakes/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "auth.h"
#include "http/client.h"
#include "url/url.h"

namespace morva::testing {
namespace {

struct Rig {
  FakeService svc;
  std::shared_ptr<http::Client> client = *http::Client::build();
  const std::string redirect = "http://127.0.0.1:45678/callback";

  http::Response send(const http::Request& r) {
    auto out = client->send(r);
    EXPECT_TRUE(std::holds_alternative<http::Response>(out));
    return std::holds_alternative<http::Response>(out) ? std::get<http::Response>(out) : http::Response{};
  }
  http::Response post_form(const std::string& path, const http::Pairs& pairs) {
    return send(http::form_request(http::Method::Post, svc.base_url() + path, pairs));
  }
  std::string register_client() {
    auto reg = send(http::json_request(http::Method::Post, svc.base_url() + "/api/oauth/register",
                                       R"({"client_name":"Morva Timer on test","redirect_uris":[")" + redirect +
                                           R"("]})"));
    EXPECT_EQ(reg.status, 201);
    auto registered = auth::read_registered(reg.body);
    return registered ? registered->client_id : "";
  }
  // Opens the authorization page and returns the redirect's query pairs.
  url::FormPairs authorize(const std::string& client_id, const std::string& challenge) {
    http::Request page;
    page.url = auth::authorize_url(svc.base_url(), client_id, redirect, challenge, "st-1");
    EXPECT_EQ(send(page).status, 302);
    auto back = url::parse(svc.last_redirect().value_or(""));
    EXPECT_TRUE(back.ok());
    EXPECT_EQ(back->origin() + back->pathname(), redirect);
    return back->query_pairs();
  }
};

TEST(FakeService, ExchangesACodeOnlyForTheRightVerifier) {
  Rig rig;
  const std::string client_id = rig.register_client();
  const auth::Pkce pair = auth::pkce();
  auto back = rig.authorize(client_id, pair.challenge);
  EXPECT_EQ(url::form_get(back, "state"), "st-1");
  const std::string code = url::form_get(back, "code").value_or("");
  ASSERT_FALSE(code.empty());

  auto exchange = [&](const std::string& verifier, const std::string& c) {
    return rig.post_form("/api/oauth/token", {{"grant_type", "authorization_code"},
                                              {"code", c},
                                              {"redirect_uri", rig.redirect},
                                              {"client_id", client_id},
                                              {"code_verifier", verifier},
                                              {"resource", auth::resource_of(rig.svc.base_url())}});
  };
  auto wrong = exchange(auth::pkce().verifier, code);
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(auth::read_refusal(wrong.body)->error, "invalid_grant");

  const std::string code2 = url::form_get(rig.authorize(client_id, pair.challenge), "code").value_or("");
  auto right = exchange(pair.verifier, code2);
  ASSERT_EQ(right.status, 200);
  auto tokens = auth::read_tokens(right.body);
  ASSERT_TRUE(tokens.ok());
  EXPECT_EQ(tokens->expires_in, 3600);
  EXPECT_EQ(exchange(pair.verifier, code2).status, 400);  // a code is good once

  // The refresh rotates the refresh token; the spent one is refused.
  auto refresh = [&](const std::string& rt) {
    return rig.post_form("/api/oauth/token", {{"grant_type", "refresh_token"},
                                              {"refresh_token", rt},
                                              {"client_id", client_id},
                                              {"resource", auth::resource_of(rig.svc.base_url())},
                                              {"scope", "time today"}});
  };
  auto next = refresh(tokens->refresh_token);
  ASSERT_EQ(next.status, 200);
  EXPECT_NE(auth::read_tokens(next.body)->refresh_token, tokens->refresh_token);
  EXPECT_EQ(auth::read_refusal(refresh(tokens->refresh_token).body)->error, "invalid_grant");

  // Revocation ends the new refresh token too.
  const std::string live = auth::read_tokens(next.body)->refresh_token;
  EXPECT_EQ(rig.post_form("/api/oauth/revoke", {{"token", live}, {"client_id", client_id}}).status, 200);
  EXPECT_FALSE(rig.svc.refresh_valid(live));
}

TEST(FakeService, SendsADeniedAuthorizationBackWithItsState) {
  Rig rig;
  const std::string client_id = rig.register_client();
  rig.svc.deny_next_authorization();
  auto back = rig.authorize(client_id, auth::pkce().challenge);
  EXPECT_EQ(url::form_get(back, "error"), "access_denied");
  EXPECT_EQ(url::form_get(back, "state"), "st-1");
  EXPECT_EQ(url::form_get(back, "code"), std::nullopt);
}

TEST(FakeService, TimerApiWantsAValidBearer) {
  Rig rig;
  auto issued = rig.svc.sign_in();
  http::Request r;
  r.url = rig.svc.base_url() + "/api/v1/timer";
  EXPECT_EQ(rig.send(r).status, 401);
  r.bearer = issued.access_token;
  EXPECT_EQ(rig.send(r).status, 200);
  rig.svc.expire_access_tokens();
  EXPECT_EQ(rig.send(r).status, 401);
  auto logged = rig.svc.requests_to("/api/v1/timer");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[1].header("Authorization"), "Bearer " + issued.access_token);
}

// A service whose "/held" holds each request until `go` is set, and the
// outcome of the first hold.
struct HeldRig {
  std::shared_ptr<http::Client> client = *http::Client::build();
  std::atomic<bool> go{false};
  std::promise<bool> ended;
  std::future<bool> outcome = ended.get_future();
  std::optional<FakeService> svc;  // stops first, while its handlers' ends live

  HeldRig() {
    svc.emplace();
    svc->route("GET", "/held", [this](const LoggedRequest& r) {
      const bool ready = svc->hold(r, [this] { return go.load(); }, std::chrono::hours(1));
      ended.set_value(ready);
      return json_answer(200, {{"ready", ready}});
    });
  }
  // Sends GET /held on a thread of its own, and returns once it is held.
  std::thread send_held(std::optional<std::chrono::milliseconds> timeout, http::Outcome& out) {
    std::thread t([this, timeout, &out] {
      http::Request r;
      r.url = svc->base_url() + "/held";
      r.timeout = timeout;
      out = client->send(r);
    });
    while (svc->requests_to("/held").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return t;
  }
  bool ended_within(std::chrono::seconds ceiling) { return outcome.wait_for(ceiling) == std::future_status::ready; }
};

TEST(FakeService, HoldsARequestUntilWokenReadyWhileOthersAreServed) {
  HeldRig rig;
  http::Outcome out;
  std::thread held = rig.send_held(std::nullopt, out);
  rig.svc->wake();  // not ready yet: still held
  http::Request other;
  other.url = rig.svc->base_url() + "/api/health";
  for (int i = 0; i < 20; ++i) {
    auto answer = rig.client->send(other);
    ASSERT_TRUE(std::holds_alternative<http::Response>(answer));
    EXPECT_EQ(std::get<http::Response>(answer).status, 200);
  }
  EXPECT_FALSE(rig.ended_within(std::chrono::seconds(0)));
  rig.go = true;
  rig.svc->wake();
  held.join();
  ASSERT_TRUE(std::holds_alternative<http::Response>(out));
  EXPECT_EQ(std::get<http::Response>(out).body, R"({"ready":true})");
}

// A held request keeps a thread of the server: it ends as soon as nobody
// waits for it any longer, long before its limit.
TEST(FakeService, EndsAHeldRequestWhenItsClientHangsUpOrTheServiceStops) {
  {
    HeldRig rig;
    http::Outcome out;
    rig.send_held(std::chrono::milliseconds(100), out).join();
    EXPECT_TRUE(std::holds_alternative<http::Failure>(out));
    ASSERT_TRUE(rig.ended_within(std::chrono::seconds(30)));
    EXPECT_FALSE(rig.outcome.get());
  }
  {
    HeldRig rig;
    http::Outcome out;
    std::thread held = rig.send_held(std::nullopt, out);
    rig.svc.reset();  // returns once every handler has
    held.join();
    ASSERT_TRUE(rig.ended_within(std::chrono::seconds(0)));
    EXPECT_FALSE(rig.outcome.get());
  }
}

// A stalled path keeps one request unanswered while its client waits, and
// only one: the client's next request gets the service's own answer, as a
// page loaded again after its first load was given up does.
TEST(FakeService, StallsOneRequestToAPathUntilItsClientGivesUp) {
  FakeService svc;
  auto client = *http::Client::build();
  http::Request health;
  health.url = svc.base_url() + "/api/health";
  svc.stall("/api/health");
  health.timeout = std::chrono::milliseconds(200);
  EXPECT_TRUE(std::holds_alternative<http::Failure>(client->send(health)));
  health.timeout = std::nullopt;
  auto again = client->send(health);
  ASSERT_TRUE(std::holds_alternative<http::Response>(again));
  EXPECT_EQ(std::get<http::Response>(again).status, 200);
  EXPECT_EQ(svc.requests_to("/api/health").size(), 2u);
  // Past its limit, a stalled request gets its answer after all.
  svc.stall("/api/health", std::chrono::milliseconds(50));
  auto late = client->send(health);
  ASSERT_TRUE(std::holds_alternative<http::Response>(late));
  EXPECT_EQ(std::get<http::Response>(late).body, R"({"ok":true})");
}

}  // namespace
}  // namespace morva::testing
