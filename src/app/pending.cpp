// Stand-ins for operations of other modules that start-up and the commands
// already call. Each does the simplest thing its caller relies on; each goes
// once its module's own definition lands.
#include <string>
#include <vector>

#include "app/app.h"
#include "app/preferences.h"
#include "app/prefs.h"
#include "context.h"
#include "deeplink.h"
#include "rules.h"
#include "settings.h"
#include "shortcut.h"
#include "updater.h"
#include "url/url.h"
#include "window.h"

namespace morva {

// Stand-in: builds the hidden quick bar at the quick page.
Status window::build_quick_bar(app::App& app) {
  platform::WindowSpec spec;
  spec.label = "quickbar";
  spec.url = server_of(app) + "/quick?window=clear";
  spec.visible = false;
  spec.focused = false;
  spec.decorations = false;
  return app.shell.build_window(std::move(spec));
}

// Stand-in: no application-menu items yet.
void window::menu_event(app::App&, const std::string&) {}

// Stand-in: reveals the window "main", building it first; the default
// browser with a too old engine.
void window::open_main(app::App& app, std::optional<std::string> address) {
  const std::string target = address.value_or(server_of(app) + "/focus");
  if (!webkit_ok(app)) {
    if (app.opener) (void)app.opener->open_url(target);
    return;
  }
  if (!app.shell.has_window("main")) {
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = target;
    (void)app.shell.build_window(std::move(spec));
    return;
  }
  if (address) (void)app.shell.navigate("main", target);
  (void)app.shell.show("main");
  (void)app.shell.set_focus("main");
}

// Stand-in.
Status window::show_main_url(app::App& app, const std::string& address) {
  auto parsed = url::parse(address);
  if (!parsed) return std::move(parsed).take_error();
  if (webkit_ok(app)) {
    open_main(app, address);
    return ok();
  }
  if (!app.opener) return fail("no opener");
  return app.opener->open_url(address);
}

// Stand-in: links to "quick-bar" and "open" count as recognised; "open"
// opens the main window.
void app::route_link(App& app, const std::string& link) {
  auto u = url::parse(link);
  if (!u || u->scheme() != context::kLinkScheme) return;
  if (u->hostname() != "quick-bar" && u->hostname() != "open") return;
  app.timer().link_arrived.store(true);
  if (u->hostname() == "open") window::open_main(app, std::nullopt);
}

// Stand-in: one shortcut at a time; its presses do nothing yet.
Status shortcut::register_shortcut(app::App& app, std::string_view accelerator) {
  if (!app.shortcuts) return ok();
  (void)app.shortcuts->unregister_all();
  auto st = app.shortcuts->register_shortcut(accelerator, [](platform::KeyState) {});
  if (!st) {
    return fail("Morva Timer couldn't use " + std::string(accelerator) + " for the quick bar (" + st.error() +
                "). Pick another shortcut.");
  }
  return ok();
}

// Stand-in.
bool rules::same_origin(const url::Url& u, std::string_view server) {
  return (u.scheme() == "http" || u.scheme() == "https") && u.origin() == server;
}

}  // namespace morva
