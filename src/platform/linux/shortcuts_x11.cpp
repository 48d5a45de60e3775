#include "platform/linux/shortcuts_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
// Xlib names its result type with a macro that would hide ours.
#undef Status

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/accelerator.h"

namespace morva::platform::desktop {

namespace {

constexpr unsigned kCombination = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// X reports errors through one process-wide handler: while a request of
// ours is checked, errors of our display are kept here and every other
// display's go on to the handler that was there before.
struct ErrorTrap {
  static inline Display* display = nullptr;
  static inline int code = 0;
  static inline XErrorHandler previous = nullptr;

  explicit ErrorTrap(Display* d) {
    display = d;
    code = 0;
    previous = XSetErrorHandler(&handle);
  }
  // Waits for the server's verdict on everything sent so far.
  int finish() {
    XSync(display, False);
    XSetErrorHandler(previous);
    display = nullptr;
    return code;
  }
  static int handle(Display* d, XErrorEvent* e) {
    if (d == display) {
      if (!code) code = e->error_code;
      return 0;
    }
    return previous ? previous(d, e) : 0;
  }
};

// The real modifiers that pressing a key of one of `keysyms` sets, in any
// group (layout) or level of the keyboard's map: what the key's XKB action
// sets, which the server has worked out from the virtual modifiers. That is
// what a key event's state carries, and it need not be the modifier the
// core map lists the key under: on "us,de" Right Alt is listed under Mod1
// (its Alt_R of the first layout) while its level-3 shift of the second sets
// Mod5. Without XKB, the modifiers the core map lists those keys under.
unsigned modifiers_set_by(Display* d, XkbDescPtr xkb, std::initializer_list<const char*> names) {
  std::vector<KeySym> keysyms;
  for (const char* name : names) keysyms.push_back(XStringToKeysym(name));
  const auto wanted = [&](KeySym s) {
    return s != NoSymbol && std::find(keysyms.begin(), keysyms.end(), s) != keysyms.end();
  };
  unsigned mask = 0;
  if (xkb) {
    for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
      for (int group = 0; group < XkbKeyNumGroups(xkb, key); ++group) {
        for (int level = 0; level < XkbKeyGroupWidth(xkb, key, group); ++level) {
          if (!wanted(XkbKeySymEntry(xkb, key, level, group)) || !XkbKeyHasActions(xkb, key)) continue;
          const XkbAction* action = XkbKeyActionEntry(xkb, key, level, group);
          const bool sets = action->type == XkbSA_SetMods || action->type == XkbSA_LatchMods ||
                            action->type == XkbSA_LockMods;
          if (!sets) continue;
          mask |= action->mods.mask;
          if (action->mods.flags & XkbSA_UseModMapMods) mask |= xkb->map->modmap[key];
        }
      }
    }
    return mask;
  }
  if (XModifierKeymap* map = XGetModifierMapping(d)) {
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        const KeyCode key = map->modifiermap[mod * map->max_keypermod + k];
        if (!key) continue;
        int per_key = 0;
        KeySym* syms = XGetKeyboardMapping(d, key, 1, &per_key);
        for (int i = 0; syms && i < per_key; ++i) {
          if (wanted(syms[i])) mask |= 1u << mod;
        }
        if (syms) XFree(syms);
      }
    }
    XFreeModifiermap(map);
  }
  return mask;
}

// What this keyboard's modifier keys set, read once for a grab.
struct KeyboardModifiers {
  // The level-3 shift (AltGr), usually Mod5.
  unsigned level3 = 0;
  unsigned num_lock = 0;
  // The modifiers an AltGr shortcut must not share, by the name a user
  // knows them by: a combination they give without AltGr is not the
  // shortcut's to take.
  std::vector<std::pair<const char*, unsigned>> others;
};

KeyboardModifiers read_modifiers(Display* d) {
  XkbDescPtr xkb =
      XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask | XkbModifierMapMask, XkbUseCoreKbd);
  KeyboardModifiers m;
  m.level3 = modifiers_set_by(d, xkb, {"ISO_Level3_Shift"});
  m.num_lock = modifiers_set_by(d, xkb, {"Num_Lock"});
  // Num Lock is whatever its key sets: every grab covers that modifier as
  // a lock, so an AltGr on it would take the key alone while Num Lock is on.
  m.others = {{"Alt", Mod1Mask | modifiers_set_by(d, xkb, {"Alt_L", "Alt_R", "Meta_L", "Meta_R"})},
              {"Caps Lock", LockMask | modifiers_set_by(d, xkb, {"Caps_Lock", "Shift_Lock"})},
              {"Num Lock", m.num_lock},
              {"Shift", ShiftMask | modifiers_set_by(d, xkb, {"Shift_L", "Shift_R"})},
              {"Ctrl", ControlMask | modifiers_set_by(d, xkb, {"Control_L", "Control_R"})},
              {"Super", Mod4Mask | modifiers_set_by(d, xkb, {"Super_L", "Super_R"})}};
  if (xkb) XkbFreeKeyboard(xkb, 0, True);
  return m;
}

// The X modifiers of a combination: AltGr is whatever the level-3 shift
// sets, and only where nothing else a user holds sets it too.
Result<unsigned> x_modifiers(const KeyboardModifiers& keyboard, uint32_t modifiers) {
  if (!(modifiers & accelerator::kAltGr)) return unsigned(modifiers);
  if (!keyboard.level3) return fail("this keyboard has no AltGr key");
  for (const auto& [name, mask] : keyboard.others) {
    if (mask & keyboard.level3) return fail(std::string("this keyboard's AltGr shares its modifier with ") + name);
  }
  return (modifiers & ~accelerator::kAltGr) | keyboard.level3;
}

// The lock modifiers (Caps Lock, and whichever modifier Num Lock sits on)
// must not stop the shortcut, so each grab comes in every lock variant.
std::vector<unsigned> lock_variants(const KeyboardModifiers& keyboard) {
  std::vector<unsigned> out = {0, LockMask};
  if (keyboard.num_lock) out.insert(out.end(), {keyboard.num_lock, keyboard.num_lock | LockMask});
  return out;
}

}  // namespace

struct X11Shortcuts::Connection {
  Display* display = nullptr;
  GSource* watch = nullptr;
  ~Connection() {
    if (watch) {
      g_source_destroy(watch);
      g_source_unref(watch);
    }
    if (display) XCloseDisplay(display);
  }
};

X11Shortcuts::X11Shortcuts() = default;

X11Shortcuts::~X11Shortcuts() {
  std::lock_guard g(m_);
  if (x_) ungrab_locked();
  x_.reset();
}

Status X11Shortcuts::open() {
  if (x_) return ok();
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail("global shortcuts need an X11 session, and this session has no X display");
  auto x = std::make_unique<Connection>();
  x->display = XOpenDisplay(nullptr);
  if (!x->display) return fail("couldn't reach the X display " + std::string(name));
  // A held key then repeats presses only, without a release between them.
  XkbSetDetectableAutoRepeat(x->display, True, nullptr);
  x->watch = g_unix_fd_source_new(ConnectionNumber(x->display), G_IO_IN);
  g_source_set_callback(
      x->watch,
      G_SOURCE_FUNC(+[](int, GIOCondition, gpointer self) {
        auto* shortcuts = static_cast<X11Shortcuts*>(self);
        // A wake-up from register_shortcut is one-off.
        g_source_set_ready_time(shortcuts->x_->watch, -1);
        shortcuts->read_events();
        return gboolean(G_SOURCE_CONTINUE);
      }),
      this, nullptr);
  g_source_attach(x->watch, g_main_context_default());
  x_ = std::move(x);
  return ok();
}

void X11Shortcuts::read_events() {
  std::vector<KeyState> states;
  std::shared_ptr<std::function<void(KeyState)>> handler;
  {
    std::lock_guard g(m_);
    if (!x_) return;
    bool regrab = false;
    for (;;) {
      while (XPending(x_->display)) {
        XEvent event;
        XNextEvent(x_->display, &event);
        if (event.type == MappingNotify) {
          // A layout switch or a changed modifier map (XKB reaches Xlib
          // clients as this core event too).
          XRefreshKeyboardMapping(&event.xmapping);
          if (event.xmapping.request != MappingPointer) regrab = true;
          continue;
        }
        if (event.type == KeyPress && event.xkey.keycode == held_) {
          // Auto-repeat of a key held down: still the one press.
          continue;
        }
        if (event.type == KeyPress) {
          for (const auto& grab : grabs_) {
            if (event.xkey.keycode == grab.keycode && (event.xkey.state & (kCombination | grab.mask)) == grab.mask) {
              held_ = grab.keycode;
              states.push_back(KeyState::Pressed);
              break;
            }
          }
        } else if (event.type == KeyRelease && held_ && event.xkey.keycode == held_) {
          // The modifiers may be let go first: the key's own release ends it.
          held_ = 0;
          states.push_back(KeyState::Released);
        }
      }
      if (!regrab) break;
      regrab = false;
      // Its round trip may read events into Xlib's queue, off the
      // connection where the watch looks: the loop above takes them.
      regrab_locked();
    }
    handler = handler_;
  }
  // Outside the lock: the handler may register another shortcut.
  for (auto s : states) {
    if (handler && *handler) (*handler)(s);
  }
}

void X11Shortcuts::ungrab_locked() {
  for (auto& grab : grabs_) ungrab_locked(grab);
  held_ = 0;
}

void X11Shortcuts::ungrab_locked(Grab& grab) {
  if (!grab.keycode) return;
  Display* d = x_->display;
  ErrorTrap trap(d);
  for (unsigned lock : grab.locks) XUngrabKey(d, int(grab.keycode), grab.mask | lock, DefaultRootWindow(d));
  trap.finish();
  grab.keycode = 0;
  grab.locks.clear();
}

Status X11Shortcuts::grab_locked(Grab& grab) {
  Display* d = x_->display;
  grab.keycode = 0;
  const KeyCode keycode = XKeysymToKeycode(d, KeySym(grab.keysym));
  if (!keycode) return fail("this keyboard has no key for \"" + grab.accelerator + "\"");
  const KeyboardModifiers keyboard = read_modifiers(d);
  auto mask = x_modifiers(keyboard, grab.modifiers);
  if (!mask) return std::move(mask).take_error();
  const auto variants = lock_variants(keyboard);
  ErrorTrap trap(d);
  for (unsigned lock : variants) {
    XGrabKey(d, keycode, *mask | lock, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  }
  if (const int error = trap.finish()) {
    // Whatever part was granted goes back.
    ErrorTrap undo(d);
    for (unsigned lock : variants) XUngrabKey(d, keycode, *mask | lock, DefaultRootWindow(d));
    undo.finish();
    if (error == BadAccess) return fail("another program already uses that shortcut");
    char text[256] = {};
    XGetErrorText(d, error, text, sizeof text);
    return fail("the X server refused the shortcut (" + std::string(text) + ")");
  }
  grab.keycode = keycode;
  grab.mask = *mask;
  grab.locks = variants;
  return ok();
}

void X11Shortcuts::regrab_locked() {
  Display* d = x_->display;
  const KeyboardModifiers keyboard = read_modifiers(d);
  const auto variants = lock_variants(keyboard);
  for (auto& grab : grabs_) {
    // Most notices change nothing for the shortcut (the X server sends one
    // whenever another input device types, xdotool's among them): its grab
    // stays, since letting it go even for a moment loses a press.
    const auto mask = x_modifiers(keyboard, grab.modifiers);
    if (grab.keycode && grab.keycode == XKeysymToKeycode(d, KeySym(grab.keysym)) && mask && *mask == grab.mask &&
        grab.locks == variants) {
      continue;
    }
    if (grab.keycode == held_) held_ = 0;
    ungrab_locked(grab);
    // A shortcut whose character this layout lacks, or that another
    // program took meanwhile, stays listed, ungrabbed, for the next change.
    if (auto done = grab_locked(grab); !done) {
      std::fprintf(stderr, "Morva Timer couldn't keep its shortcut after a keyboard change: %s\n",
                   done.error().c_str());
    }
  }
}

Result<BoundKeys> X11Shortcuts::register_shortcut(std::string_view accelerator,
                                                 std::function<void(KeyState)> handler, std::stop_token) {
  auto combo = accelerator::parse(accelerator);
  if (!combo) return std::move(combo).take_error();
  std::lock_guard g(m_);
  if (auto opened = open(); !opened) return std::move(opened).take_error();
  Grab grab{std::string(accelerator), combo->keysym, 0, combo->modifiers, 0, {}};
  if (auto done = grab_locked(grab); !done) return std::move(done).take_error();
  // The grab's round trip may have read events into Xlib's queue, where
  // the connection's watch does not see them.
  if (XQLength(x_->display) > 0) g_source_set_ready_time(x_->watch, 0);
  grabs_.push_back(grab);
  handler_ = std::make_shared<std::function<void(KeyState)>>(std::move(handler));
  // The grab is exactly the keys asked for.
  return BoundKeys(std::string(accelerator));
}

Status X11Shortcuts::unregister_all() {
  std::lock_guard g(m_);
  if (x_) ungrab_locked();
  grabs_.clear();
  handler_.reset();
  return ok();
}

}  // namespace morva::platform::desktop
