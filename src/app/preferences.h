// The preference commands and the login item.
#pragma once

namespace morva::app {

class App;

// Registers the login item once more with the argument "--autostart" when
// it was made without it; runs once at start.
void rewrite_autostart(App& app);

}  // namespace morva::app
