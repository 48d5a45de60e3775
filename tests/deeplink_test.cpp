#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "deeplink.h"

namespace {

TEST(DeeplinkSafeNext, OnlyServicePaths) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"/focus", "/focus"},
      {"/focus?x=1&_rsc=abc#top", "/focus?x=1#top"},
      {"/focus?_rsc=abc#", "/focus"},
      {"/a/../focus?q=a b", "/focus?q=a+b"},
      {"", std::nullopt},
      {"focus", std::nullopt},
      {"//evil.example/x", std::nullopt},
      {"/\\evil.example", std::nullopt},
      {"/fo\tcus", std::nullopt},
      {"/focus\x7f", std::nullopt},
      {"https://evil.example/", std::nullopt},
      {"/login", std::nullopt},
      {"/login/x", std::nullopt},
      {"/auth", std::nullopt},
      {"/auth/google", std::nullopt},
      {"/%61uth/google", std::nullopt},
      {"/x/..//evil.example", std::nullopt},
      {"/%zz", std::nullopt},
      {"/loginx", "/loginx"},
  };
  for (const auto& c : cases) EXPECT_EQ(morva::deeplink::safe_next(c.in), c.out) << c.in;
}

TEST(DeeplinkParse, QuickBarAndOpen) {
  using morva::deeplink::Open;
  using morva::deeplink::QuickBar;
  EXPECT_EQ(morva::deeplink::parse("morva://quick-bar"), morva::deeplink::LinkAction(QuickBar{}));
  EXPECT_EQ(morva::deeplink::parse("morva://quick-bar/"), morva::deeplink::LinkAction(QuickBar{}));
  EXPECT_EQ(morva::deeplink::parse("morva://open?path=%2Ffocus"), morva::deeplink::LinkAction(Open{"/focus"}));
  EXPECT_EQ(morva::deeplink::parse("morva://open/x?path=%2Ffocus"), std::nullopt);
  EXPECT_EQ(morva::deeplink::parse("morva://open?path=%2F%2Fevil"), std::nullopt);
  EXPECT_EQ(morva::deeplink::parse("morva://open"), std::nullopt);
  EXPECT_EQ(morva::deeplink::parse("https://quick-bar"), std::nullopt);
  EXPECT_EQ(morva::deeplink::parse("morva://other"), std::nullopt);
}

}  // namespace
