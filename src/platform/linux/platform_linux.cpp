#include "platform/linux/platform_linux.h"

#include "platform/linux/facilities.h"
#include "platform/linux/gtk_shell.h"

namespace morva::platform::desktop {

Platform make_platform(const std::vector<std::string>& argv) {
  Platform p = desktop_facilities(argv);
  p.make_shell = [](const context::AppContext& app) { return make_gtk_shell(app, default_options(app)); };
  return p;
}

}  // namespace morva::platform::desktop
