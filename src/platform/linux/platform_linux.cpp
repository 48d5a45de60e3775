#include "platform/linux/platform_linux.h"

#include "context.h"
#include "platform/linux/facilities.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/updater_linux.h"
#include "updater.h"

namespace morva::platform::desktop {

Platform make_platform(const std::vector<std::string>& argv) {
  Platform p = desktop_facilities(argv);
  p.make_shell = [](const context::AppContext& app) { return make_gtk_shell(app, default_options(app)); };
  // A build without an update key never updates itself.
  if (updater::configured(context::plugin_settings())) p.updater = std::make_unique<LinuxUpdaterFactory>(this_run(argv));
  return p;
}

}  // namespace morva::platform::desktop
