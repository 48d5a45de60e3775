/*
 * Turns shortcut texts into the one form the program keeps, and puts a shortcut in force for the
 * quick bar. A request is normalised, registered with the platform's registry and only then
 * written to the preferences and the published snapshot, so a refused accelerator is never saved.
 * Registering clears the registry first, which is why the change command remembers the previous
 * accelerator and registers it again after a refusal.
 */
#include "app/shortcut.h"

#include "app/app.h"
#include "app/prefs.h"
#include "app/setup.h"
#include "app/window.h"
#include "platform/accelerator.h"
#include "settings.h"
#include "text.h"

namespace morva::shortcut {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string shown_keys(std::string_view described) {
  described = text::trim(described);
  // Lead-in words stand before the word that holds the first "+", or before
  // the word that the blanks in front of that sign follow.
  if (const size_t plus = described.find('+'); plus != std::string_view::npos) {
    // For "Press Super + K" the first loop steps back over the blank before "+", the second over
    // "Super", so "Press " is cut and "Super + K" remains. Text without "+" keeps all its words.
    size_t start = plus;
    while (start > 0 && blank(described[start - 1])) --start;
    while (start > 0 && !blank(described[start - 1])) --start;
    described.remove_prefix(start);
  }
  std::string out;
  for (size_t i = 0; i < described.size();) {
    if (!blank(described[i])) {
      out += described[i++];
      continue;
    }
    // A whole run of blanks is judged at once, by the last character kept and the next one to
    // come: "Super + K" loses both runs and becomes "Super+K".
    const size_t run = i;
    while (i < described.size() && blank(described[i])) ++i;
    // Blanks inside a key's name ("Page Up") stay.
    const bool by_plus = (!out.empty() && out.back() == '+') || (i < described.size() && described[i] == '+');
    if (!by_plus) out.append(described.substr(run, i - run));
  }
  // Keys that can't be put in the usual written form are still shown, as cleaned above.
  return platform::accelerator::written(out).value_or(out);
}

std::string accelerator_of(std::optional<std::string_view> given) {
  const std::string_view trimmed = given ? text::trim(*given) : std::string_view();
  if (trimmed.empty()) return std::string(settings::kDefaultShortcut);
  return platform::accelerator::written(trimmed).value_or(std::string(trimmed));
}

app::ShortcutInfo info_of(std::string_view accelerator, const platform::BoundKeys& keys) {
  // Bound keys that are only blanks count as none, so the page gets the reason instead of an empty
  // shortcut.
  if (keys && !text::trim(*keys).empty()) return app::ShortcutInfo{shown_keys(*keys), std::nullopt};
  return app::ShortcutInfo{std::string(accelerator), std::string(kNoKeysBound)};
}

Result<app::ShortcutInfo> register_shortcut(app::App& app, std::string_view accelerator, std::stop_token stop) {
  auto refused = [&](const std::string& why) {
    return fail("Morva Timer couldn't use " + std::string(accelerator) + " for the quick bar (" + why +
                "). Pick another shortcut.");
  };
  if (!app.shortcuts) return refused("there is no shortcut registry");
  (void)app.shortcuts->unregister_all();
  // No other accelerator would do better, so the user is not asked to pick one.
  if (!app.shortcuts->available()) return fail(std::string(kNoGlobalShortcuts));
  // Holds its own copy of the accelerator, since the text behind the caller's view may be gone by
  // the time the keys change.
  app.shortcuts->on_rebound([&app, asked = std::string(accelerator)](platform::BoundKeys keys) {
    app::update(app, [&](app::Shared& s) { s.current_snapshot.shortcut = info_of(asked, keys); });
  });
  auto registered = app.shortcuts->register_shortcut(accelerator, [&app](platform::KeyState state) {
    if (state == platform::KeyState::Pressed) window::toggle_quick_bar(app);
  }, stop);
  if (!registered) return refused(registered.error());
  return info_of(accelerator, *registered);
}

bool may_wait_on_user(app::App& app) { return app.shortcuts && app.shortcuts->may_wait_on_user(); }

Result<std::string> set_shortcut(app::App& app, const std::optional<std::string>& accelerator,
                                 std::stop_token stop) {
  const std::string chosen = accelerator_of(accelerator);
  if (!window::webkit_ok(app)) return fail(std::string(app::kOldEngineText));

  app::Timer& timer = app.timer();
  const std::string previous =
      timer.shared_state.with([](app::Shared& s) { return s.current_snapshot.shortcut.accelerator; });
  auto registered = register_shortcut(app, chosen, stop);
  if (!registered) {
    if (stop.stop_requested()) return std::move(registered).take_error();
    // The failed attempt may already have removed the old binding. If this one fails too, the
    // snapshot carries the second error while the caller still gets the first.
    auto again = register_shortcut(app, previous, stop);
    if (stop.stop_requested()) return std::move(registered).take_error();
    app::ShortcutInfo info = again ? std::move(*again) : app::ShortcutInfo{previous, again.error()};
    app::update(app, [&](app::Shared& s) { s.current_snapshot.shortcut = std::move(info); });
    return std::move(registered).take_error();
  }
  if (registered->problem) {
    // Held, so that keys bound later in the desktop's settings count, but
    // not kept: no keys came of it.
    app::update(app, [&](app::Shared& s) { s.current_snapshot.shortcut = *registered; });
    return fail(*registered->problem);
  }
  timer.prefs.with([&](settings::Settings& s) {
    // The default is kept as no value, which `accelerator_of` turns back into the default at the
    // next start.
    s.shortcut = chosen == settings::kDefaultShortcut ? std::nullopt : std::optional<std::string>(chosen);
  });
  save_settings(app);
  app::update(app, [&](app::Shared& s) { s.current_snapshot.shortcut = *registered; });
  return registered->accelerator;
}

}  // namespace morva::shortcut
