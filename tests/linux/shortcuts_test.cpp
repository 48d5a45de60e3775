// The X11 key grab on a virtual X server (xvfb-run); xdotool types the keys
// through the XTEST extension as a keyboard would.
#include "platform/linux/shortcuts_x11.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linux/bus_helpers.h"

// Last: Xlib's macros (None, Status) would clash with names above.
#include <X11/Xlib.h>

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

// The keyboard layout for the rest of a test, given as setxkbmap's
// arguments; the default one comes back at its end.
struct Layout {
  explicit Layout(std::vector<const char*> args) {
    args.insert(args.begin(), {"setxkbmap", "-option", ""});
    run(args);
  }
  ~Layout() { run({"setxkbmap", "-option", "", "us"}); }
};

// Reads what the X server has sent, the mapping notices of a layout switch
// among them.
void settle_events() {
  for (int i = 0; i < 50; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// AltGr is whichever key carries the level-3 shift, also where that is not
// the lowest such key (Caps Lock as AltGr, the Neo layout's two level-3
// keys): the shortcut is registered there, and it holds when the layout
// switches to one of those while registered.
TEST(X11Shortcuts, AltGrIsWhicheverKeyCarriesTheLevelThreeShift) {
  struct Case {
    const char* what;
    std::vector<const char*> layout;
    const char* altgr;  // the key held as AltGr, by its keycode
  };
  const Case cases[] = {
      {"Right Alt on the German layout", {"de"}, "108"},
      {"Caps Lock as AltGr", {"-option", "lv3:caps_switch", "us"}, "66"},
      {"Caps Lock on the Neo layout", {"de", "neo"}, "66"},
  };
  for (const Case& c : cases) {
    for (const bool switched : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (switched ? ", switched to while registered" : ""));
      X11Shortcuts shortcuts;
      Presses presses;
      std::optional<Layout> layout;
      if (!switched) layout.emplace(c.layout);
      auto registered = shortcuts.register_shortcut("AltGr+K", presses.handler());
      EXPECT_TRUE(registered) << registered.error();
      if (!registered) continue;
      if (switched) {
        layout.emplace(c.layout);
        settle_events();
      }
      type(std::string(c.altgr) + "+k");
      EXPECT_TRUE(pump_until([&] { return presses.seen.size() >= 2; }, std::chrono::seconds(5)));
      // Alt is not AltGr.
      type("alt+k");
      type("alt+space");
      for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
      EXPECT_EQ(presses.seen, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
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
