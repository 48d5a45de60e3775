#include "auth.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace morva::auth {
namespace {

TEST(Pkce, MatchesTheRfc7636KnownAnswer) {
  EXPECT_EQ(challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, PairsAreFreshAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    Pkce p = pkce();
    EXPECT_EQ(p.verifier.size(), 43u);
    EXPECT_EQ(p.challenge, challenge_of(p.verifier));
    EXPECT_TRUE(seen.insert(p.verifier).second);
  }
}

TEST(RandomText, IsBase64UrlWithoutPadding) {
  for (auto [n, len] : {std::pair<size_t, size_t>{16, 22}, {32, 43}, {1, 2}, {0, 0}}) {
    const std::string t = random_text(n);
    EXPECT_EQ(t.size(), len);
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  EXPECT_NE(random_text(16), random_text(16));
  // RFC 4648 test vectors, in the URL alphabet.
  EXPECT_EQ(base64url("f"), "Zg");
  EXPECT_EQ(base64url("fo"), "Zm8");
  EXPECT_EQ(base64url("foo"), "Zm9v");
  EXPECT_EQ(base64url("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64url("\xfb\xff\xbf"), "-_-_");
}

TEST(AuthorizeUrl, CarriesTheEightPairsInOrder) {
  EXPECT_EQ(authorize_url("https://morva.example", "client 7", "http://127.0.0.1:53682/callback",
                          "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "st&te"),
            "https://morva.example/oauth/authorize?response_type=code&client_id=client+7"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
            "&state=st%26te&resource=https%3A%2F%2Fmorva.example%2Fapi%2Fv1%2Ftimer&scope=time+today");
}

// Reader errors reach the user; none may quote a byte of the body.
constexpr const char* kSecret = "SECRET-tok";

TEST(Tokens, ReadsOnlyWellFormedReplies) {
  struct Case {
    std::string body;
    bool reads;
  } cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600})", true},
      {R"({"access_token":"a","token_type":"Bearer","refresh_token":"r","expires_in":3600,"scope":"x"})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-1})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775807})", true},
      {R"({"access_token":"a","expires_in":3600})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600.5})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":36e2})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775808})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":null})", false},
      {R"({"access_token":null,"refresh_token":"r","expires_in":1})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"access_token":"b"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"expires_in":1})", false},
      // Keys the record ignores may repeat, at the top or inside.
      {R"({"access_token":"a","scope":"x","refresh_token":"r","scope":"y","expires_in":1})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"extra":{"k":1,"k":2}})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1)", false},
      {"", false},
      {"<html>oops</html>", false},
      {R"(["a","r",1])", true},
      // An access token that no Authorization header can carry.
      {R"({"access_token":"a\r\nX-Evil: 1","refresh_token":"r","expires_in":1})", false},
      {R"({"access_token":"a\u0000","refresh_token":"r","expires_in":1})", false},
      {R"({"access_token":"a\u007f","refresh_token":"r","expires_in":1})", false},
      {R"({"access_token":"a\tb","refresh_token":"r","expires_in":1})", true},
      {std::string(R"({"access_token":"a","refresh_token":"r","expires_in":1})") + '\0' + "junk", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_tokens(c.body).ok(), c.reads) << c.body;
  auto t = read_tokens(R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"Bearer"})");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->access_token, "a");
  EXPECT_EQ(t->refresh_token, "r");
  EXPECT_EQ(t->expires_in, 3600);
}

TEST(Tokens, ErrorsNeverQuoteTheBody) {
  const std::string s = kSecret;
  const std::string hostile[] = {
      R"({"access_token":")" + s + R"(","refresh_token":")" + s + R"(","expires_in":")" + s + R"("})",
      R"({"access_token":")" + s + R"(","refresh_token":)" + "[\"" + s + "\"]" + R"(,"expires_in":1})",
      R"({"access_token":")" + s + R"(",")" + s + R"(":1)",
      R"({")" + s + R"(":1,")" + s + R"(":2})",
      "\"" + s + "\"",
      s,
  };
  for (const auto& body : hostile) {
    auto t = read_tokens(body);
    ASSERT_FALSE(t.ok()) << body;
    EXPECT_EQ(undecodable(t.error()).find(s), std::string::npos) << t.error();
    auto r = read_refusal(body);
    if (!r.ok()) {
      EXPECT_EQ(r.error().find(s), std::string::npos) << r.error();
    }
  }
}

TEST(Refusal, ReadsTheCodeAndAnOptionalDescription) {
  auto r = read_refusal(R"({"error":"invalid_grant","error_description":null})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->error, "invalid_grant");
  EXPECT_EQ(r->error_description, std::nullopt);
  r = read_refusal(R"({"error":"invalid_grant","error_description":"","other":1})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->error_description, "");
  EXPECT_FALSE(read_refusal(R"({"error_description":"why"})").ok());
  EXPECT_FALSE(read_refusal(R"({"error":"invalid_grant","error":"invalid_scope"})").ok());
  EXPECT_TRUE(read_refusal(R"({"error":"invalid_grant","error_uri":"a","error_uri":"b"})").ok());
  EXPECT_FALSE(read_registered(R"({"client_id":"c","client_id":"d"})").ok());
  EXPECT_TRUE(read_registered(R"({"client_id":"c","grant_types":[],"grant_types":[]})").ok());
  EXPECT_FALSE(read_refusal(R"({"error":7})").ok());
  EXPECT_FALSE(read_refusal("<html>503</html>").ok());
  EXPECT_TRUE(read_registered(R"({"client_id":"c","client_name":"n"})").ok());
  EXPECT_FALSE(read_registered(R"({"client_id":5})").ok());
}

TEST(RefusalOf, MapsCodesExactly) {
  using K = api::ApiError::Kind;
  struct Case {
    std::optional<std::string> code;
    K kind;
  } cases[] = {
      {"invalid_grant", K::Ended},   {"invalid_client", K::Ended},  {"invalid_target", K::Ended},
      {"invalid_scope", K::Scope},   {"Invalid_grant", K::Message}, {"invalid_grant ", K::Message},
      {"server_error", K::Message},  {std::nullopt, K::Message},    {"", K::Message},
  };
  for (const auto& c : cases) {
    auto e = refusal_of(400, c.code ? std::optional<std::string_view>(*c.code) : std::nullopt);
    EXPECT_EQ(e.kind, c.kind) << c.code.value_or("(none)");
  }
  EXPECT_EQ(refusal_of(503, std::nullopt).text, "Morva answered 503. Trying again soon.");
}

TEST(SessionFrom, AddsTheLifetimeAndSaturates) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  const int64_t now = 1'700'000'000'000;
  struct Case {
    int64_t expires_in, at;
  } cases[] = {
      {3600, now + 3'600'000}, {0, now}, {-60, now - 60'000}, {kMax, kMax}, {kMax / 1000, kMax}, {kMin, now + kMin},
  };
  for (const auto& c : cases) {
    store::Session s = session_from("https://m.example", "c", Tokens{"a", "r", c.expires_in}, now);
    EXPECT_EQ(s.access_expires_at, c.at) << c.expires_in;
    EXPECT_EQ(s, (store::Session{"https://m.example", "c", "a", "r", s.access_expires_at}));
  }
}

TEST(Unreachable, WordsTheTwoClassesOfFailure) {
  using F = http::Failure;
  EXPECT_EQ(unreachable("https://Morva.Example:8443", F{F::Kind::TimedOut, "t"}),
            "Can't reach morva.example. Check your connection.");
  EXPECT_EQ(unreachable("http://127.0.0.1:9", F{F::Kind::Connect, "refused"}),
            "Can't reach 127.0.0.1. Check your connection.");
  EXPECT_EQ(unreachable("https://m.example", F{F::Kind::Other, "SSL certificate problem"}),
            "Can't reach m.example: SSL certificate problem");
  EXPECT_EQ(api::unreachable("https://m.example", F{F::Kind::TimedOut, "t"}),
            "m.example didn't answer in time. Trying again soon.");
  EXPECT_EQ(api::unreachable("https://m.example", F{F::Kind::Other, "x"}),
            "Can't reach m.example. Check your connection.");
}

TEST(HostOf, FallsBackToTheWholeText) {
  EXPECT_EQ(host_of("https://user:pw@Morva.Example:8443/path?q#f"), "morva.example");
  EXPECT_EQ(host_of("http://[::1]:8080"), "[::1]");
  EXPECT_EQ(host_of("not a url"), "not a url");
  EXPECT_EQ(host_of("https://"), "https://");
}

}  // namespace
}  // namespace morva::auth
