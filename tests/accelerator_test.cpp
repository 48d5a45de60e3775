/*
 * Checks the shortcut reader and writer against tables of texts. Accepted texts are compared by
 * key code and modifier bits, refused ones by the exact error message. Written texts are also
 * parsed again, so that the shown form and the typed form must mean the same keys.
 */
#include "platform/accelerator.h"

#include <gtest/gtest.h>

using namespace morva::platform::accelerator;

namespace {

TEST(Accelerator, ReadsModifiersAndOneKey) {
  struct Case {
    std::string text;
    KeyCombo combo;
  };
  // Letter keys are expected in lower case even beside Shift: "CmdOrCtrl+Shift+K" gives 'k' with
  // two modifier bits. A repeated modifier counts once, and a key without modifiers is accepted
  // with 0.
  const std::vector<Case> cases = {
      {"Alt+Space", {0x20, kAlt}},
      {"CmdOrCtrl+Shift+K", {'k', kControl | kShift}},
      {"Super+T", {'t', kSuper}},
      {"ctrl + alt + delete", {0xffff, kControl | kAlt}},
      {"Control+F12", {0xffc9, kControl}},
      {"Shift+F1", {0xffbe, kShift}},
      {"Alt+KeyQ", {'q', kAlt}},
      {"Ctrl+Digit5", {'5', kControl}},
      {"Ctrl+9", {'9', kControl}},
      {"Meta+Enter", {0xff0d, kSuper}},
      {"Option+Up", {0xff52, kAlt}},
      {"Ctrl+Plus", {'+', kControl}},
      {"Ctrl+,", {',', kControl}},
      {"F5", {0xffc2, 0}},
      {"Alt+Shift+Alt+Space", {0x20, kAlt | kShift}},
      // AltGr is the level-3 shift, not Alt.
      {"AltGr+K", {'k', kAltGr}},
      {"altgraph+space", {0x20, kAltGr}},
      {"Alt+AltGr+E", {'e', kAlt | kAltGr}},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.combo) << c.text;
  }
}

TEST(Accelerator, RefusesWhatItCannotRead) {
  // An unknown name is quoted alone, while a fault in the shape quotes the whole text. "F36" is
  // refused here and "F35" is accepted in the next test, which fixes the end of the function keys.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "the shortcut is empty"},
      {"   ", "the shortcut is empty"},
      {"Alt+", "\"Alt+\" has an empty part between its \"+\" signs"},
      {"Alt++Space", "\"Alt++Space\" has an empty part between its \"+\" signs"},
      {"Alt+Shift", "\"Alt+Shift\" names no key besides its modifiers"},
      {"Hyper+Space", "\"Hyper\" is not a key or modifier this shortcut registry knows"},
      {"Alt+Spacebar", "\"Spacebar\" is not a key or modifier this shortcut registry knows"},
      {"Ctrl+A+B", "\"Ctrl+A+B\" names more than one key"},
      {"Ctrl+F36", "\"F36\" is not a key or modifier this shortcut registry knows"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
}

TEST(Accelerator, WritesCombinationsAsLinuxDesktopsDo) {
  // The output order is Ctrl, Alt, AltGr, Shift, Super, then the key, whatever order was typed.
  // Aliases fall together, so "Cmd" becomes "Super" and "Return" becomes "Enter".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Alt+Space", "Alt+Space"},
      {" alt + space ", "Alt+Space"},
      {"CmdOrCtrl+Shift+K", "Ctrl+Shift+K"},
      {"Control+k", "Ctrl+K"},
      {"Shift+Super+Option+Ctrl+F12", "Ctrl+Alt+Shift+Super+F12"},
      {"Cmd+T", "Super+T"},
      {"Ctrl+Digit5", "Ctrl+5"},
      {"Ctrl+ArrowUp", "Ctrl+Up"},
      {"Alt+Return", "Alt+Enter"},
      {"Ctrl+,", "Ctrl+Comma"},
      {"Ctrl+Plus", "Ctrl+Plus"},
      {"Alt+Backquote", "Alt+Backquote"},
      {"Ctrl+ContextMenu", "Ctrl+Menu"},
      {"F35", "F35"},
      {"AltGr+K", "AltGr+K"},
      {"altgr+space", "AltGr+Space"},
      {"Shift+AltGr+Alt+Ctrl+E", "Ctrl+Alt+AltGr+Shift+E"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(written(text), shown) << text;
    // What is written reads back as the same keys.
    EXPECT_EQ(parse(shown).value(), parse(text).value()) << text;
  }
  // A text that does not parse gives no written form, and neither does a combination whose key
  // code has no name here.
  EXPECT_EQ(written("Alt+Spacebar"), std::nullopt);
  EXPECT_EQ(written(KeyCombo{0x1008ff13, kControl}), std::nullopt);
}

}  // namespace
