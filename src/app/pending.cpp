// Stand-ins for operations of other modules that start-up and the commands
// already call. Each does the simplest thing its caller relies on; each goes
// once its module's own definition lands.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/preferences.h"
#include "app/prefs.h"
#include "context.h"
#include "settings.h"
#include "updater.h"
#include "url/url.h"

namespace morva {

// Stand-in: the build-time public key decides.
bool updater::enabled(app::App&) {
  const json::Json plugins = context::plugin_settings();
  const auto u = plugins.find("updater");
  if (u == plugins.end() || !u->is_object()) return false;
  const auto key = u->find("pubkey");
  return key != u->end() && key->is_string() &&
         key->get<std::string>().find_first_not_of(" \t\r\n") != std::string::npos;
}

// Stand-in: no watcher yet.
void updater::watch(app::App&, std::function<void(std::string)>) {}

// Stand-in: marks the login item as rewritten; re-registers it when enabled.
void app::rewrite_autostart(App& app) {
  if (app.timer().prefs.with([](settings::Settings& s) { return s.autostart_args.has_value(); })) return;
  if (app.login_item) {
    auto on = app.login_item->is_enabled();
    if (on.ok() && *on) {
      (void)app.login_item->disable();
      if (auto st = app.login_item->enable(); !st) {
        std::fprintf(stderr, "Morva Timer couldn't keep Open at login: %s\n", st.error().c_str());
        return;
      }
    }
  }
  app.timer().prefs.with([](settings::Settings& s) { s.autostart_args = true; });
  save_settings(app);
}

}  // namespace morva
