/*
 * Pins the application's built-in settings to literal values, so a change in the configuration
 * must be repeated here on purpose. The separate sources, such as plugin_settings() and
 * window_icon(), are checked by direct calls, while build() gathers settings into one context
 * whose policy, window count and icon are compared as well. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <array>

#include "acl.h"
#include "context.h"
#include "fakes/fixtures.h"

using namespace morva::context;

TEST(Context, IdentityAndPackage) {
  auto built = build();
  // Stops the test here on failure, because the next line dereferences the result.
  ASSERT_TRUE(built.ok()) << built.error();
  const AppContext& c = *built;
  EXPECT_EQ(c.product_name, "Morva Timer");
  EXPECT_EQ(c.identifier, "app.morva.timer");
  EXPECT_EQ(c.version, (Version{0, 4, 0}));
  EXPECT_EQ(kVersion, "0.4.0");
  EXPECT_EQ(kDescription, "Morva Timer: your Morva timer in the menu bar");
  EXPECT_EQ(kPackageName, "morva-timer");
  EXPECT_EQ(c.csp, kContentSecurityPolicy);
}

TEST(Context, PolicyIsTheTenDirectivesInOrder) {
  // The whole string is compared, so order, spacing and separators count as well as the directives
  // themselves.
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
  // The lists below name 6 of these 9 flags and 7 of these 21; the totals catch a flag added or
  // dropped outside them.
  EXPECT_EQ(r.true_flags.size(), 9u);
  EXPECT_EQ(r.false_flags.size(), 21u);
  for (const char* on : {"alwaysOnTop", "visibleOnAllWorkspaces", "skipTaskbar", "shadow", "closable", "focusable"}) {
    EXPECT_TRUE(r.flag(on)) << on;
  }
  for (const char* off : {"create", "visible", "focus", "decorations", "resizable", "transparent", "maximizable"}) {
    EXPECT_FALSE(r.flag(off)) << off;
  }
  ASSERT_EQ(build()->windows.size(), 1u);
}

TEST(Context, PluginSettings) {
  auto p = plugin_settings();
  EXPECT_EQ(p["deep-link"], morva::json::Json::parse(R"({"desktop":{"schemes":["morva"]}})"));
  EXPECT_EQ(p["updater"]["windows"], morva::json::Json::parse(R"({"installMode":"passive"})"));
  ASSERT_EQ(p["updater"]["endpoints"].size(), 1u);
  // The placeholders in double braces must still be unfilled in the settings.
  EXPECT_EQ(p["updater"]["endpoints"][0], std::string(MORVA_SERVICE_URL) +
                                              "/api/v1/timer/update?target={{target}}&arch={{arch}}&version={{current_version}}");
  EXPECT_EQ(p["updater"]["pubkey"], MORVA_UPDATE_PUBKEY);
  EXPECT_EQ(p.size(), 2u);
}

TEST(Context, FilledEndpointKeepsItsOrder) {
  EXPECT_EQ(update_endpoint("linux", "x86_64", "0.4.0"),
            std::string(MORVA_SERVICE_URL) + "/api/v1/timer/update?target=linux&arch=x86_64&version=0.4.0");
}

TEST(Context, WindowIconIsTheMarkAt32Pixels) {
  auto icon = window_icon();
  ASSERT_TRUE(icon.ok()) << icon.error();
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 4096u);
  auto pixel = [&](uint32_t x, uint32_t y) {
    // Rows follow one another with four bytes a pixel: (16, 2) starts at byte (2 * 32 + 16) * 4 =
    // 320.
    const uint8_t* p = &icon->rgba[(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Values read from the file by an independent decoder. A faint edge pixel
  // keeps its full colour (straight alpha); the top and bottom rows differ.
  EXPECT_EQ(pixel(0, 0)[3], 0);
  // Colour multiplied by alpha could not exceed the alpha, so 0x13 beside an alpha of 0x08 shows
  // that the decoder left it unmultiplied.
  EXPECT_EQ(pixel(3, 0), (std::array<int, 4>{0x13, 0x0f, 0x13, 0x08}));
  EXPECT_EQ(pixel(16, 16), (std::array<int, 4>{0xa3, 0x88, 0x65, 0xff}));
  EXPECT_EQ(pixel(16, 2), (std::array<int, 4>{0x2a, 0x20, 0x25, 0xff}));
  EXPECT_EQ(pixel(16, 29), (std::array<int, 4>{0x31, 0x23, 0x1a, 0xff}));
  EXPECT_EQ(build()->icon, *icon);
}

TEST(Context, BuildSettingsAndBundleIcons) {
  EXPECT_EQ(kFrontendDir, "../dist");
  // The development server is a loopback address on port 1420 and never
  // counts as the program's own page.
  EXPECT_EQ(kDevUrl, "http://localhost:1420/");
  EXPECT_FALSE(morva::acl::is_app_page(kDevUrl));
  EXPECT_TRUE(morva::acl::is_app_page(std::string(kAppOrigin) + "/index.html"));
  const std::array<std::string_view, 5> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                 "icons/icon.icns", "icons/icon.ico"};
  EXPECT_EQ(kBundleIcons, icons);
  for (auto icon : kBundleIcons) {
    // Listed paths are relative to config/ in the source tree, so an entry without a readable file
    // fails.
    EXPECT_TRUE(morva::testing::read_file(morva::testing::source_dir() + "/config/" + std::string(icon))) << icon;
  }
}
