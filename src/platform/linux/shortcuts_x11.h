// The global shortcut as a passive key grab on the X11 root window, on a
// display connection of its own whose events are read on the GLib main
// context (the GTK main thread). Works in X11 sessions only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shortcuts.h"

namespace morva::platform::desktop {

class X11Shortcuts final : public Shortcuts {
 public:
  // Connects to the display that DISPLAY names on first use.
  X11Shortcuts();
  ~X11Shortcuts() override;

  Result<BoundKeys> register_shortcut(std::string_view accelerator, std::function<void(KeyState)> handler,
                                      std::stop_token stop = {}) override;
  Status unregister_all() override;

 private:
  struct Connection;
  struct Grab {
    std::string accelerator;
    unsigned long keysym = 0;
    // 0 while the keyboard has no key for the keysym (X never reports key 0).
    unsigned keycode = 0;
    // As the accelerator reads (accelerator::kAltGr for AltGr), and the X
    // modifiers grabbed for them.
    unsigned modifiers = 0;
    unsigned mask = 0;
    // The lock variants grabbed with it.
    std::vector<unsigned> locks;
  };

  Status open();
  // Lets every key go; the shortcuts stay listed.
  void ungrab_locked();
  // Grabs the keysym's key (every lock variant) as the keyboard maps it now.
  Status grab_locked(Grab& grab);
  // Lets one shortcut's key go.
  void ungrab_locked(Grab& grab);
  // After a keyboard mapping notice: each shortcut's character may sit on
  // another key, and Num Lock on another modifier.
  void regrab_locked();
  void read_events();

  std::mutex m_;
  std::unique_ptr<Connection> x_;
  std::vector<Grab> grabs_;
  // The key of a shortcut that is down.
  unsigned held_ = 0;
  std::shared_ptr<std::function<void(KeyState)>> handler_;
};

}  // namespace morva::platform::desktop
