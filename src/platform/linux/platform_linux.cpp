#include "platform/linux/platform_linux.h"

#include "platform/linux/gtk_shell.h"
#include "platform/linux/keychain_secret.h"

namespace morva::platform::desktop {

Platform make_platform() {
  Platform p;
  p.make_shell = [](const context::AppContext& app) { return make_gtk_shell(app, default_options(app)); };
  p.keychain = std::make_unique<SecretKeychain>();
  return p;
}

}  // namespace morva::platform::desktop
