#include "app/tray.h"

#include <cstdio>

#include "app/app.h"
#include "app/popover.h"
#include "runtime/notifier.h"
#include "widget.h"

namespace morva::app {

using platform::MenuEntryRef;
using platform::MenuItemSpec;

namespace {

constexpr std::string_view kTitle = "Morva Timer";

view::TrayFace fixed_face(std::string tooltip) {
  view::TrayFace face;
  face.tooltip = std::move(tooltip);
  return face;
}

widget::State picture_state(const view::TrayFace& face) {
  if (face.is_running) return widget::State::Running;
  if (face.is_paused) return widget::State::Paused;
  return widget::State::Idle;
}

// The square pictures show whether there is a time, never the time itself:
// that is the label's, so the picture stays put while a timer runs.
bool same_picture(const view::TrayFace& a, const view::TrayFace& b) {
  return a.is_running == b.is_running && a.is_paused == b.is_paused && a.over_budget == b.over_budget &&
         a.face_text.has_value() == b.face_text.has_value() && a.art == b.art;
}

}  // namespace

Result<TrayItems> build_tray(App& app, bool signed_in) {
  platform::Shell& shell = app.shell;
  const MenuItemSpec specs[] = {
      {"open_main", "Open Morva", true, std::nullopt},
      {"open", "Open Morva Timer", true, std::nullopt},
      {"sign_out", "Sign out", signed_in, std::nullopt},
      {"quit", "Quit Morva Timer", true, std::nullopt},
  };
  std::vector<platform::MenuItemRef> items;
  for (const auto& spec : specs) {
    auto item = shell.menu_item(spec);
    if (!item) return std::move(item).take_error();
    items.push_back(std::move(item).value());
  }
  auto separator = shell.separator();
  if (!separator) return std::move(separator).take_error();
  auto menu = shell.menu({items[0], items[1], std::move(separator).value(), items[2], items[3]});
  if (!menu) return std::move(menu).take_error();

  platform::TraySpec tray;
  tray.id = std::string(kTrayId);
  tray.icon = widget::square_marks(std::nullopt);
  tray.icon_is_template = true;
  tray.icon_name = std::string(kIconName);
  tray.tooltip = std::string(kTitle);
  tray.menu = std::move(menu).value();
  tray.menu_on_left_click = false;
  tray.on_menu = [&app](const std::string& id) { tray_menu_event(app, id); };
  tray.on_event = [&app](const platform::TrayEvent& event) { tray_event(app, event); };
  tray.on_host = [&app](bool shown) { tray_host(app, shown); };
  app.tray_built_at = app.clock.now();
  if (auto st = shell.build_tray(std::move(tray)); !st) return std::move(st).take_error();
  return TrayItems{items[2]};
}

view::TrayFace face_for(const Shared& shared, int64_t now) {
  const Snapshot& s = shared.current_snapshot;
  switch (s.phase) {
    case Phase::SignedOut: return fixed_face("Morva Timer · sign in to run your timer");
    case Phase::SigningIn: return fixed_face("Morva Timer · signing in");
    case Phase::Ready: break;
  }
  if (!shared.timer_view) return fixed_face(std::string(kTitle));
  return shared.timer_view->tray_face(s.received_at, now);
}

std::pair<std::vector<platform::Picture>, bool> tray_picture(const view::TrayFace& face) {
  if (!face.face_text) return {widget::square_marks(std::nullopt), true};
  widget::State state = picture_state(face);
  if (face.art) {
    if (auto hunter = widget::square_hunters(*face.art, state, face.over_budget)) return {std::move(*hunter), false};
  }
  return {widget::square_marks(state), true};
}

TrayLabel tray_label(const view::TrayFace& face) {
  if (!face.face_text) return {};
  TrayLabel out{*face.face_text, *face.face_text};
  for (char& c : out.guide) {
    if (c >= '0' && c <= '9') c = '0';
  }
  return out;
}

void tray_host(App& app, bool shown) {
  app.without_tray_host = !shown;
  if (shown) {
    app.tray_host_seen = true;
    return;
  }
  // A panel that leaves after showing the item (at a logout it often quits
  // before the program) takes nothing from the user.
  if (app.tray_host_seen || app.awaiting_tray_host.exchange(true)) return;
  // The user who just started the program would otherwise see no timer.
  if (app.launched_by_user && app.shell.has_window(kPopoverLabel)) {
    auto visible = app.shell.is_visible(kPopoverLabel);
    if (visible.ok() && !*visible) show_popover_without_item(app);
  }
  // At login the panel starts beside the program and may come a little
  // later: the user hears only if none has come when the wait ends.
  app.tasks.spawn([&app](std::stop_token stop) {
    if (!runtime::sleep_until(app.clock, app.tray_built_at + app.tray_host_wait, stop)) return;
    if (app.tray_host_seen) return;
    std::fprintf(stderr, "%s\n", kNoHostLine.data());
    if (app.notifications) (void)app.notifications->show(kNoHostTitle, kNoHostBody);
  });
}

void paint_tray(App& app) {
  // A tick's repaint that took its face before a publish must not set it
  // after the publish's own repaint: the face cache would then keep later
  // ticks from ever correcting the item.
  std::lock_guard order(app.timer().publish_order);
  paint_tray_in_order(app);
}

void paint_tray_in_order(App& app) {
  const int64_t now = app.clock.wall_ms();
  std::optional<view::TrayFace> old;
  view::TrayFace face = app.timer().shared_state.with([&](Shared& shared) {
    view::TrayFace made = face_for(shared, now);
    old = std::exchange(shared.face_cache, made);
    return made;
  });
  if (old && *old == face) return;

  platform::Shell& shell = app.shell;
  if (!shell.has_tray(kTrayId)) return;
  if (!old || old->tooltip != face.tooltip) (void)shell.set_tray_tooltip(kTrayId, face.tooltip);
  if (!old || !same_picture(*old, face)) {
    auto [picture, is_template] = tray_picture(face);
    (void)shell.set_tray_picture(kTrayId, std::move(picture), is_template);
  }
  if (!old || old->face_text != face.face_text) {
    TrayLabel label = tray_label(face);
    (void)shell.set_tray_label(kTrayId, std::move(label.label), std::move(label.guide));
  }
}

void tray_menu_event(App& app, const std::string& id) {
  if (id == "open") {
    if (app.hooks.show_popover) app.hooks.show_popover(app, std::nullopt);
  } else if (id == "open_main") {
    if (app.hooks.open_main) app.hooks.open_main(app);
  } else if (id == "sign_out") {
    app.tasks.spawn([&app](std::stop_token stop) {
      if (app.hooks.sign_out_now) app.hooks.sign_out_now(app, stop);
      if (app.hooks.show_popover) app.hooks.show_popover(app, std::nullopt);
    });
  } else if (id == "quit") {
    app.shell.exit(0);
  }
}

void tray_event(App& app, const platform::TrayEvent& event) {
  using platform::TrayEvent;
  if (event.kind != TrayEvent::Kind::Click || event.button != platform::MouseButton::Left ||
      event.state != platform::ButtonState::Up) {
    return;
  }
  if (app.hooks.toggle_popover) app.hooks.toggle_popover(app, event.rect);
}

}  // namespace morva::app
