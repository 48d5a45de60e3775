// The global keyboard shortcut registry: the program holds at most one
// shortcut; the registry parses the accelerator text ("Alt+Space") itself.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "result.h"

namespace morva::platform {

enum class KeyState { Pressed, Released };

// The keys bound to the program's shortcut, as the registry describes them
// ("Ctrl+Alt+K", or a desktop's own wording such as "Press Super+K"); none
// when the desktop bound no key to it.
using BoundKeys = std::optional<std::string>;

class Shortcuts {
 public:
  virtual ~Shortcuts() = default;
  // Registers the accelerator; the handler runs on the main thread for each
  // press and release. Gives the keys bound, which a desktop that lets the
  // user confirm the shortcut may have changed (or left without any). Fails
  // with the registry's own text when the text does not parse or the
  // combination is taken. A registry that may wait on the user gives up when
  // `stop` is requested.
  virtual Result<BoundKeys> register_shortcut(std::string_view accelerator, std::function<void(KeyState)> handler,
                                              std::stop_token stop = {}) = 0;
  // The handler runs on the main thread whenever the user binds other keys
  // (or none) to the shortcut in force in the desktop's own settings.
  // Registries that only the program binds never call it.
  virtual void on_rebound(std::function<void(BoundKeys)> handler) { (void)handler; }
  // Removes every shortcut the program registered.
  virtual Status unregister_all() = 0;
  // False where the desktop lets no program have a global shortcut at all;
  // asked before each registration.
  virtual bool available() { return true; }
  // True where a registration may wait on the user (a desktop's dialog that
  // confirms the shortcut): callers then make it off the main thread.
  virtual bool may_wait_on_user() { return false; }
};

}  // namespace morva::platform
