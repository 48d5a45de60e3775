// Stand-in for the main window's opening at a path, whose full version comes
// with the windows' own work; "move_ticket" needs it to link and be tested.
#include <string>

#include "app/app.h"
#include "url/url.h"
#include "window.h"

namespace morva::window {

void show_main(app::App& app, std::optional<std::string> path) {
  const std::string server = app::snapshot(app).server;
  std::string address = server + "/focus";
  if (path) {
    if (auto joined = url::parse(server + *path)) address = joined->href();
  }
  app.tasks.spawn([&app, address](std::stop_token) { open_main(app, address); });
}

}  // namespace morva::window
