// The window shell over GTK 3 and WebKitGTK 4.1 on the X11 backend. The
// program's own pages come from an asset table under the app origin with
// their Content-Security-Policy as a real header; the page bridge is a
// script in each top frame plus a web-process extension that reports the
// calling frame as the engine sees it; the status-bar item is the
// StatusNotifierItem of status_item.h.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"
#include "context.h"
#include "platform/shell.h"
#include "result.h"
#include "runtime/clock.h"

namespace morva::platform::desktop {

struct ShellOptions {
  // The pages served under the app origin.
  const assets::Table* pages = &assets::embedded();
  // The policy composed into every page's header; "" sends none.
  std::string policy;
  // Where the web-process extension of the bridge lives.
  std::filesystem::path extension_dir;
  // The application's resources (resource_path).
  std::vector<std::filesystem::path> resource_dirs;
  // Persistent cookies and caches of the web views; none keeps them in memory.
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> cache_dir;
  // While the program starts, a hidden page loads once the status-bar item
  // has been taken, once its window shows, or after this long.
  unsigned hidden_page_wait_ms = 1000;
  // A page whose web process ended is seen to this long after: at a logout
  // the web processes get the stop signal with the program, whose own may
  // be heard only after their end, and then nothing loads again.
  unsigned process_end_wait_ms = 300;
  // The clock that counts how often a page loaded again by itself.
  runtime::Clock* clock = &runtime::system_clock();
};

// The extension and resource directories of an installed program or of a
// build tree, found from the running executable's place.
ShellOptions default_options(const context::AppContext& app);

// Nothing is done with GTK until run_loop starts, so this may be called on
// any thread.
Result<std::unique_ptr<Shell>> make_gtk_shell(const context::AppContext& app, ShellOptions options);

}  // namespace morva::platform::desktop
