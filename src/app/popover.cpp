#include "app/popover.h"

#include "app/app.h"
#include "app/prefs.h"
#include "settings.h"

namespace morva::app {

void hide_popover(App& app) {
  if (app.shell.has_window(kPopoverLabel)) (void)app.shell.hide(kPopoverLabel);
  popover_shown(app, false);
}

void popover_shown(App& app, bool shown) {
  const bool changed = app.timer().prefs.with([&](settings::Settings& s) {
    const bool different = s.shown != shown;
    s.shown = shown;
    return different;
  });
  if (changed) save_settings(app);
}

}  // namespace morva::app
