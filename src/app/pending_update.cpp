// Stand-ins for window operations whose full versions come with the windows'
// own work: the commands of this branch need them to link and to be tested.
// Each does the smallest thing its callers rely on.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app.h"
#include "app/popover.h"
#include "url/url.h"
#include "window.h"

namespace morva::app {

double height_of(App& app, std::string_view window) {
  const auto stored = app.timer().prefs.with([](settings::Settings& s) { return s.height; });
  double h = stored && std::isfinite(*stored) ? std::max(*stored, 400.0) : 560.0;
  if (auto monitor = app.shell.current_monitor(window); monitor && *monitor) {
    const double work = (*monitor)->work.height / (*monitor)->scale;
    h = std::min(h, std::max(400.0, work));
  }
  return std::round(h);
}

void resize_on_screen(App& app, std::string_view window, double height) {
  app.timer().placed_at.set(app.clock.now());
  (void)app.shell.set_size(window, platform::LogicalSize{340.0, height});
}

}  // namespace morva::app

namespace morva::window {

void show_main(app::App& app, std::optional<std::string> path) {
  const std::string server = app::snapshot(app).server;
  std::string address = server + "/focus";
  if (path) {
    if (auto joined = url::parse(server + *path)) address = joined->href();
  }
  app.tasks.spawn([&app, address](std::stop_token) {
    auto opened = app.shell.has_window(kMainLabel) ? app.shell.navigate(kMainLabel, address) : Status(ok());
    if (opened && app.shell.has_window(kMainLabel)) opened = app.shell.show(kMainLabel);
    if (!opened) std::fprintf(stderr, "Morva Timer couldn't open Morva's window: %s\n", opened.error().c_str());
  });
}

}  // namespace morva::window
