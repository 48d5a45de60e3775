#include "rules.h"

#include <gtest/gtest.h>

namespace morva::rules {
namespace {

TEST(LoopbackOf, TakesOnlyTheFirstRedirectWhenItIsALoopbackCallback) {
  const std::optional<std::string> none;
  const std::string authorize = "https://morva.app/oauth/authorize?client_id=c&redirect_uri=";
  struct Case {
    std::string address;
    std::optional<std::string> redirect;
  } cases[] = {
      {authorize + "http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&state=s", "http://127.0.0.1:53682/callback"},
      {authorize + "http://127.0.0.1:1/callback", "http://127.0.0.1:1/callback"},
      {authorize + "http%3A%2F%2F127.0.0.1%3A53682%2Fcallback%3Fx%3D1", "http://127.0.0.1:53682/callback?x=1"},
      {authorize + "http://127.0.0.1/callback", none},
      {authorize + "http://127.0.0.1:80/callback", none},
      {authorize + "https://127.0.0.1:5/callback", none},
      {authorize + "http://localhost:5/callback", none},
      {authorize + "http://127.0.0.1:5/callback/", none},
      {authorize + "http://127.0.0.1:5/desktop", none},
      {authorize + "not a url", none},
      {authorize + "https://evil.example/&redirect_uri=http://127.0.0.1:5/callback", none},
      {"https://morva.app/oauth/authorize?client_id=c", none},
      {"not a url?redirect_uri=http://127.0.0.1:5/callback", none},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_of(c.address), c.redirect) << c.address;
}

TEST(DecodedPath, DecodesStrictlyIntoUtf8) {
  const std::optional<std::string> none;
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"", ""},
      {"/a+b", "/a+b"},
      {"/%6Cogin", "/login"},
      {"/%6cogin", "/login"},
      {"/caf%C3%A9", "/caf\xc3\xa9"},
      {"/%2F", "//"},
      {"%", none},
      {"/%4", none},
      {"/%zz", none},
      {"/%G1", none},
      {"/%C3", none},
      {"/%FF", none},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded_path(c.text), c.decoded) << c.text;
}

TEST(DesktopUrls, CarryTheirPairsInOrder) {
  EXPECT_EQ(desktop_google_url("https://morva.app", "ch+al/", 4321),
            "https://morva.app/auth/google?desktop=ch%2Bal%2F&port=4321");
  EXPECT_EQ(desktop_sign_in_url("https://morva.app", "c d", "v", std::nullopt),
            "https://morva.app/auth/desktop?code=c+d&verifier=v");
  EXPECT_EQ(desktop_sign_in_url("https://morva.app", "c", "v", "/focus?a=1"),
            "https://morva.app/auth/desktop?code=c&verifier=v&next=%2Ffocus%3Fa%3D1");
}

}  // namespace
}  // namespace morva::rules
