/*
 * Runs the API client against a fake HTTP service and checks when it refreshes tokens, what it
 * sends again, when a session ends and how errors are worded. Rig joins the service, a hand-moved
 * clock, a fake keychain and the Api under test; its callback records each session change and
 * mirrors it into the keychain, so a test can compare memory, store and request log. Answers
 * queued with script() are used up before a handler set with route() gets a turn. The last test
 * covers how a configured server address is reduced to its origin.
 */
#include "api.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "auth.h"
#include "fakes/keychain.h"
#include "fakes/service.h"
#include "runtime/clock.h"

namespace morva::api {
namespace {

using testing::Answer;
using testing::FakeService;
using testing::json_answer;
using testing::LoggedRequest;
using K = ApiError::Kind;

// Holds a handler of the fake service until the test opens it.
class Gate {
 public:
  // The flag is set under the mutex, so a pass() between its check and its sleep can't miss the
  // wake-up. The lock is dropped before notifying, so woken handlers can take it at once. The gate
  // never shuts again: a later pass() goes straight through.
  void open() {
    {
      std::lock_guard g(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Waiting on the flag and not just on the notification covers a gate that was opened before the
  // handler arrived. After ten seconds the handler goes on regardless, so a test that fails before
  // open() ends instead of hanging.
  void pass() {
    std::unique_lock l(m_);
    cv_.wait_for(l, std::chrono::seconds(10), [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Polls up to 10'000 times with a 1 ms sleep, so it gives up after ten seconds or somewhat more.
// It doesn't report whether n was reached; the caller's own expectations have to show that.
void wait_for_requests(const FakeService& svc, std::string_view path, size_t n) {
  for (int i = 0; i < 10'000 && svc.requests_to(path).size() < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Member order matters: members are destroyed in reverse, so api goes first, while the client, the
// change list, its mutex, the keychain and the clock are still alive. The callback captures this,
// so a Rig must stay where it was built.
struct Rig {
  FakeService svc;
  // Stands still unless a test advances it, which lets expiry times be compared exactly.
  runtime::ManualClock clock{1'700'000'000'000};
  testing::FakeKeychain keychain;
  std::mutex m;
  std::vector<std::optional<store::Session>> changes;
  std::shared_ptr<http::Client> client;
  std::unique_ptr<Api> api;

  // Ten seconds leaves room for handlers that are held on purpose; the test of missing answers
  // passes 100 ms to keep its waits short.
  explicit Rig(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    http::Client::Options o;
    o.timeout = timeout;
    client = *http::Client::build(o);
  }

  // A session the fake service knows, with `left_ms` of its access token left.
  store::Session session(int64_t left_ms) {
    // Each call signs in anew at the service. left_ms sets only the expiry held on this side, so
    // session(0) has to be refreshed before use although its refresh token is still good.
    auto issued = svc.sign_in();
    return {svc.base_url(), issued.client_id, issued.access_token, issued.refresh_token, clock.wall_ms() + left_ms};
  }

  // The callback keeps the keychain in step, as the program's does.
  Api& start(std::optional<store::Session> s) {
    // Saved directly and not through the callback, so the starting session doesn't count as a
    // change in seen().
    if (s) (void)store::save(keychain, *s);
    // Starting again on the same rig destroys the previous Api, so a reference from an earlier
    // start() must not be used afterwards. The change list and the service's request log carry
    // over.
    api = std::make_unique<Api>(
        client, std::move(s),
        [this](const store::Session* next) {
          // Calls run on several threads, so the record and the keychain write share one lock and
          // happen as one step: the order in changes is the order of the keychain writes. A null
          // next means the session is gone and is recorded as nullopt.
          std::lock_guard g(m);
          changes.push_back(next ? std::optional(*next) : std::nullopt);
          if (next) {
            (void)store::save(keychain, *next);
          } else {
            (void)store::forget(keychain);
          }
        },
        clock);
    return *api;
  }

  // Returns a copy, so a test can look through it while other threads may still be adding changes.
  std::vector<std::optional<store::Session>> seen() {
    std::lock_guard g(m);
    return changes;
  }
};

// Records an unexpected error as a test failure but still returns an empty Reply, so the
// expectations after it run and no variant access throws.
Reply reply(const std::variant<Reply, ApiError>& r) {
  if (auto* e = std::get_if<ApiError>(&r)) ADD_FAILURE() << "error: " << e->text;
  return std::holds_alternative<Reply>(r) ? std::get<Reply>(r) : Reply{};
}

// The counterpart of reply(): a reply where an error was expected fails the test and gives a
// default ApiError.
ApiError error(const std::variant<Reply, ApiError>& r) {
  EXPECT_TRUE(std::holds_alternative<ApiError>(r));
  return std::holds_alternative<ApiError>(r) ? std::get<ApiError>(r) : ApiError{};
}

// Gives the whole header value with its "Bearer " prefix. A request without the header gives an
// empty string, so the comparison fails and nothing throws.
std::string bearer(const LoggedRequest& r) { return r.header("authorization").value_or(""); }

TEST(Api, UsesATokenWithAFullMinuteLeft) {
  Rig rig;
  // The edge is inclusive: exactly 60'000 ms left still counts as usable, while the 59'999 ms of
  // the next test do not.
  store::Session s = rig.session(60'000);
  Api& api = rig.start(s);
  EXPECT_EQ(reply(api.call(http::Method::Get)).status, 200);
  EXPECT_TRUE(rig.svc.requests_to("/api/oauth/token").empty());
  ASSERT_EQ(rig.svc.requests_to("/api/v1/timer").size(), 1u);
  EXPECT_EQ(bearer(rig.svc.requests_to("/api/v1/timer")[0]), "Bearer " + s.access_token);
  EXPECT_TRUE(rig.seen().empty());
}

TEST(Api, RefreshesFirstWhenLessThanAMinuteIsLeft) {
  Rig rig;
  store::Session s = rig.session(59'999);
  Api& api = rig.start(s);
  EXPECT_EQ(reply(api.call(http::Method::Get)).status, 200);

  auto refresh = rig.svc.requests_to("/api/oauth/token");
  ASSERT_EQ(refresh.size(), 1u);
  // The form is compared whole, so the order of its fields is part of the expectation. The
  // resource is the server plus the timer path, form-encoded, and the plus in the scope stands for
  // a space.
  EXPECT_EQ(refresh[0].body, "grant_type=refresh_token&refresh_token=" + s.refresh_token + "&client_id=" +
                                 s.client_id + "&resource=" + url::form_encode(s.server + "/api/v1/timer") +
                                 "&scope=time+today");
  EXPECT_EQ(refresh[0].header("authorization"), std::nullopt);
  // A refresh token is spent by its use, so the new session has to reach the keychain, or the
  // stored one could not be refreshed again.
  EXPECT_FALSE(rig.svc.refresh_valid(s.refresh_token));

  auto changes = rig.seen();
  ASSERT_EQ(changes.size(), 1u);
  ASSERT_TRUE(changes[0]);
  const store::Session& next = *changes[0];
  EXPECT_EQ(next.server, s.server);
  EXPECT_EQ(next.client_id, s.client_id);
  EXPECT_NE(next.access_token, s.access_token);
  // The clock has not moved, so this is 1'700'000'000'000 + 3'600'000 = 1'700'003'600'000.
  EXPECT_EQ(next.access_expires_at, rig.clock.wall_ms() + 3'600'000);
  EXPECT_EQ(store::load(rig.keychain), next);
  EXPECT_EQ(bearer(rig.svc.requests_to("/api/v1/timer")[0]), "Bearer " + next.access_token);
}

// A slow refresh must not shorten the new token's life.
TEST(Api, TheRefreshedExpiryCountsFromTheAnswer) {
  Rig rig;
  Api& api = rig.start(rig.session(0));
  // The handler moves the clock while the refresh is under way, as if the answer had taken 15
  // seconds.
  rig.svc.route("POST", "/api/oauth/token", [&](const LoggedRequest&) {
    rig.clock.advance(std::chrono::seconds(15));
    return json_answer(200, {{"access_token", "a2"}, {"refresh_token", "r2"}, {"expires_in", 3600}});
  });
  const int64_t asked = rig.clock.wall_ms();
  ASSERT_TRUE(std::holds_alternative<Token>(api.token(std::nullopt)));
  auto changes = rig.seen();
  ASSERT_EQ(changes.size(), 1u);
  // The answer comes at 1'700'000'015'000, so the expiry is 1'700'003'615'000. Counting from the
  // moment of asking would give 15'000 less.
  EXPECT_EQ(changes[0]->access_expires_at, asked + 15'000 + 3'600'000);
}

TEST(Api, SendsAgainOnceAfterA401WithARefreshedToken) {
  Rig rig;
  Api& api = rig.start(rig.session(3'600'000));
  // Only the first request is refused: a queued answer is used once, and the resend gets the
  // service's usual 200.
  rig.svc.script("/api/v1/timer", json_answer(401, {{"error", "invalid_token"}}));
  Reply r = reply(api.call_at(http::Method::Post, "/api/v1/timer", json::Json{{"taskId", "t1"}, {"b", 1}}));
  EXPECT_EQ(r.status, 200);
  auto sent = rig.svc.requests_to("/api/v1/timer");
  ASSERT_EQ(sent.size(), 2u);
  // The resend carries the body again, with its keys sorted: taskId was given first, but b is
  // written first.
  EXPECT_EQ(sent[1].body, R"({"b":1,"taskId":"t1"})");
  EXPECT_EQ(sent[1].header("content-type"), "application/json");
  EXPECT_EQ(rig.svc.requests_to("/api/oauth/token").size(), 1u);
  auto changes = rig.seen();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(bearer(sent[1]), "Bearer " + changes[0]->access_token);
}

TEST(Api, ASecond401EndsTheSession) {
  Rig rig;
  Api& api = rig.start(rig.session(3'600'000));
  // One refusal for the first try, one for the resend with the refreshed token.
  rig.svc.script("/api/v1/timer", json_answer(401, {}));
  rig.svc.script("/api/v1/timer", json_answer(401, {}));
  EXPECT_EQ(error(api.call(http::Method::Get)).kind, K::Ended);
  auto changes = rig.seen();
  // First the refreshed session, then its end. The refresh itself succeeded; the refusal of a
  // brand-new token is what ends the session.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].has_value());
  EXPECT_FALSE(changes[1].has_value());
  EXPECT_EQ(rig.keychain.size(), 0u);
  EXPECT_EQ(api.server(), std::nullopt);

  // With the session gone a call ends without any request, and the end is not reported a second
  // time.
  const size_t before = rig.svc.requests().size();
  EXPECT_EQ(error(api.call(http::Method::Get)).kind, K::Ended);
  EXPECT_EQ(rig.svc.requests().size(), before);
  EXPECT_EQ(rig.seen().size(), 2u);
}

TEST(Api, ASecond401LeavesASessionThatASignInBroughtMeanwhile) {
  Rig rig;
  Api& api = rig.start(rig.session(3'600'000));
  const store::Session fresh = rig.session(3'600'000);
  int refusals = 0;
  rig.svc.route("GET", "/api/v1/timer", [&](const LoggedRequest&) {
    // The second refusal answers the resend after a refresh. signed_in() runs while that request
    // is still open, so the call must not hold the session lock while it waits for an answer.
    if (++refusals == 2) api.signed_in(fresh);  // the user signs in again while the call runs
    return json_answer(401, {});
  });
  // The new session is tried once; refused too, the call is a passing trouble.
  ApiError e = error(api.call(http::Method::Get));
  EXPECT_EQ(e, ApiError::message("Morva answered 401. Trying again soon."));
  auto sent = rig.svc.requests_to("/api/v1/timer");
  // In order: the starting token, the refreshed one, and the one from the new sign-in.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(bearer(sent[2]), "Bearer " + fresh.access_token);
  EXPECT_EQ(api.server(), fresh.server);
  EXPECT_EQ(store::load(rig.keychain)->access_token, fresh.access_token);
}

TEST(Api, ASecond401AfterAnotherCallRefreshedSendsWithTheNewToken) {
  Rig rig;
  Api& api = rig.start(rig.session(3'600'000));
  rig.svc.script("/api/v1/timer", json_answer(401, {}));
  std::string newest;
  int seen = 0;
  // The queued 401 answers the first request, so this handler first sees the resend with the
  // refreshed token. It refuses that one too, after the token has been refreshed once more, and
  // accepts the third request.
  rig.svc.route("GET", "/api/v1/timer", [&](const LoggedRequest& r) {
    if (++seen == 1) {
      // Another call was refused this token too and refreshed meanwhile.
      auto other = api.token(bearer(r).substr(7));
      newest = std::get<Token>(other).access_token;
      return json_answer(401, {});
    }
    return json_answer(200, {{"asOf", "x"}});
  });
  Reply r = reply(api.call(http::Method::Get));
  EXPECT_EQ(r.status, 200);
  auto sent = rig.svc.requests_to("/api/v1/timer");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(bearer(sent[2]), "Bearer " + newest);
  EXPECT_EQ(api.server(), rig.svc.base_url());
  EXPECT_EQ(store::load(rig.keychain)->access_token, newest);
}

TEST(Api, TwoCallsRefusedWithTheSameTokenRefreshOnce) {
  Rig rig;
  store::Session s = rig.session(3'600'000);
  Api& api = rig.start(s);
  // Both requests with the first token are held until both have arrived,
  // then refused together.
  std::mutex m;
  std::condition_variable cv;
  int held = 0;
  rig.svc.route("GET", "/api/v1/timer", [&](const LoggedRequest& r) {
    // Requests with the refreshed token get 200 at once; only those with the first token are held
    // and refused.
    if (bearer(r) != "Bearer " + s.access_token) return json_answer(200, {{"asOf", "x"}});
    std::unique_lock l(m);
    ++held;
    cv.notify_all();
    // Both handlers go on once held is 2. If the second request never comes, the first is let go
    // after ten seconds and the test can't hang.
    cv.wait_for(l, std::chrono::seconds(10), [&] { return held >= 2; });
    return json_answer(401, {});
  });
  auto a = std::async(std::launch::async, [&] { return api.call(http::Method::Get); });
  auto b = std::async(std::launch::async, [&] { return api.call(http::Method::Get); });
  EXPECT_EQ(reply(a.get()).status, 200);
  EXPECT_EQ(reply(b.get()).status, 200);
  // The call that gets the session lock second must notice that the current token is no longer the
  // one it was refused, and use it instead of refreshing again.
  EXPECT_EQ(rig.svc.requests_to("/api/oauth/token").size(), 1u);
  EXPECT_EQ(rig.seen().size(), 1u);
}

// Sorts the answers to a refresh. The error field has to match a known code exactly:
// invalid_grant, invalid_client and invalid_target end the session and invalid_scope gives Scope,
// while a capital letter or a code in error_description counts as unknown. Unknown refusals and
// unreadable 200 answers give a Message.
TEST(Api, RefusedRefreshesEndOrKeepTheSession) {
  // Planted in several answers: the wording may name a missing field or a wrong type, but must not
  // quote what the server sent.
  const std::string secret = "SECRET-9";
  struct Case {
    Answer answer;
    K kind;
    std::string text;  // for Message
  } cases[] = {
      {json_answer(400, {{"error", "invalid_grant"}}), K::Ended, ""},
      {json_answer(401, {{"error", "invalid_client"}, {"error_description", "no"}}), K::Ended, ""},
      {json_answer(400, {{"error", "invalid_target"}}), K::Ended, ""},
      {json_answer(400, {{"error", "invalid_scope"}}), K::Scope, ""},
      {testing::text_answer(503, "<html>" + secret + "</html>"), K::Message, "Morva answered 503. Trying again soon."},
      {json_answer(400, {{"error_description", "invalid_grant"}}), K::Message, "Morva answered 400. Trying again soon."},
      {json_answer(400, {{"error", "Invalid_grant"}}), K::Message, "Morva answered 400. Trying again soon."},
      {json_answer(200, {{"access_token", "a"}, {"expires_in", 60}}), K::Message,
       "error decoding response body: missing field `refresh_token`"},
      {json_answer(200, {{"access_token", secret}, {"refresh_token", secret}, {"expires_in", secret}}), K::Message,
       "error decoding response body: invalid type: a string, expected i64"},
      {testing::text_answer(200, "{\"access_token\":\"" + secret), K::Message,
       "error decoding response body: not valid JSON"},
      {json_answer(200, {{"access_token", "a\r\nb"}, {"refresh_token", "r"}, {"expires_in", 60}}), K::Message,
       "error decoding response body: invalid value: an access token with a control character"},
  };
  // Each case gets its own rig, since several of them wipe the session.
  for (const auto& c : cases) {
    Rig rig;
    store::Session s = rig.session(0);
    Api& api = rig.start(s);
    rig.svc.script("/api/oauth/token", c.answer);
    ApiError e = error(api.call(http::Method::Get));
    EXPECT_EQ(e.kind, c.kind) << c.answer.body;
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.text.find(secret), std::string::npos);
    // A failed refresh stops the call before a timer request goes out.
    EXPECT_TRUE(rig.svc.requests_to("/api/v1/timer").empty());
    auto changes = rig.seen();
    // Message leaves memory and keychain as they were, so the same refresh token can be tried
    // again. Ended and Scope both clear the two and report one change.
    if (c.kind == K::Message) {
      EXPECT_TRUE(changes.empty());
      EXPECT_EQ(api.server(), s.server);
      EXPECT_EQ(store::load(rig.keychain), s);
    } else {
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_FALSE(changes[0].has_value());
      EXPECT_EQ(api.server(), std::nullopt);
      EXPECT_EQ(rig.keychain.size(), 0u);
    }
  }
}

TEST(Api, HandsOnEveryStatusAsAReply) {
  Rig rig;
  Api& api = rig.start(rig.session(3'600'000));
  // Queued answers are handed out per path in this order, so the calls below have to stay in step
  // with these lines.
  rig.svc.script("/api/v1/timer", testing::text_answer(204, ""));
  rig.svc.script("/api/v1/timer", testing::text_answer(200, "<html>"));
  rig.svc.script("/api/v1/timer", json_answer(500, {{"error", "boom"}}));
  rig.svc.script("/api/v1/timer", testing::text_answer(200, R"({"a":)"));
  // Valid JSON, then a NUL, then more text. The body has to be judged by its full length: read as
  // a C string it would pass for {"a":1} instead of coming out null.
  rig.svc.script("/api/v1/timer", testing::text_answer(200, std::string(R"({"a":1})") + '\0' + "{}"));
  rig.svc.script("/api/v1/timer/today", json_answer(403, {{"error", "plan"}}));
  Reply r = reply(api.call(http::Method::Get));
  EXPECT_EQ(r.status, 204);
  // Status and body are judged apart: an empty, HTML or cut-off body becomes null while the status
  // still comes through.
  EXPECT_TRUE(r.body.is_null());
  EXPECT_TRUE(reply(api.call(http::Method::Get)).body.is_null());
  EXPECT_EQ(reply(api.call(http::Method::Get)).to_json(), R"({"status":500,"body":{"error":"boom"}})");
  EXPECT_TRUE(reply(api.call(http::Method::Get)).body.is_null());
  EXPECT_TRUE(reply(api.call(http::Method::Get)).body.is_null());  // a NUL ends no text
  EXPECT_EQ(reply(api.call_at(http::Method::Patch, "/api/v1/timer/today")).status, 403);
  EXPECT_EQ(rig.svc.requests().back().method, "PATCH");
}

TEST(Api, WordsRequestsThatGotNoAnswer) {
  // The 100 ms client timeout runs out long before the ten-second delay of the late answer.
  Rig rig(std::chrono::milliseconds(100));
  Answer late = json_answer(200, {});
  late.delay = std::chrono::seconds(10);
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  testing::HangUp hang_up;

  {  // the request itself times out
    // Each block starts a new Api on the shared rig, and the life left in the session picks the
    // step that fails: with an hour left the timer request goes out directly, with none left the
    // refresh goes first.
    Api& api = rig.start(rig.session(3'600'000));
    rig.svc.script("/api/v1/timer", late);
    EXPECT_EQ(error(api.call(http::Method::Get)).text, "127.0.0.1 didn't answer in time. Trying again soon.");
  }
  {  // the refresh times out
    Api& api = rig.start(rig.session(0));
    rig.svc.script("/api/oauth/token", late);
    // A refresh that times out is worded as a server out of reach, unlike the timed-out request
    // above, and the session is kept.
    EXPECT_EQ(error(api.call(http::Method::Get)).text, "Can't reach 127.0.0.1. Check your connection.");
    EXPECT_EQ(api.server(), rig.svc.base_url());
  }
  {  // nobody listens: the request and the refresh alike
    Api& api = rig.start(store::Session{closed, "c", "a", "r", rig.clock.wall_ms() + 3'600'000});
    EXPECT_EQ(error(api.call(http::Method::Get)).text, "Can't reach 127.0.0.1. Check your connection.");
    // An expiry of 0 lies far in the past, so this call fails in the refresh and not in the timer
    // request.
    api.signed_in(store::Session{closed, "c", "a", "r", 0});
    EXPECT_EQ(error(api.call(http::Method::Get)).text, "Can't reach 127.0.0.1. Check your connection.");
  }
  {  // the server hangs up without an answer: the refresh gives the client's own text
    Api& api = rig.start(store::Session{hang_up.base_url(), "c", "a", "r", rig.clock.wall_ms() + 3'600'000});
    EXPECT_EQ(error(api.call(http::Method::Get)).text, "Can't reach 127.0.0.1. Check your connection.");
    api.signed_in(store::Session{hang_up.base_url(), "c", "a", "r", 0});
    const std::string text = error(api.call(http::Method::Get)).text;
    // rfind with position 0 tests for a prefix. The rest is the HTTP client's wording, so the next
    // line checks only that there is some.
    EXPECT_EQ(text.rfind("Can't reach 127.0.0.1: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Can't reach 127.0.0.1: ").size());
    EXPECT_EQ(api.server(), hang_up.base_url());
  }
}

// An answer whose body breaks off is still an answer: the request hands on
// its status with a null body, the refresh reads it as an unreadable body.
TEST(Api, ABodyThatBreaksOffIsAnAnswer) {
  Rig rig;
  Answer cut = json_answer(200, {{"access_token", "at"}, {"refresh_token", "rt"}, {"expires_in", 3600}});
  cut.drop = true;
  {
    Api& api = rig.start(rig.session(3'600'000));
    rig.svc.script("/api/v1/timer", cut);
    Reply r = reply(api.call(http::Method::Get));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.is_null());
  }
  {
    Api& api = rig.start(rig.session(0));
    rig.svc.script("/api/oauth/token", cut);
    const std::string text = error(api.call(http::Method::Get)).text;
    EXPECT_EQ(text.rfind("error decoding response body: ", 0), 0u) << text;
    // The status is looked at before the body: with a 503 the broken body no longer matters and
    // the text names the status.
    Answer refused = cut;
    refused.status = 503;
    rig.svc.script("/api/oauth/token", refused);
    EXPECT_EQ(error(api.call(http::Method::Get)).text, "Morva answered 503. Trying again soon.");
    // Neither broken refresh changed the session, so the second try started from the same one.
    EXPECT_TRUE(rig.seen().empty());
    EXPECT_EQ(api.server(), rig.svc.base_url());
  }
}

TEST(Api, WithoutASessionEveryCallEndsAtOnce) {
  Rig rig;
  Api& api = rig.start(std::nullopt);
  EXPECT_EQ(error(api.call(http::Method::Get)).kind, K::Ended);
  EXPECT_EQ(api.server(), std::nullopt);
  EXPECT_TRUE(rig.svc.requests().empty());
  EXPECT_TRUE(rig.seen().empty());
}

// A call waiting behind a refresh gives up when its task is stopped; the
// refresh itself goes on.
TEST(Api, AStoppedCallStopsWaitingForTheSessionLock) {
  Rig rig;
  Api& api = rig.start(rig.session(0));
  Gate gate;
  // Holds the refresh, and with it the session lock, until the test has seen the second call give
  // up.
  rig.svc.route("POST", "/api/oauth/token", [&](const LoggedRequest&) {
    gate.pass();
    return json_answer(200, {{"access_token", "at-x"}, {"refresh_token", "rt-x"}, {"expires_in", 3600}});
  });
  auto first = std::async(std::launch::async, [&] { return api.token(std::nullopt); });
  // The second call may start only when the first has its request out, or it could become the one
  // that refreshes.
  wait_for_requests(rig.svc, "/api/oauth/token", 1);
  std::stop_source stop;
  auto second = std::async(std::launch::async,
                           [&] { return api.call(http::Method::Get, std::nullopt, stop.get_token()); });
  stop.request_stop();
  // The stopped call ends while the gate is still shut. It reports a Message and not Ended,
  // because the session lives on.
  EXPECT_EQ(error(second.get()).kind, K::Message);
  gate.open();
  auto token = first.get();
  ASSERT_TRUE(std::holds_alternative<Token>(token));
  EXPECT_EQ(std::get<Token>(token).access_token, "at-x");
  EXPECT_EQ(rig.svc.requests_to("/api/oauth/token").size(), 1u);
}

// A sign-out or a new sign-in that meets a refresh in flight waits for it, so
// the keychain ends with what memory holds.
TEST(Api, SessionChangesDuringARefreshReachTheKeychainInOrder) {
  for (bool sign_out : {true, false}) {
    Rig rig;
    Api& api = rig.start(rig.session(0));
    Gate gate;
    rig.svc.route("POST", "/api/oauth/token", [&](const LoggedRequest&) {
      gate.pass();
      return json_answer(200, {{"access_token", "late"}, {"refresh_token", "late-r"}, {"expires_in", 3600}});
    });
    // The call ends with its one request, so only the change waits for the lock.
    rig.svc.route("GET", "/api/v1/timer", [](const LoggedRequest&) { return json_answer(200, {}); });
    auto call = std::async(std::launch::async, [&] { return api.call(http::Method::Get); });
    // Makes sure the refresh already holds the lock; a change that got there first would have
    // nothing to wait for.
    wait_for_requests(rig.svc, "/api/oauth/token", 1);
    const store::Session fresh = rig.session(3'600'000);
    auto change = std::async(std::launch::async, [&] {
      if (sign_out) {
        EXPECT_TRUE(api.take_session().has_value());
      } else {
        api.signed_in(fresh);
      }
    });
    // The change is waiting for the session lock, which the refresh holds.
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    gate.open();
    // Both threads are finished before seen() is read, so the list is final. The call's own result
    // is dropped, as only the order of the changes matters here.
    change.get();
    (void)call.get();
    auto changes = rig.seen();
    // The refresh comes first and the change last. The other way round, the late token would have
    // overwritten the sign-out or the new session in the keychain.
    ASSERT_GE(changes.size(), 2u);
    ASSERT_TRUE(changes.front().has_value());
    EXPECT_EQ(changes.front()->access_token, "late");
    if (sign_out) {
      EXPECT_FALSE(changes.back().has_value());
      EXPECT_EQ(rig.keychain.size(), 0u);
      EXPECT_EQ(api.server(), std::nullopt);
    } else {
      EXPECT_EQ(changes.back(), fresh);
      EXPECT_EQ(store::load(rig.keychain), fresh);
    }
  }
}

}  // namespace
}  // namespace morva::api

namespace morva {
namespace {

TEST(ServerFrom, TakesTheOriginOfAnAcceptedUrlOnly) {
  const std::string built_in(api::built_in_server());
  // nullopt is an unset value, which has to give the same result as an empty or blank one.
  struct Case {
    std::optional<std::string> value;
    std::string server;
  } cases[] = {
      {std::nullopt, built_in},
      {"", built_in},
      {"   ", built_in},
      {"not a url", built_in},
      {"https://", built_in},
      {"http://192.168.1.5:3000", built_in},
      {"http://10.0.0.2", built_in},
      {"http://morva.example", built_in},
      {"http://localhost.:3000", built_in},
      {"http://[::1]:3000", built_in},
      {"ftp://localhost", built_in},
      {"javascript:alert(1)", built_in},
      {"https://\xff.example", built_in},
      {"http://localhost:3000/path?q=1#f", "http://localhost:3000"},
      {"HTTP://LOCALHOST", "http://localhost"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
      {"http://user:pw@127.0.0.1:80/", "http://127.0.0.1"},
      {"  https://Staging.Morva.EXAMPLE:443/app/  ", "https://staging.morva.example"},
      {"\t\xc2\xa0https://morva.example:8443\xe3\x80\x80\n", "https://morva.example:8443"},
      {"https://b\xc3\xbc" "cher.example", "https://xn--bcher-kva.example"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
  };
  for (const auto& c : cases) {
    // The view points into the case's own string, which outlives the call.
    EXPECT_EQ(api::server_from(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt), c.server)
        << c.value.value_or("(unset)");
  }
  // Paths that begin with a slash are appended to the server as it stands, so the built-in one
  // must not end in a slash itself.
  EXPECT_EQ(built_in.rfind("https://", 0), 0u);
  EXPECT_NE(built_in.back(), '/');
}

}  // namespace
}  // namespace morva
