// Saving the preferences from the running application: at once, or after a
// burst of changes has settled.
#pragma once

namespace morva::app {
class App;
}

namespace morva::runtime {
class Debounce;
}

namespace morva {

// Writes the current preferences at once; a failure is one line on standard
// error and the preferences in memory keep their values.
void save_settings(app::App& app);
// Saves 600 ms after the last of a burst of calls, or when the program ends
// before then.
void save_soon(app::App& app);
// The same for a burst of changes settled by a debounce of its own.
void save_soon(app::App& app, runtime::Debounce& debounce);

}  // namespace morva
