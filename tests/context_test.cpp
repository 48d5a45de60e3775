#include <gtest/gtest.h>

#include "context.h"

using namespace morva::context;

TEST(Context, IdentityAndPackage) {
  AppContext c = build();
  EXPECT_EQ(c.product_name, "Morva Timer");
  EXPECT_EQ(c.identifier, "app.morva.timer");
  EXPECT_EQ(c.version, (Version{0, 4, 0}));
  EXPECT_EQ(kVersion, "0.4.0");
  EXPECT_EQ(kDescription, "Morva Timer: your Morva timer in the menu bar");
  EXPECT_EQ(kPackageName, "morva-timer");
  EXPECT_EQ(c.csp, kContentSecurityPolicy);
}

TEST(Context, PolicyIsTheTenDirectivesInOrder) {
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
            "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'");
}

TEST(Context, PopoverRecord) {
  const WindowRecord& r = popover_record();
  EXPECT_EQ(r.label, "popover");
  EXPECT_EQ(r.url, "index.html");
  EXPECT_EQ(r.title, "Morva Timer");
  EXPECT_EQ(r.width, 340.0);
  EXPECT_EQ(r.height, 560.0);
  EXPECT_EQ(r.true_flags.size(), 9u);
  EXPECT_EQ(r.false_flags.size(), 21u);
  for (const char* on : {"alwaysOnTop", "visibleOnAllWorkspaces", "skipTaskbar", "shadow", "closable", "focusable"}) {
    EXPECT_TRUE(r.flag(on)) << on;
  }
  for (const char* off : {"create", "visible", "focus", "decorations", "resizable", "transparent", "maximizable"}) {
    EXPECT_FALSE(r.flag(off)) << off;
  }
  ASSERT_EQ(build().windows.size(), 1u);
}

TEST(Context, PluginSettings) {
  auto p = plugin_settings();
  EXPECT_EQ(p["deep-link"], morva::json::Json::parse(R"({"desktop":{"schemes":["morva"]}})"));
  EXPECT_EQ(p["updater"]["windows"], morva::json::Json::parse(R"({"installMode":"passive"})"));
  ASSERT_EQ(p["updater"]["endpoints"].size(), 1u);
  EXPECT_EQ(p["updater"]["endpoints"][0], std::string(MORVA_SERVICE_URL) +
                                              "/api/v1/timer/update?target={{target}}&arch={{arch}}&version={{current_version}}");
  EXPECT_EQ(p["updater"]["pubkey"], MORVA_UPDATE_PUBKEY);
  EXPECT_EQ(p.size(), 2u);
}

TEST(Context, FilledEndpointKeepsItsOrder) {
  EXPECT_EQ(update_endpoint("linux", "x86_64", "0.4.0"),
            std::string(MORVA_SERVICE_URL) + "/api/v1/timer/update?target=linux&arch=x86_64&version=0.4.0");
}
