// The windows of the service's pages, as the commands open them.
#pragma once

#include <optional>
#include <string>

namespace morva::app {
class App;
}

namespace morva::window {

// The window "main".
inline constexpr const char* kMainLabel = "main";

// Opens the main window at the snapshot's server followed by `path` (its
// default page, "/focus", without one or when the two do not make a URL).
// Returns at once; a task of its own opens the window and reports a failure
// on standard error.
void show_main(app::App& app, std::optional<std::string> path);

}  // namespace morva::window
