// The recording window shell: keeps what was called, one line per call,
// holds windows, monitors and the status-bar item in memory, fails the
// operations a test names, and delivers events to the installed handlers.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace morva::testing {

class FakeMenuItem final : public platform::MenuItem {
 public:
  explicit FakeMenuItem(platform::MenuItemSpec spec) : spec_(std::move(spec)), enabled_(spec_.enabled) {}
  const std::string& id() const override { return spec_.id; }
  Status set_enabled(bool enabled) override;

  const platform::MenuItemSpec& spec() const { return spec_; }
  bool enabled() const;
  int set_enabled_calls() const;
  void fail_set_enabled(bool fail);

 private:
  platform::MenuItemSpec spec_;
  mutable std::mutex m_;
  bool enabled_;
  int calls_ = 0;
  bool fail_ = false;
};

// A separator, a predefined item or a (sub)menu, by what it shows.
class FakeMenuEntry final : public platform::MenuEntry {
 public:
  explicit FakeMenuEntry(std::string what) : what(std::move(what)) {}
  const std::string what;
};

class FakeMenu final : public platform::Menu {
 public:
  FakeMenu(std::string title, std::vector<platform::MenuEntryRef> entries)
      : title(std::move(title)), entries(std::move(entries)) {}
  const std::string title;
  const std::vector<platform::MenuEntryRef> entries;
  // One line per entry: an item's id, "-" for a separator, a predefined
  // item's name, a submenu's title followed by its lines in brackets.
  std::vector<std::string> outline() const;
};

struct FakeWindow {
  platform::WindowSpec spec;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  platform::PhysicalSize outer{340, 560};
  platform::PhysicalSize inner{340, 560};
  platform::Position position;
  double scale = 1;
  std::optional<platform::Monitor> monitor;
  std::string url;
  double zoom = 1;
  bool always_on_top = false;
  bool all_workspaces = false;
  platform::WindowEventHandler handler;
};

struct FakeTray {
  std::string id;
  std::string tooltip;
  // The picture at each size offered.
  std::vector<platform::Picture> picture;
  bool is_template = true;
  std::string icon_name;
  std::string label;
  std::string guide;
  platform::MenuRef menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string&)> on_menu;
  std::function<void(const platform::TrayEvent&)> on_event;
  std::function<void(bool)> on_host;
  std::optional<platform::Rect> rect;
};

class ShellFake final : public platform::Shell {
 public:
  struct Emitted {
    std::string event;
    std::string payload;
  };

  // Recording.
  std::vector<std::string> calls() const;
  // How many calls start with `prefix`.
  size_t count(std::string_view prefix) const;
  void clear_calls();
  std::vector<Emitted> emitted() const;
  void clear_emitted();

  // Runs `hook` with the operation's name as emit, set_tray_tooltip,
  // set_tray_picture and config_dir begin, on the calling thread and outside the fake's
  // lock: a test acts there in the middle of a publish or a repaint.
  void on_call(std::function<void(std::string_view op)> hook);

  // Failures: operation `op` (its name in the call lines) fails with `text`.
  void fail(std::string op, std::string text = "the shell refused");
  void succeed(const std::string& op);

  // Set-up of the world.
  void set_monitors(std::vector<platform::Monitor> monitors, std::optional<size_t> primary = 0);
  void set_config_dir(std::optional<std::filesystem::path> dir);
  void set_web_engine_version(Result<std::string> version);
  // Adds a window as if built, or changes one; runs under the fake's lock.
  void with_window(const std::string& label, const std::function<void(FakeWindow&)>& change);
  // Takes a window away, as if it had been destroyed.
  void remove_window(const std::string& label);
  std::optional<FakeWindow> window(const std::string& label) const;
  std::optional<FakeTray> tray(const std::string& id) const;
  void set_tray_rect(const std::string& id, std::optional<platform::Rect> rect);

  // Delivery: each runs the handler on the calling thread, outside the lock.
  platform::EventAnswer deliver(const std::string& label, const platform::WindowEvent& event);
  void tray_event(const std::string& id, const platform::TrayEvent& event);
  void tray_menu(const std::string& id, const std::string& item_id);
  // Tells the item's handler whether a status-bar host shows it.
  void tray_host(const std::string& id, bool shown);
  void app_menu(const std::string& item_id);
  // Calls the installed command handler and waits (up to 10 s) for its
  // reply; an error when no handler is installed or none replied.
  Result<std::string> invoke(platform::CommandCall call);
  // The same for a call from a page at `url` in `window` (whose web view
  // has the window's label); `args` none for raw bytes.
  Result<std::string> invoke_from(std::string window, std::string url, std::string command,
                                  std::optional<std::string> args = "{}", bool top_frame = true);
  // Runs the jobs posted to the main thread so far.
  size_t run_posted();

  std::optional<int> exit_status() const;
  std::optional<platform::ActivationPolicy> policy() const;
  std::vector<acl::Capability> capabilities() const;
  platform::MenuRef app_menu_installed() const;

  // The run-event handler that `run_loop` was given; none before.
  std::function<void(platform::RunEvent)> run_event_handler() const;

  // platform::Shell
  // Runs `setup` and then the posted jobs, and returns at once: a test
  // looks at the world afterwards, and delivers later events itself.
  int run_loop(std::function<Status()> setup, std::function<void(platform::RunEvent)> on_run_event) override;
  Status emit(std::string_view event, std::string payload_json) override;
  Status set_activation_policy(platform::ActivationPolicy policy) override;
  Status hide_application() override;
  void exit(int status) override;
  Status post(std::function<void()> job) override;
  std::optional<std::filesystem::path> config_dir() override;
  Result<std::filesystem::path> resource_path(std::string_view name) override;
  Result<std::string> web_engine_version() override;
  Status add_capability(const acl::Capability& capability) override;
  void on_command(platform::CommandHandler handler) override;
  void on_menu_event(std::function<void(const std::string&)> handler) override;
  Status set_app_menu(platform::MenuRef menu) override;
  Result<platform::MenuItemRef> menu_item(const platform::MenuItemSpec& spec) override;
  Result<platform::MenuEntryRef> separator() override;
  Result<platform::MenuEntryRef> predefined(platform::Predefined kind, std::optional<std::string> title) override;
  Result<platform::MenuRef> submenu(std::string title, std::vector<platform::MenuEntryRef> entries) override;
  Result<platform::MenuRef> menu(std::vector<platform::MenuEntryRef> entries) override;
  Status build_tray(platform::TraySpec spec) override;
  bool has_tray(std::string_view id) override;
  Status set_tray_tooltip(std::string_view id, std::string tooltip) override;
  Status set_tray_picture(std::string_view id, std::vector<platform::Picture> sizes, bool is_template) override;
  Status set_tray_label(std::string_view id, std::string label, std::string guide) override;
  Result<std::optional<platform::Rect>> tray_rect(std::string_view id) override;
  Result<std::vector<platform::Monitor>> monitors() override;
  Result<std::optional<platform::Monitor>> primary_monitor() override;
  Result<std::optional<platform::Monitor>> monitor_at(double x, double y) override;
  Status build_window(platform::WindowSpec spec) override;
  bool has_window(std::string_view label) override;
  Status on_window_event(std::string_view label, platform::WindowEventHandler handler) override;
  Result<bool> is_visible(std::string_view label) override;
  Result<bool> is_focused(std::string_view label) override;
  Result<bool> is_minimized(std::string_view label) override;
  Result<platform::PhysicalSize> outer_size(std::string_view label) override;
  Result<platform::PhysicalSize> inner_size(std::string_view label) override;
  Result<platform::Position> outer_position(std::string_view label) override;
  Result<double> scale_factor(std::string_view label) override;
  Result<std::optional<platform::Monitor>> current_monitor(std::string_view label) override;
  Status set_size(std::string_view label, platform::LogicalSize inner) override;
  Status set_physical_size(std::string_view label, platform::PhysicalSize inner) override;
  Status set_position(std::string_view label, platform::Position outer) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status set_focus(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Status set_always_on_top(std::string_view label, bool on) override;
  Status set_visible_on_all_workspaces(std::string_view label, bool on) override;
  Status round_corners(std::string_view label, double radius) override;
  Result<std::string> current_url(std::string_view label) override;
  Status navigate(std::string_view label, std::string url) override;
  Status eval(std::string_view label, std::string script) override;
  Status reload(std::string_view label) override;
  Status set_zoom(std::string_view label, double factor) override;

 private:
  void run_hook(std::string_view op);
  // Records the call and gives the failure set for `op`, if any.
  std::optional<std::string> record_locked(std::string_view op, std::string args);
  // Records the call; fails for a set failure or a missing window, else
  // runs `act` on the window under the lock.
  template <class T, class F>
  Result<T> on_window(std::string_view op, std::string_view label, std::string args, F&& act);

  mutable std::mutex m_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
  std::vector<Emitted> emitted_;
  std::function<void(std::string_view)> call_hook_;
  std::vector<platform::Monitor> monitors_;
  std::optional<size_t> primary_;
  std::optional<std::filesystem::path> config_dir_;
  Result<std::string> engine_version_ = std::string("619.1.26");
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::map<std::string, FakeTray, std::less<>> trays_;
  std::function<void(const std::string&)> menu_handler_;
  platform::CommandHandler command_handler_;
  platform::MenuRef app_menu_;
  std::vector<std::function<void()>> posted_;
  std::optional<int> exit_status_;
  std::function<void(platform::RunEvent)> run_event_handler_;
  std::optional<platform::ActivationPolicy> policy_;
  std::vector<acl::Capability> capabilities_;
};

}  // namespace morva::testing
