// The pages' command channel: every call that the shell delivers is checked
// against the access control with the caller the shell saw, then handed to
// the dispatcher; the answer goes back as JSON text.
#pragma once

#include <memory>

#include "acl.h"
#include "app/commands.h"
#include "platform/shell.h"

namespace morva::app {

class App;

// Handles one call. Refused with "Command {} not allowed by ACL" unless a
// grant lets this caller run it; with "Command {} not found" when no command
// has the name; otherwise answered by the command, at once or from a task
// started through `spawn`.
void handle_call(const acl::AccessControl& access, CommandBodies& bodies, const Spawn& spawn,
                 platform::CommandCall call, platform::CommandReply reply);

// Installs the channel on the application's shell. Commands that run as
// tasks run on the application's tasks, which stop when it ends.
void serve_commands(App& app, std::shared_ptr<const acl::AccessControl> access, std::shared_ptr<CommandBodies> bodies);

}  // namespace morva::app
