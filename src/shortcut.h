// The quick bar's global shortcut.
#pragma once

#include <string_view>

#include "result.h"

namespace morva::app {
class App;
}

namespace morva::shortcut {

// Replaces the program's shortcut with `accelerator`, whose presses toggle
// the quick bar; the error is the sentence shown as the shortcut's problem.
Status register_shortcut(app::App& app, std::string_view accelerator);

}  // namespace morva::shortcut
