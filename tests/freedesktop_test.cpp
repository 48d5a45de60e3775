/*
 * Pins the exact text and bytes that the freedesktop helpers return for markup, menu labels, Exec
 * values, autostart entries and icon pixels. The table tests stream the input into the failure
 * message, so a failing row names itself. The autostart tests also feed what autostart_entry
 * writes to autostart_in_force, which keeps writer and reader in step.
 */
#include "platform/freedesktop.h"

#include <gtest/gtest.h>

using namespace morva::platform::freedesktop;

namespace {

TEST(Markup, ServiceTextNeverBecomesMarkup) {
  // Text that already looks escaped is escaped again, so "&amp;" is shown as typed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Stand-up in 5 minutes", "Stand-up in 5 minutes"},
      {"<b>R&D</b> sync", "&lt;b&gt;R&amp;D&lt;/b&gt; sync"},
      {"Tom's \"plan\"", "Tom&apos;s &quot;plan&quot;"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_markup(in), out) << in;
}

TEST(MenuLabel, UnderscoresStayLiteral) {
  EXPECT_EQ(menu_label("Sign out"), "Sign out");
  // A single underscore would mark a mnemonic, so each is doubled: three become six.
  EXPECT_EQ(menu_label("a_b__c"), "a__b____c");
}

TEST(ExecValue, QuotesThePathAndEscapesForTheKeyFile) {
  const std::vector<std::string> autostart = {"--autostart"};
  // The expected values are raw strings, so the last row's \n is a backslash and an n, not a line
  // break. One backslash in a path becomes four: doubled for the quotes, then again for the key
  // file. A percent sign is doubled because it starts a field code.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/morva-timer", R"("/usr/bin/morva-timer" --autostart)"},
      {"/opt/Morva Timer/morva-timer", R"("/opt/Morva Timer/morva-timer" --autostart)"},
      // $, " and ` are escaped inside the quotes; the backslash doubles again
      // in the key file.
      {"/home/a$b/\"x\"/`y`", R"("/home/a\\$b/\\"x\\"/\\`y\\`" --autostart)"},
      {"/home/a\\b", R"("/home/a\\\\b" --autostart)"},
      {"/home/100%/m", R"("/home/100%%/m" --autostart)"},
      {"/tmp/new\nline", R"("/tmp/new\nline" --autostart)"},
  };
  for (const auto& [program, value] : cases) EXPECT_EQ(exec_value(program, autostart), value) << program;
  EXPECT_EQ(exec_arg("plain"), "plain");
  // Without quotes an empty argument would vanish from the command line.
  EXPECT_EQ(exec_arg(""), "\"\"");
  EXPECT_EQ(exec_arg("a;b"), "\"a;b\"");
}

TEST(AutostartEntry, NamesTheProgramAndItsCommand) {
  const std::string entry = autostart_entry("Morva Timer", R"("/usr/bin/morva-timer" --autostart)");
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
  // The leading newline ties the key to the start of a line.
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nName=Morva Timer\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/usr/bin/morva-timer\" --autostart\n"), std::string::npos);
  EXPECT_TRUE(autostart_in_force(entry));
}

TEST(AutostartEntry, HiddenOrGnomesOwnOffKeyInItsOwnGroupTurnsItOff) {
  // Spaces and a trailing \r are ignored, but case counts: Hidden=True leaves the entry on. So do
  // commented keys, keys in another group and an empty file.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\n  Hidden = true  \r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\n#Hidden=true\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", true},
      {"[Desktop Entry]\nHidden=True\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Action quit]\nX-GNOME-Autostart-enabled=false\n", true},
      {"", true},
  };
  for (const auto& [text, on] : cases) EXPECT_EQ(autostart_in_force(text), on) << text;
}

TEST(Pixmap, TintKeepsAlphaAndNetworkOrderLeadsWithIt) {
  // Two RGBA pixels side by side, with alpha 40 and 80.
  const morva::platform::Picture p{{10, 20, 30, 40, 50, 60, 70, 80}, 2, 1};
  EXPECT_EQ(tint(p, {1, 2, 3}).rgba, (std::vector<uint8_t>{1, 2, 3, 40, 1, 2, 3, 80}));
  EXPECT_EQ(argb32_network(p), (std::vector<uint8_t>{40, 10, 20, 30, 80, 50, 60, 70}));
  EXPECT_TRUE(well_formed(p));
  // One pixel needs four bytes, and this has three.
  EXPECT_FALSE(well_formed({{1, 2, 3}, 1, 1}));
}

}  // namespace
