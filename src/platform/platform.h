// Everything the desktop gives the program, as one value: `run` takes it
// whole. The program's entry point hands it the real desktop; tests hand it
// the recording fakes.
#pragma once

#include <functional>
#include <memory>

#include "context.h"
#include "platform/keychain.h"
#include "platform/links.h"
#include "platform/login_item.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/shell.h"
#include "platform/shortcuts.h"
#include "platform/single_instance.h"
#include "platform/updater.h"
#include "result.h"

namespace morva::platform {

struct Platform {
  // The window shell is made from the application context (its access
  // control, window icon and policy), once that has been built.
  std::function<Result<std::unique_ptr<Shell>>(const context::AppContext&)> make_shell;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<Links> links;
  std::unique_ptr<Shortcuts> shortcuts;
  std::unique_ptr<Opener> opener;
  // Made with the extra argument list ["--autostart"].
  std::unique_ptr<LoginItem> login_item;
  // None when this build cannot update itself.
  std::unique_ptr<UpdaterFactory> updater;
  std::unique_ptr<Notifications> notifications;
  std::unique_ptr<Keychain> keychain;
  // Whether the system asked the program to stop before its event loop ran;
  // start-up then ends with status 0 at its next step. None: never.
  std::function<bool()> stop_requested;
};

}  // namespace morva::platform
