/*
 * Sends requests through the HTTP client to a fake service and checks both ends: the outcome the
 * caller gets and the request the service logged. An outcome is a Response, whatever its status,
 * or a Failure with a kind and a text; two helpers unwrap it and fail the test when it holds the
 * other one. Answers are scripted per path before the request is sent, with the delay, break-off
 * or size a test needs. The cases cover encoding, headers, redirects, failure kinds, body limits,
 * stopping and use from several threads.
 */
#include "http/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes/service.h"

namespace morva::http {
namespace {

using testing::Answer;
using testing::FakeService;
using testing::json_answer;

// The time-out is the one option that tests vary: 100 ms makes a late answer fail soon, and 30 s
// keeps the stop test from ending by time-out.
std::shared_ptr<Client> client(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  Client::Options o;
  o.timeout = timeout;
  auto c = Client::build(o);
  EXPECT_TRUE(c.ok());
  return *c;
}

// The failure's text is read only when the expectation fails, so std::get does not throw for a
// Response. The empty Response lets the remaining checks run after a mismatch.
Response response(const Outcome& o) {
  EXPECT_TRUE(std::holds_alternative<Response>(o)) << std::get<Failure>(o).text;
  return std::holds_alternative<Response>(o) ? std::get<Response>(o) : Response{};
}

Failure failure(const Outcome& o) {
  EXPECT_TRUE(std::holds_alternative<Failure>(o));
  return std::holds_alternative<Failure>(o) ? std::get<Failure>(o) : Failure{};
}

TEST(WithQuery, AppendsFormEncodedPairs) {
  // An ampersand inside a value becomes %26, so it cannot start a new pair, and a space becomes a
  // plus sign.
  EXPECT_EQ(with_query("http://x/s", {{"q", "a&b"}, {"time", "time today"}}), "http://x/s?q=a%26b&time=time+today");
  EXPECT_EQ(with_query("http://x/s", {}), "http://x/s");
}

TEST(Client, SendsMethodsBodiesAndHeaders) {
  FakeService svc;
  // Only PATCH is routed here, so the GET to the same path below gets 404. The unusual 207 and the
  // echoed body show that this handler answered.
  svc.route("PATCH", "/echo", [](const testing::LoggedRequest& r) { return json_answer(207, {{"got", r.body}}); });
  auto c = client();
  const std::string base = svc.base_url();

  Request get;
  get.url = with_query(base + "/echo", {{"q", "x y"}});
  get.bearer = "tok-1";
  EXPECT_EQ(response(c->send(get)).status, 404);

  Response patched = response(c->send(json_request(Method::Patch, base + "/echo", R"({"a":1})")));
  EXPECT_EQ(patched.status, 207);
  EXPECT_EQ(patched.body, R"({"got":"{\"a\":1}"})");
  (void)c->send(form_request(Method::Post, base + "/form", {{"k", "v w"}}));
  Request del;
  del.method = Method::Delete;
  del.url = base + "/gone";
  (void)c->send(del);
  // A POST without a body must still go out as a POST, with an empty body.
  Request bare_post;
  bare_post.method = Method::Post;
  bare_post.url = base + "/empty";
  (void)c->send(bare_post);
  (void)c->send(json_request(Method::Get, base + "/with-body", R"({"q":1})"));

  auto log = svc.requests();
  // The sends run one after another, so the log is in the order of the calls. The assertion guards
  // the indexing below.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].query, "q=x+y");
  EXPECT_EQ(log[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(log[0].header("user-agent"), "MorvaTimer/" MORVA_VERSION " (macos)");
  EXPECT_EQ(log[0].header("content-type"), std::nullopt);
  EXPECT_EQ(log[1].method, "PATCH");
  EXPECT_EQ(log[1].header("content-type"), "application/json");
  // The token of the first request must not stick to the shared client and leak into the next one.
  EXPECT_EQ(log[1].header("authorization"), std::nullopt);
  EXPECT_EQ(log[2].method, "POST");
  EXPECT_EQ(log[2].body, "k=v+w");
  EXPECT_EQ(log[2].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[3].method, "DELETE");
  EXPECT_EQ(log[3].body, "");
  EXPECT_EQ(log[4].method, "POST");
  EXPECT_EQ(log[4].body, "");
  EXPECT_EQ(log[5].method, "GET");
  // The body {"q":1} is 7 bytes long, so its length shows that it was announced even with GET.
  EXPECT_EQ(log[5].header("content-length"), "7");  // the fake does not read a GET's body
  EXPECT_EQ(log[5].header("content-type"), "application/json");
}

TEST(Client, ReturnsEveryStatusWithItsBody) {
  FakeService svc;
  // The answers scripted for one path are used up in order: 503 first, then 204. Neither status is
  // a Failure.
  svc.script("/x", testing::text_answer(503, "<html>down</html>"));
  svc.script("/x", testing::text_answer(204, ""));
  auto c = client();
  Request r;
  r.url = svc.base_url() + "/x";
  Response first = response(c->send(r));
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body, "<html>down</html>");
  Response second = response(c->send(r));
  EXPECT_EQ(second.status, 204);
  EXPECT_EQ(second.body, "");
}

TEST(Client, DoesNotFollowRedirects) {
  FakeService svc;
  Answer moved = testing::text_answer(302, "");
  moved.headers.emplace_back("Location", svc.base_url() + "/elsewhere");
  svc.script("/x", moved);
  Request r;
  r.url = svc.base_url() + "/x";
  EXPECT_EQ(response(client()->send(r)).status, 302);
  // A followed redirect would show up as a second request in the log.
  EXPECT_EQ(svc.requests().size(), 1u);
}

TEST(Client, TellsTimeOutsConnectionFailuresAndOthersApart) {
  FakeService svc;
  Answer late = json_answer(200, {});
  // Far beyond the client's 100 ms, so the time-out comes first.
  late.delay = std::chrono::seconds(5);
  svc.script("/late", late);
  auto c = client(std::chrono::milliseconds(100));

  Request r;
  r.url = svc.base_url() + "/late";
  EXPECT_EQ(failure(c->send(r)).kind, Failure::Kind::TimedOut);

  // Nothing listens on this port, so the connection itself fails.
  r.url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/";
  Failure refused = failure(c->send(r));
  EXPECT_EQ(refused.kind, Failure::Kind::Connect);
  EXPECT_FALSE(refused.text.empty());

  // A server that hangs up without an answer is neither a time-out nor a failure to connect.
  testing::HangUp hang_up;
  r.url = hang_up.base_url() + "/";
  Failure nothing = failure(c->send(r));
  EXPECT_EQ(nothing.kind, Failure::Kind::Other);
  EXPECT_FALSE(nothing.text.empty());

  r.url = "ftp://127.0.0.1/";
  EXPECT_EQ(failure(c->send(r)).kind, Failure::Kind::Other);
}

// Once the headers are in, the status stands; what came of a body that broke
// off is dropped, and only the client's text says why.
TEST(Client, AnAnswerWhoseBodyBreaksOffKeepsItsStatus) {
  FakeService svc;
  // The body holds a marker word, so the check below can tell whether the error text quotes what
  // had arrived.
  Answer dropped = json_answer(503, {{"access_token", "secret"}});
  dropped.drop = true;
  svc.script("/drop", dropped);
  Request r;
  r.url = svc.base_url() + "/drop";
  Response cut = response(client()->send(r));
  EXPECT_EQ(cut.status, 503);
  EXPECT_EQ(cut.body, "");
  ASSERT_TRUE(cut.body_error);
  EXPECT_FALSE(cut.body_error->empty());
  EXPECT_EQ(cut.body_error->find("secret"), std::string::npos);

  svc.script("/whole", json_answer(200, {}));
  r.url = svc.base_url() + "/whole";
  EXPECT_EQ(response(client()->send(r)).body_error, std::nullopt);
}

// A body limit takes an answer exactly that long and breaks off a longer one.
TEST(Client, ABodyLimitBreaksOffALongerAnswer) {
  FakeService svc;
  // Each request uses up one answer, so two are needed: one for the exact limit and one for the
  // limit a byte short.
  for (int i = 0; i < 2; ++i) svc.script("/sized", testing::text_answer(200, std::string(1000, 'x')));
  Request r;
  r.url = svc.base_url() + "/sized";
  r.max_body = 1000;
  Response whole = response(client()->send(r));
  EXPECT_EQ(whole.body_error, std::nullopt);
  EXPECT_EQ(whole.body.size(), 1000u);
  r.max_body = 999;
  Response cut = response(client()->send(r));
  EXPECT_EQ(cut.status, 200);
  // The 999 bytes that fit are not handed over; the caller gets an empty body and the reason,
  // never a shortened body that looks whole.
  EXPECT_EQ(cut.body, "");
  EXPECT_EQ(cut.body_error, "the answer is larger than 999 bytes");
}

TEST(Client, RefusesHeaderValuesThatCouldSplitTheRequest) {
  FakeService svc;
  Request r;
  r.url = svc.base_url() + "/x";
  // Carriage return and line feed would end the Authorization line and make the rest a header of
  // its own.
  r.bearer = "tok\r\nX-Injected: 1";
  Failure f = failure(client()->send(r));
  EXPECT_EQ(f.kind, Failure::Kind::Other);
  // The error must not repeat the value, since it holds the token.
  EXPECT_EQ(f.text.find("X-Injected"), std::string::npos);
  EXPECT_TRUE(svc.requests().empty());
}

TEST(Client, StopTokenEndsATransferAtOnce) {
  FakeService svc;
  Answer late = json_answer(200, {});
  late.delay = std::chrono::seconds(30);
  svc.script("/late", late);
  // Both the answer's delay and the time-out are 30 s, so only the stop can end the transfer
  // early.
  auto c = client(std::chrono::seconds(30));
  std::stop_source stop;
  std::atomic<bool> done = false;
  Outcome out;
  std::thread t([&] {
    Request r;
    r.url = svc.base_url() + "/late";
    out = c->send(r, stop.get_token());
    done = true;
  });
  while (svc.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The request is already in the service's log, so the stop hits a transfer under way and not one
  // that has yet to begin.
  stop.request_stop();
  // The thread writes out, so it may be read only after the join.
  t.join();
  EXPECT_EQ(failure(out).kind, Failure::Kind::Stopped);
}

TEST(Client, ManyThreadsShareOneClient) {
  FakeService svc;
  auto c = client();
  std::atomic<int> ok = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by copy because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      Request r;
      r.url = svc.base_url() + "/n" + std::to_string(i);
      for (int k = 0; k < 5; ++k) {
        const Outcome out = c->send(r);
        if (auto* res = std::get_if<Response>(&out); res && res->status == 404) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 5 requests each; a single failure or other status would leave the count below
  // 40.
  EXPECT_EQ(ok, 40);
}

}  // namespace
}  // namespace morva::http
