// The X11 key grab on a virtual X server (xvfb-run); xdotool types the keys
// through the XTEST extension as a keyboard would.
#include "platform/linux/shortcuts_x11.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linux/bus_helpers.h"

// Last: Xlib's macros (None, Status) would clash with names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

using namespace morva::platform;
using namespace morva::platform::desktop;
using namespace morva::testing;

namespace {

#define ASSERT_OK(status)                          \
  do {                                             \
    auto done_ = (status);                         \
    ASSERT_TRUE(done_) << done_.error();           \
  } while (false)

void type(const std::string& keys) {
  const char* argv[] = {"xdotool", "key", keys.c_str(), nullptr};
  int status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                           nullptr, &status, nullptr));
  ASSERT_EQ(status, 0);
}

struct Presses {
  std::vector<KeyState> seen;
  std::thread::id where;
  std::function<void(KeyState)> handler() {
    return [this](KeyState s) {
      seen.push_back(s);
      where = std::this_thread::get_id();
    };
  }
};

TEST(X11Shortcuts, ReportsPressAndReleaseOnTheMainThread) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  X11Shortcuts shortcuts;
  Presses presses;
  ASSERT_OK(shortcuts.register_shortcut("CmdOrCtrl+Shift+K", presses.handler()));
  type("ctrl+shift+k");
  ASSERT_TRUE(pump_until([&] { return presses.seen.size() == 2; }));
  EXPECT_EQ(presses.seen, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
  EXPECT_EQ(presses.where, std::this_thread::get_id());

  // Other combinations of the same key are not the shortcut.
  type("ctrl+k");
  type("ctrl+shift+alt+k");
  // With Caps Lock on it still is.
  type("Caps_Lock");
  type("ctrl+shift+k");
  type("Caps_Lock");
  ASSERT_TRUE(pump_until([&] { return presses.seen.size() == 4; }));

  ASSERT_TRUE(shortcuts.unregister_all());
  type("ctrl+shift+k");
  type("alt+space");  // a later, unrelated event shows the queue was read
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(presses.seen.size(), 4u);
}

void run(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  int status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                           nullptr, nullptr, &status, nullptr));
  ASSERT_EQ(status, 0);
}

// The shortcut names a character: after a switch to a layout where that
// character sits on another key, that key is the shortcut.
TEST(X11Shortcuts, FollowsTheCharacterWhenTheKeyboardLayoutChanges) {
  X11Shortcuts shortcuts;
  Presses presses;
  ASSERT_OK(shortcuts.register_shortcut("CmdOrCtrl+Shift+Q", presses.handler()));
  // On the French layout "q" is where "a" was.
  run({"setxkbmap", "fr"});
  struct Back {
    ~Back() { run({"setxkbmap", "us"}); }
  } back;
  // Nothing else to wait on: a few rounds of the loop take the new mapping.
  for (int i = 0; i < 50; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  type("ctrl+shift+q");
  ASSERT_TRUE(pump_until([&] { return presses.seen.size() == 2; }, std::chrono::seconds(5)));
  // The key that used to give "q" now gives "a", which is no shortcut.
  type("ctrl+shift+a");
  type("alt+space");
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(presses.seen.size(), 2u);
}

TEST(X11Shortcuts, AlternatesBetweenShortcuts) {
  X11Shortcuts shortcuts;
  Presses first, second;
  ASSERT_OK(shortcuts.register_shortcut("Alt+Space", first.handler()));
  ASSERT_TRUE(shortcuts.unregister_all());
  ASSERT_OK(shortcuts.register_shortcut("Super+T", second.handler()));
  type("super+t");
  ASSERT_TRUE(pump_until([&] { return second.seen.size() == 2; }));
  type("alt+space");
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(first.seen.empty());
}

TEST(X11Shortcuts, ACombinationAnotherProgramHoldsIsRefused) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode f7 = XKeysymToKeycode(other, XStringToKeysym("F7"));
  XGrabKey(other, f7, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  X11Shortcuts shortcuts;
  Presses presses;
  auto taken = shortcuts.register_shortcut("Alt+F7", presses.handler());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "another program already uses that shortcut");

  XCloseDisplay(other);
  EXPECT_TRUE(shortcuts.register_shortcut("Alt+F7", presses.handler()));
}

// The X server sends a keyboard mapping notice whenever another input device
// types (xdotool's among them), mostly with nothing changed for the
// shortcut. Its grab must hold through them: a key pressed while it is let
// go reaches the focused window instead. A rival client keeps trying to
// take the same combination; it gets it only if the grab lapses.
TEST(X11Shortcuts, AMappingNoticeThatChangesNothingKeepsTheGrab) {
  X11Shortcuts shortcuts;
  Presses presses;
  ASSERT_OK(shortcuts.register_shortcut("Alt+F8", presses.handler()));

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode f8 = XKeysymToKeycode(other, XStringToKeysym("F8"));
  const KeyCode f9 = XKeysymToKeycode(other, XStringToKeysym("F9"));
  int per_key = 0;
  KeySym* f9_syms = XGetKeyboardMapping(other, f9, 1, &per_key);
  ASSERT_NE(f9_syms, nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> taken{0};
  std::thread rival([&] {
    // XCB reports a request's error to its caller, without Xlib's one
    // process-wide handler that the grab under test also sets.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    while (!done.load()) {
      auto cookie = xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_1, f8, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        continue;
      }
      ++taken;
      xcb_ungrab_key(c, f8, root, XCB_MOD_MASK_1);
      xcb_flush(c);
    }
    xcb_disconnect(c);
  });
  // F9 mapped as it is: a notice that changes nothing.
  for (int i = 0; i < 300; ++i) {
    XChangeKeyboardMapping(other, f9, per_key, f9_syms, 1);
    XSync(other, False);
    for (int k = 0; k < 5; ++k) g_main_context_iteration(nullptr, FALSE);
  }
  done = true;
  rival.join();
  XFree(f9_syms);
  XCloseDisplay(other);
  EXPECT_EQ(taken.load(), 0) << "the grab lapsed while the notices were read";

  type("alt+F8");
  ASSERT_TRUE(pump_until([&] { return presses.seen.size() == 2; }));
}

// AltGr is the level-3 shift, another modifier than Alt: its shortcut is
// that key with AltGr held, never with Alt.
TEST(X11Shortcuts, AltGrIsTheLevelThreeShiftNotAlt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  X11Shortcuts shortcuts;
  Presses presses;
  ASSERT_OK(shortcuts.register_shortcut("AltGr+K", presses.handler()));
  // Events come in order: once the last press is seen, the others were read.
  type("alt+k");
  type("ISO_Level3_Shift+alt+k");
  type("ISO_Level3_Shift+k");
  ASSERT_TRUE(pump_until([&] { return presses.seen.size() >= 2; }));
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(presses.seen, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
}

// Makes the layout of that number (from 0) the active one on every
// keyboard, as a desktop's layout switch does: each device keeps a state
// of its own, and the XTEST keyboard that types the test's keys would
// still type in the first layout.
void lock_group(int group) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int n = 0;
  XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &n);
  for (int i = 0; i < n; ++i) {
    if (devices[i].use == XIMasterKeyboard || devices[i].use == XISlaveKeyboard) {
      XkbLockGroup(d, unsigned(devices[i].deviceid), unsigned(group));
    }
  }
  if (devices) XIFreeDeviceInfo(devices);
  XSync(d, False);
  XCloseDisplay(d);
}

// Holds the keys down in turn and lets them go in reverse, through XTEST
// as a keyboard would, in the active layout (xdotool may type a character
// on a key of another layout). A key is a keysym's name, whose keycode is
// asked on a fresh connection, since one that reads no events keeps the
// keymap of its first lookup, or a keycode in digits.
void press(const std::vector<std::string>& keys) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  std::vector<KeyCode> codes;
  for (const auto& key : keys) {
    const bool digits = std::isdigit(static_cast<unsigned char>(key[0]));
    codes.push_back(digits ? KeyCode(std::stoi(key)) : XKeysymToKeycode(d, XStringToKeysym(key.c_str())));
  }
  // Before anything is sent: key 0 is an X error, which ends the test
  // program.
  for (KeyCode code : codes) {
    if (code == 0) XCloseDisplay(d);
    ASSERT_NE(code, 0) << "no key for one of the keys pressed";
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

// Key combinations pressed one after another.
using Chords = std::vector<std::vector<std::string>>;

// The keyboard layout for the rest of a test, given as setxkbmap's
// arguments, with the layout of that number active; the default one comes
// back at its end.
struct Layout {
  explicit Layout(std::vector<const char*> args, int group = 0) {
    args.insert(args.begin(), {"setxkbmap", "-option", ""});
    run(args);
    lock_group(group);
  }
  ~Layout() {
    run({"setxkbmap", "-option", "", "us"});
    lock_group(0);
  }
};

// Reads what the X server has sent, the mapping notices of a layout switch
// among them.
void settle_events() {
  for (int i = 0; i < 50; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Presses each in turn, then a combination that is no shortcut, and reads
// everything up to it: a press of the shortcut among them is seen.
void press_all(const Chords& presses) {
  for (const auto& keys : presses) press(keys);
  press({"Alt_L", "space"});
  settle_events();
}

// AltGr is whatever the keyboard's level-3 shift sets, wherever that key
// is (Caps Lock as AltGr, the Neo layout's two level-3 keys, the second of
// two layouts), and never Alt or Caps Lock, which on two-layout keyboards
// share a key with it: the shortcut fires from the level-3 key only. It is
// registered there, and it holds when the layout switches to one of those
// while registered.
TEST(X11Shortcuts, AltGrIsWhicheverKeyCarriesTheLevelThreeShift) {
  struct Case {
    const char* what;
    std::vector<const char*> layout;
    int group;          // the active layout
    const char* altgr;  // the key held as AltGr, by its keycode
    // Presses that are not AltGr+K on this keyboard.
    Chords others;
  };
  const Chords alt = {{"Alt_L", "k"}};
  const Case cases[] = {
      {"Right Alt on the German layout", {"de"}, 0, "108", alt},
      {"Caps Lock as AltGr", {"-option", "lv3:caps_switch", "us"}, 0, "66", alt},
      {"Caps Lock on the Neo layout", {"de", "neo"}, 0, "66", alt},
      {"German second to US English, in German", {"us,de"}, 1, "108", alt},
      {"French second to US English, in French", {"us,fr"}, 1, "108", alt},
      {"Neo second to US English, in English with Caps Lock on",
       {"-layout", "us,de", "-variant", ",neo"}, 0, "92", {{"Alt_L", "k"}, {"Caps_Lock"}, {"k"}, {"Caps_Lock"}}},
  };
  for (const Case& c : cases) {
    for (const bool switched : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (switched ? ", switched to while registered" : ""));
      X11Shortcuts shortcuts;
      Presses presses;
      std::optional<Layout> layout;
      if (!switched) layout.emplace(c.layout, c.group);
      auto registered = shortcuts.register_shortcut("AltGr+K", presses.handler());
      EXPECT_TRUE(registered) << registered.error();
      if (!registered) continue;
      if (switched) {
        layout.emplace(c.layout, c.group);
        settle_events();
      }
      press_all(c.others);
      EXPECT_TRUE(presses.seen.empty()) << "a press that is not AltGr+K fired it";
      press({c.altgr, "k"});
      EXPECT_TRUE(pump_until([&] { return presses.seen.size() >= 2; }, std::chrono::seconds(5)));
      press_all(c.others);
      EXPECT_EQ(presses.seen, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
    }
  }
}

// Moves the keys that the core map lists under Mod5 (the level-3 shift's)
// to another modifier, as an xmodmap line "add mod1 = ISO_Level3_Shift"
// after clearing mod5 does: the level-3 shift then sets that modifier.
void move_level_three(int to) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XModifierKeymap* map = XGetModifierMapping(d);
  std::vector<KeyCode> keys;
  for (int k = 0; k < map->max_keypermod; ++k) {
    if (KeyCode key = map->modifiermap[Mod5MapIndex * map->max_keypermod + k]) keys.push_back(key);
  }
  for (KeyCode key : keys) {
    map = XDeleteModifiermapEntry(map, key, Mod5MapIndex);
    map = XInsertModifiermapEntry(map, key, to);
  }
  const int set = XSetModifierMapping(d, map);
  XFreeModifiermap(map);
  XSync(d, False);
  XCloseDisplay(d);
  ASSERT_EQ(set, MappingSuccess);
}

// Where the level-3 shift sets the modifier of Alt, Caps Lock or Num Lock,
// AltGr+K cannot be told from Alt+K or from K typed with a lock on: the
// shortcut is refused with that reason, and one registered before such a
// change is let go, so the other combination stays with the programs it
// belongs to.
TEST(X11Shortcuts, AltGrThatSharesItsModifierIsRefused) {
  struct Case {
    const char* with;
    int modifier;
    Chords others;
  };
  const Case cases[] = {
      {"Alt", Mod1MapIndex, {{"Alt_L", "k"}}},
      {"Caps Lock", LockMapIndex, {{"Caps_Lock"}, {"k"}, {"Caps_Lock"}}},
      {"Num Lock", Mod2MapIndex, {{"Num_Lock"}, {"k"}, {"Num_Lock"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with);
    {
      Layout layout({"us"});
      move_level_three(c.modifier);
      X11Shortcuts shortcuts;
      auto refused = shortcuts.register_shortcut("AltGr+K", [](KeyState) {});
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), std::string("this keyboard's AltGr shares its modifier with ") + c.with);
    }
    {
      X11Shortcuts shortcuts;
      Presses presses;
      Layout layout({"us"});
      ASSERT_OK(shortcuts.register_shortcut("AltGr+K", presses.handler()));
      move_level_three(c.modifier);
      settle_events();
      press_all(c.others);
      press_all({{"ISO_Level3_Shift", "k"}});
      EXPECT_TRUE(presses.seen.empty()) << "the shortcut was kept with a modifier it shares";
    }
  }
}

TEST(X11Shortcuts, TextsThatDoNotParseAreRefusedWithTheReason) {
  X11Shortcuts shortcuts;
  auto refused = shortcuts.register_shortcut("Alt+Spacebar", [](KeyState) {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "\"Spacebar\" is not a key or modifier this shortcut registry knows");
}

TEST(X11Shortcuts, WithoutAnXDisplayItSaysWhy) {
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  X11Shortcuts shortcuts;
  auto refused = shortcuts.register_shortcut("Alt+Space", [](KeyState) {});
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "global shortcuts need an X11 session, and this session has no X display");
}

}  // namespace
