// The global shortcut through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), for Wayland sessions: an X11 key
// grab made through XWayland fires only while an X window has the focus.
// Each registration opens a portal session of its own and binds the one
// shortcut there, with the accelerator as its preferred trigger; the
// desktop may show the user a dialog to confirm it or pick another key.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/shortcuts.h"

typedef struct _GDBusConnection GDBusConnection;

namespace morva::platform::desktop {

// Whether the session is a Wayland one, from the environment.
bool wayland_session();

class PortalShortcuts final : public Shortcuts {
 public:
  // `bus` none: the session bus on first use. A portal request that has not
  // answered within `answer_within` counts as refused. Shortcut presses are
  // heard on the main context of the thread that makes the registry;
  // registrations may be made on any thread, one at a time.
  explicit PortalShortcuts(GDBusConnection* bus = nullptr,
                           std::chrono::milliseconds answer_within = std::chrono::seconds(60));
  ~PortalShortcuts() override;

  // The keys are those the portal's answer describes for the shortcut; an
  // answer that lists no shortcuts at all is taken to have bound the
  // accelerator.
  Result<BoundKeys> register_shortcut(std::string_view accelerator, std::function<void(KeyState)> handler,
                                      std::stop_token stop = {}) override;
  Status unregister_all() override;
  // Follows the portal's ShortcutsChanged for the session in force.
  void on_rebound(std::function<void(BoundKeys)> handler) override;
  bool available() override;
  // The desktop may ask the user to confirm the shortcut.
  bool may_wait_on_user() override;

  // The trigger text the portal reads ("ALT+space") for an accelerator.
  static Result<std::string> trigger_of(std::string_view accelerator);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace morva::platform::desktop
