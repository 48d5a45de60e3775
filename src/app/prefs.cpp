#include "app/prefs.h"

#include <cstdio>

#include "app/app.h"
#include "settings.h"

namespace morva {

void save_settings(app::App& app) {
  app::Timer& timer = app.timer();
  if (!timer.prefs_file) return;
  settings::Settings copy;
  uint64_t revision = 0;
  timer.prefs.with([&](settings::Settings& s) {
    copy = s;
    revision = timer.prefs_file->next_revision();
  });
  if (auto st = timer.prefs_file->save(copy, revision); timer.prefs_file->is_news(st)) {
    std::fprintf(stderr, "Morva Timer couldn't keep its settings: %s\n", st.error().c_str());
  }
}

void save_soon(app::App& app) { save_soon(app, app.timer().save_debounce); }

void save_soon(app::App& app, runtime::Debounce& debounce) {
  if (!debounce.request(app.clock)) return;
  app.tasks.spawn([&app, &debounce](std::stop_token stop) {
    // A stop ends the wait only when the program ends; the last change is
    // written then rather than lost.
    (void)debounce.settle(app.clock, stop);
    save_settings(app);
  });
}

}  // namespace morva
