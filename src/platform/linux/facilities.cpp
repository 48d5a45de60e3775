#include "platform/linux/facilities.h"

#include "context.h"

#include "platform/linux/autostart.h"
#include "platform/linux/keychain_secret.h"
#include "platform/linux/notifications_dbus.h"
#include "platform/linux/opener_gio.h"
#include "platform/linux/scheme_links.h"
#include "platform/linux/shortcuts_portal.h"
#include "platform/linux/shortcuts_x11.h"
#include "platform/linux/single_instance_dbus.h"
#include "platform/linux/updater_linux.h"
#include "updater.h"

namespace morva::platform::desktop {

Platform desktop_facilities(const std::vector<std::string>& argv) {
  Platform p;
  auto links = std::make_unique<SchemeLinks>(argv);
  p.single_instance = std::make_unique<BusSingleInstance>(nullptr, "app.morva.timer", links->receiver());
  p.links = std::move(links);
  // Under Wayland the program's X11 grab (through XWayland) would seem to
  // work but only fire while an X window has the focus.
  if (wayland_session()) {
    p.shortcuts = std::make_unique<PortalShortcuts>();
  } else {
    p.shortcuts = std::make_unique<X11Shortcuts>();
  }
  p.opener = std::make_unique<DesktopOpener>();
  // Without /proc the path the program was started by serves.
  auto program = this_program();
  std::filesystem::path path = program ? *program : std::filesystem::absolute(argv.empty() ? "" : argv[0]);
  p.login_item = std::make_unique<AutostartEntry>(std::move(path), std::vector<std::string>{"--autostart"});
  // A build without an update key never updates itself.
  if (updater::configured(context::plugin_settings())) p.updater = std::make_unique<LinuxUpdaterFactory>(this_run(argv));
  p.notifications = std::make_unique<DbusNotifications>();
  p.keychain = std::make_unique<SecretKeychain>();
  return p;
}

}  // namespace morva::platform::desktop
