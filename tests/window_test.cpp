#include <gtest/gtest.h>

#include "fakes/app_fixture.h"
#include "window.h"

namespace {

TEST(WebkitOk, ReadsBothEnginesVersionTexts) {
  struct Case {
    const char* version;
    bool ok;
  };
  const Case cases[] = {
      // WebKitGTK.
      {"2.50.6", true},
      {"2.44.0", true},
      {"2.44", true},
      {"2.43.9", false},
      {"2.40.5", false},
      // The macOS engine's build numbers.
      {"618.2", true},
      {"618.2.12", true},
      {"618.1.99", false},
      {"619.0", true},
      {"617.99.1", false},
      {"19618.2.12", true},
      {"10617.9", false},
      {"9999.0", true},
      {"+618.+2", true},
      {" \t618.2\n", true},
      {"\xc2\xa0" "618.2\xe3\x80\x80", true},
      {"\xe2\x80\x80" "2.46.1\xe2\x80\x8a", true},
      // Not "major.minor" with decimal parts.
      {"618", false},
      {"", false},
      {".2", false},
      {"618.", false},
      {"618.x", false},
      {"-619.0", false},
      {"+.2", false},
      {"619.-1", false},
      {"99999999999999999999.0", false},
      {"618.2a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(morva::window::engine_ok(c.version), c.ok) << c.version;
}

TEST(WebkitOk, AsksTheShellOnceAndKeepsTheAnswer) {
  morva::testing::AppFixture fx;
  fx.shell.set_web_engine_version(std::string("2.50.6"));
  EXPECT_TRUE(morva::window::webkit_ok(fx.app));
  fx.shell.set_web_engine_version(std::string("2.40.0"));
  EXPECT_TRUE(morva::window::webkit_ok(fx.app));
  EXPECT_EQ(fx.shell.count("web_engine_version"), 1u);
}

TEST(WebkitOk, AnUnreadableVersionCountsAsTooOld) {
  morva::testing::AppFixture fx;
  fx.shell.fail("web_engine_version", "no engine");
  EXPECT_FALSE(morva::window::webkit_ok(fx.app));
}

}  // namespace
