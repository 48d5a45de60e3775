// The window shell: the event loop on the main thread, windows found by label
// with one web view each, monitors, the status-bar item and its menu, the
// application menu, events to pages, the activation policy and exit. The
// program's logic talks to the desktop only through this interface; the Linux
// adapter implements it and tests use the recording fake.
//
// Every operation may be called from any thread. Changes asked from another
// thread are carried to the main thread without waiting for it; how a getter
// answers there is the shell's business. Operations on a window that does
// not exist fail like any other failed operation; callers that need to tell
// "missing" apart ask `has_window` first. Failures carry the shell's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "acl.h"
#include "result.h"

namespace morva::platform {

// ---- Geometry ---------------------------------------------------------------

// A window's outer position, physical pixels.
struct Position {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Position&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// A rectangle of physical pixels: a monitor's frame or work area.
struct Area {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Area&) const = default;
};

struct Monitor {
  Area frame;
  // The frame less the menu bar and the dock.
  Area work;
  // Physical pixels per logical pixel; positive and finite.
  double scale = 1;
  bool operator==(const Monitor&) const = default;
};

// A rectangle as the shell reports it (the status-bar item's place): its
// position and its size each come in physical or in logical pixels.
struct Rect {
  double x = 0;
  double y = 0;
  bool position_logical = false;
  double width = 0;
  double height = 0;
  bool size_logical = false;
  bool operator==(const Rect&) const = default;
};

// ---- Pictures ----------------------------------------------------------------

// RGBA bytes, straight alpha, row-major.
struct Picture {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Picture&) const = default;
};

// ---- Menus -------------------------------------------------------------------

// Anything a menu can hold: an item, a separator, a predefined item, a submenu.
class MenuEntry {
 public:
  virtual ~MenuEntry() = default;
};
using MenuEntryRef = std::shared_ptr<MenuEntry>;

// An item of the program's own, whose handle the program may keep.
class MenuItem : public virtual MenuEntry {
 public:
  virtual const std::string& id() const = 0;
  virtual Status set_enabled(bool enabled) = 0;
};
using MenuItemRef = std::shared_ptr<MenuItem>;

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
  // In the global-shortcut syntax ("CmdOrCtrl+R"); none for no key.
  std::optional<std::string> accelerator;
};

// Items whose title, key and action are the platform's own.
enum class Predefined { About, Hide, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize };

// A whole menu, or a submenu with a title.
class Menu : public virtual MenuEntry {};
using MenuRef = std::shared_ptr<Menu>;

// ---- Status-bar item ---------------------------------------------------------

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
  // The item's rectangle as the event reports it.
  Rect rect;
};

struct TraySpec {
  std::string id;
  // The picture at each size offered; the host takes the one that suits.
  std::vector<Picture> icon;
  // Shown as a template: the menu bar tints the alpha shape.
  bool icon_is_template = true;
  // The plain mark's name as an installed (symbolic) icon, for hosts that
  // prefer their icon theme to the picture: given to them only while the
  // picture is the plain mark, and only when the theme has the name.
  std::string icon_name;
  std::string tooltip;
  MenuRef menu;
  bool menu_on_left_click = false;
  // Both run on the main thread.
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayEvent&)> on_event;
  // Whether a status-bar host shows the item: heard on the main thread
  // when the shell first knows and whenever it changes.
  std::function<void(bool shown)> on_host;
};

// ---- Windows and web views --------------------------------------------------

struct Moved {
  Position position;
};
struct Resized {
  PhysicalSize size;
};
struct CloseRequested {};
// The keyboard focus came into the window or went from it to another
// window (or to none). A keyboard grab, such as a global shortcut's key
// while it is down, moves no focus.
struct Focused {
  bool focused = false;
};
struct Destroyed {};
struct ScaleChanged {
  double scale = 1;
};
struct ThemeChanged {};
struct FileDrop {};
using WindowEvent = std::variant<Moved, Resized, CloseRequested, Focused, Destroyed, ScaleChanged, ThemeChanged, FileDrop>;

// What a window-event handler tells the shell; only a close request heeds it.
enum class EventAnswer { Proceed, PreventClose };
using WindowEventHandler = std::function<EventAnswer(const WindowEvent&)>;

// A page's request for a window of its own (window.open).
struct NewWindowRequest {
  std::string url;
  std::optional<LogicalPosition> position;
  std::optional<LogicalSize> size;
  // The web engine's setup for the new web view; a window built for the
  // request must take it (WindowSpec::engine_setup) so the engine can load
  // the request there. Opaque to the program.
  std::shared_ptr<void> engine_setup;
};

struct NewWindowAnswer {
  // Empty: deny. Otherwise the label of the window built for the request.
  std::string created_label;
};

enum class PageLoad { Started, Finished };

struct WebHandlers {
  // Asked before the web view loads any URL; true lets it load.
  std::function<bool(const std::string& url)> navigation;
  std::function<NewWindowAnswer(NewWindowRequest)> new_window;
  std::function<void(const std::string& url, PageLoad)> page_load;
  // A page that could not be reached (not a load that was stopped or
  // replaced). True: the program shows a page of its own there instead of
  // the engine's error page.
  std::function<bool(const std::string& url)> load_failed;
  // True lets a download go on to the engine's default place.
  std::function<bool()> download;
};

struct WindowSpec {
  std::string label;
  std::string title;
  // The first page: a path on the app origin ("index.html") or an external URL.
  bool app_page = false;
  std::string url;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;
  bool visible = true;
  bool focused = true;
  bool centered = false;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool fullscreen_allowed = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  // None keeps the web view's own user agent.
  std::optional<std::string> user_agent;
  WebHandlers handlers;
  std::shared_ptr<void> engine_setup;
};

enum class ActivationPolicy { Regular, Accessory };

// Events of the application as a whole that the program handles itself.
enum class RunEvent {
  // The user opened the program again while it runs.
  Reopen,
};

// ---- Commands from pages ------------------------------------------------------

// A page's call of one of the program's commands. Who calls is what the
// shell itself knows at call time (the window, its web view, the URL of the
// frame the call came from and whether that is the top frame), never what
// the page's message claims; the program checks access with it.
struct CommandCall {
  std::string window;
  std::string webview;
  std::string url;
  bool top_frame = true;
  std::string command;
  // The arguments: one JSON object, as text; none when the page sent raw
  // bytes.
  std::optional<std::string> args_json;
};
// The answer, given once, from any thread: JSON text, or the error text the
// page's promise is rejected with.
using CommandReply = std::function<void(Result<std::string> result_json)>;
using CommandHandler = std::function<void(CommandCall call, CommandReply reply)>;

// ---- The shell -----------------------------------------------------------------

class Shell {
 public:
  virtual ~Shell() = default;

  // Application.
  // Runs the event loop on the calling (main) thread: `setup` once as soon as
  // the loop is ready (its error ends the loop: the shell writes the text on
  // standard error and returns 1), then every event until `exit`. Returns the
  // exit status.
  virtual int run_loop(std::function<Status()> setup, std::function<void(RunEvent)> on_run_event) = 0;
  // Sends an application-wide event to every page that listens; the payload
  // is JSON text, sent as it is (records keep their key order).
  virtual Status emit(std::string_view event, std::string payload_json) = 0;
  virtual Status set_activation_policy(ActivationPolicy policy) = 0;
  // Hides every window of the program; the focus goes back to the
  // application that had it before.
  virtual Status hide_application() = 0;
  // Ends the event loop and the process with this status.
  virtual void exit(int status) = 0;
  // Runs the function on the main thread soon; never waits for it.
  virtual Status post(std::function<void()> job) = 0;
  // The per-user configuration directory, when it can be determined; it
  // need not exist yet.
  virtual std::optional<std::filesystem::path> config_dir() = 0;
  // A file among the application's resources (outside the program itself).
  virtual Result<std::filesystem::path> resource_path(std::string_view name) = 0;
  // The system web engine's version text ("618.2.12").
  virtual Result<std::string> web_engine_version() = 0;
  // Grows the access control at run time: the one the shell was built with,
  // which is also the one the program checks every command call against.
  // Refused when it names a permission the program does not have.
  virtual Status add_capability(const acl::Capability& capability) = 0;
  // Every call of a program command from a page, whatever its name and
  // caller: the program decides access itself. The shell's own commands
  // ("plugin:" ones: events, window drags) stay with the shell, which checks
  // them against the same access control. The handler runs on the main
  // thread and may reply later.
  virtual void on_command(CommandHandler handler) = 0;
  // Every application-menu event, with the chosen item's id.
  virtual void on_menu_event(std::function<void(const std::string& item_id)> handler) = 0;
  virtual Status set_app_menu(MenuRef menu) = 0;

  // Menus.
  virtual Result<MenuItemRef> menu_item(const MenuItemSpec& spec) = 0;
  virtual Result<MenuEntryRef> separator() = 0;
  // `title` replaces the platform's own title (the About item's).
  virtual Result<MenuEntryRef> predefined(Predefined kind, std::optional<std::string> title) = 0;
  virtual Result<MenuRef> submenu(std::string title, std::vector<MenuEntryRef> entries) = 0;
  virtual Result<MenuRef> menu(std::vector<MenuEntryRef> entries) = 0;

  // Status-bar item, found by id.
  virtual Status build_tray(TraySpec spec) = 0;
  virtual bool has_tray(std::string_view id) = 0;
  virtual Status set_tray_tooltip(std::string_view id, std::string tooltip) = 0;
  // The picture at each size offered and whether it is a template, in one
  // operation.
  virtual Status set_tray_picture(std::string_view id, std::vector<Picture> sizes, bool is_template) = 0;
  // Text beside the picture where the host shows text; `guide` is the
  // widest text it will hold, so the space it takes does not jump.
  virtual Status set_tray_label(std::string_view id, std::string label, std::string guide) = 0;
  // The item's place on screen; none while the shell does not know it.
  virtual Result<std::optional<Rect>> tray_rect(std::string_view id) = 0;

  // Monitors.
  virtual Result<std::vector<Monitor>> monitors() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  // The monitor that holds a point given in physical pixels.
  virtual Result<std::optional<Monitor>> monitor_at(double x, double y) = 0;

  // Windows, found by label.
  virtual Status build_window(WindowSpec spec) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual Status on_window_event(std::string_view label, WindowEventHandler handler) = 0;
  virtual Result<bool> is_visible(std::string_view label) = 0;
  virtual Result<bool> is_focused(std::string_view label) = 0;
  virtual Result<bool> is_minimized(std::string_view label) = 0;
  virtual Result<PhysicalSize> outer_size(std::string_view label) = 0;
  virtual Result<PhysicalSize> inner_size(std::string_view label) = 0;
  virtual Result<Position> outer_position(std::string_view label) = 0;
  virtual Result<double> scale_factor(std::string_view label) = 0;
  // The monitor the window is on; none when it is on none.
  virtual Result<std::optional<Monitor>> current_monitor(std::string_view label) = 0;
  virtual Status set_size(std::string_view label, LogicalSize inner) = 0;
  virtual Status set_physical_size(std::string_view label, PhysicalSize inner) = 0;
  virtual Status set_position(std::string_view label, Position outer) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  virtual Status set_focus(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status set_always_on_top(std::string_view label, bool on) = 0;
  virtual Status set_visible_on_all_workspaces(std::string_view label, bool on) = 0;
  // A borderless window's clear background and clipped rounded corners of
  // this radius (logical pixels).
  virtual Status round_corners(std::string_view label, double radius) = 0;

  // The window's web view.
  virtual Result<std::string> current_url(std::string_view label) = 0;
  virtual Status navigate(std::string_view label, std::string url) = 0;
  virtual Status eval(std::string_view label, std::string script) = 0;
  virtual Status reload(std::string_view label) = 0;
  virtual Status set_zoom(std::string_view label, double factor) = 0;
};

}  // namespace morva::platform
