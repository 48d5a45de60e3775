// The preferences pane's four switches and the one-time rewrite of the login
// item. Each ends by publishing the changed snapshot.
#pragma once

#include "result.h"

namespace morva::app {

class App;

// Enables or disables the login item; the facility's failure text goes back
// to the page and nothing changes then.
Status set_autostart(App& app, bool on);
// Keeps the popover above other windows and on every workspace, or not.
void set_pinned(App& app, bool on);
// Folds the popover into the 48-pixel mini bar, or unfolds it.
void set_mini(App& app, bool on);
// Shows reminders as desktop notifications, or only records them.
void set_notifications(App& app, bool on);

// Registers the login item once more, so that it carries "--autostart",
// when that has never been done ("autostartArgs" absent); runs once at start.
void rewrite_autostart(App& app);

}  // namespace morva::app
