#include "app/shortcut.h"

#include "app/app.h"
#include "app/prefs.h"
#include "app/setup.h"
#include "app/window.h"
#include "settings.h"
#include "text.h"

namespace morva::shortcut {

Status register_shortcut(app::App& app, std::string_view accelerator, std::stop_token stop) {
  auto refused = [&](const std::string& why) {
    return fail("Morva Timer couldn't use " + std::string(accelerator) + " for the quick bar (" + why +
                "). Pick another shortcut.");
  };
  if (!app.shortcuts) return refused("there is no shortcut registry");
  (void)app.shortcuts->unregister_all();
  // No other accelerator would do better, so the user is not asked to pick one.
  if (!app.shortcuts->available()) return fail(std::string(kNoGlobalShortcuts));
  auto registered = app.shortcuts->register_shortcut(accelerator, [&app](platform::KeyState state) {
    if (state == platform::KeyState::Pressed) window::toggle_quick_bar(app);
  }, stop);
  if (!registered) return refused(registered.error());
  return ok();
}

bool may_wait_on_user(app::App& app) { return app.shortcuts && app.shortcuts->may_wait_on_user(); }

Result<std::string> set_shortcut(app::App& app, const std::optional<std::string>& accelerator,
                                 std::stop_token stop) {
  std::string chosen(accelerator ? text::trim(*accelerator) : std::string_view());
  if (chosen.empty()) chosen = settings::kDefaultShortcut;
  if (!window::webkit_ok(app)) return fail(std::string(app::kOldEngineText));

  app::Timer& timer = app.timer();
  const std::string previous =
      timer.shared_state.with([](app::Shared& s) { return s.current_snapshot.shortcut.accelerator; });
  if (auto registered = register_shortcut(app, chosen, stop); !registered) {
    if (stop.stop_requested()) return std::move(registered).take_error();
    auto again = register_shortcut(app, previous, stop);
    if (stop.stop_requested()) return std::move(registered).take_error();
    std::optional<std::string> problem;
    if (!again) problem = again.error();
    app::update(app, [&](app::Shared& s) { s.current_snapshot.shortcut = app::ShortcutInfo{previous, problem}; });
    return std::move(registered).take_error();
  }
  timer.prefs.with([&](settings::Settings& s) {
    s.shortcut = chosen == settings::kDefaultShortcut ? std::nullopt : std::optional<std::string>(chosen);
  });
  save_settings(app);
  app::update(app, [&](app::Shared& s) { s.current_snapshot.shortcut = app::ShortcutInfo{chosen, std::nullopt}; });
  return chosen;
}

}  // namespace morva::shortcut
