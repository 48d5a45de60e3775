/*
 * Plays the desktop shell in memory for tests: operations are written to a call list as text, and
 * those that can fail may be scripted to do so. Otherwise they change plain records of windows,
 * trays and menus that a test reads back. A typical operation takes the lock, records itself,
 * returns the scripted failure if there is one, and only then looks up its target. Handlers the
 * program registers are stored, and the delivery methods copy them out under the lock and run them
 * after it is released, so that they can call the shell again. Posted jobs wait until `run_posted`
 * or `run_loop` runs them.
 */
#include "fakes/shell_fake.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <sstream>

namespace morva::testing {

using namespace platform;

namespace {

// Default stream formatting keeps six significant digits and drops trailing zeros, and the
// recorded text follows it: 2.0 is logged as "2", 1.25 as "1.25" and 1234567 as "1.23457e+06".
std::string num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string flag(bool v) { return v ? "true" : "false"; }

// A size in pixels as the fake keeps it; nonsense becomes 0.
uint32_t pixels(double v) { return v > 0 && v < 4294967295.0 ? static_cast<uint32_t>(v) : 0u; }

// These names end up both in the call list and in `FakeMenu::outline`, so changing one changes
// what tests compare. A value outside the listed kinds falls through to "?".
const char* predefined_name(Predefined kind) {
  switch (kind) {
    case Predefined::About: return "about";
    case Predefined::Hide: return "hide";
    case Predefined::Quit: return "quit";
    case Predefined::Undo: return "undo";
    case Predefined::Redo: return "redo";
    case Predefined::Cut: return "cut";
    case Predefined::Copy: return "copy";
    case Predefined::Paste: return "paste";
    case Predefined::SelectAll: return "select_all";
    case Predefined::Minimize: return "minimize";
  }
  return "?";
}

// The left and top edges belong to the area, the right and bottom ones do not, so two monitors
// side by side never both claim a point. With x = 0 and width 1920, 1919.5 is inside and 1920 is
// not. The sums are made in double, which keeps a large coordinate from overflowing an integer.
bool holds(const Area& a, double x, double y) {
  return x >= a.x && y >= a.y && x < static_cast<double>(a.x) + a.width && y < static_cast<double>(a.y) + a.height;
}

}  // namespace

// ---- Menu items ----

Status FakeMenuItem::set_enabled(bool enabled) {
  // The call is counted before the failure is checked, so refused calls show up in
  // `set_enabled_calls` too, while `enabled_` keeps its old value.
  std::lock_guard g(m_);
  ++calls_;
  if (fail_) return morva::fail("the menu item refused");
  enabled_ = enabled;
  return ok();
}

bool FakeMenuItem::enabled() const {
  std::lock_guard g(m_);
  return enabled_;
}

int FakeMenuItem::set_enabled_calls() const {
  std::lock_guard g(m_);
  return calls_;
}

void FakeMenuItem::fail_set_enabled(bool fail) {
  std::lock_guard g(m_);
  fail_ = fail;
}

// Flattens the menu to one string per entry, calling itself for submenus: a submenu "Edit" holding
// undo, a separator and copy becomes "Edit [undo, -, copy]", and an empty one "Edit []". An entry
// that is none of the three fake types is left out.
std::vector<std::string> FakeMenu::outline() const {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (auto* item = dynamic_cast<const FakeMenuItem*>(e.get())) {
      out.push_back(item->id());
    } else if (auto* other = dynamic_cast<const FakeMenuEntry*>(e.get())) {
      out.push_back(other->what);
    } else if (auto* sub = dynamic_cast<const FakeMenu*>(e.get())) {
      std::string line = sub->title + " [";
      bool first = true;
      for (const auto& s : sub->outline()) {
        line += (first ? "" : ", ") + s;
        first = false;
      }
      out.push_back(line + "]");
    }
  }
  return out;
}

// ---- Recording and set-up ----

std::optional<std::string> ShellFake::record_locked(std::string_view op, std::string args) {
  // The caller must hold `m_`. The call is logged before failures are looked up, so a call that is
  // made to fail still appears in the list. Empty arguments leave the bare name with no trailing
  // space.
  calls_.push_back(args.empty() ? std::string(op) : std::string(op) + " " + args);
  // Failures are keyed by the operation alone, so one applies whatever window or tray the call
  // names.
  auto it = failures_.find(std::string(op));
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

// The common path of the window operations. It logs the operation, label and arguments, as in
// "set_size main 300x200", then returns a scripted failure, then looks for the window, so a
// scripted failure wins over a missing window and both kinds of call are logged. `act` runs with
// the lock held and should touch nothing but the window it is given.
template <class T, class F>
Result<T> ShellFake::on_window(std::string_view op, std::string_view label, std::string args, F&& act) {
  std::lock_guard g(m_);
  auto failure = record_locked(op, args.empty() ? std::string(label) : std::string(label) + " " + args);
  if (failure) return morva::fail(*failure);
  auto it = windows_.find(label);
  if (it == windows_.end()) return morva::fail("no window " + std::string(label));
  return act(it->second);
}

std::vector<std::string> ShellFake::calls() const {
  std::lock_guard g(m_);
  return calls_;
}

// Matches the start of the whole logged line, not the operation's name: "hide" counts "hide main"
// and also "hide_application". A trailing space, as in "hide ", keeps to the one operation.
size_t ShellFake::count(std::string_view prefix) const {
  std::lock_guard g(m_);
  size_t n = 0;
  for (const auto& c : calls_) n += c.starts_with(prefix) ? 1 : 0;
  return n;
}

void ShellFake::clear_calls() {
  std::lock_guard g(m_);
  calls_.clear();
}

std::vector<ShellFake::Emitted> ShellFake::emitted() const {
  std::lock_guard g(m_);
  return emitted_;
}

void ShellFake::clear_emitted() {
  std::lock_guard g(m_);
  emitted_.clear();
}

// Only operations that call `run_hook` reach the hook: `emit`, `config_dir` and the three tray
// setters for tooltip, picture and label. An empty function takes the hook away again.
void ShellFake::on_call(std::function<void(std::string_view op)> hook) {
  std::lock_guard g(m_);
  call_hook_ = std::move(hook);
}

// The hook is copied and run without the lock, so it can call the shell itself. It runs before the
// operation is recorded, so the call list does not hold that call yet.
void ShellFake::run_hook(std::string_view op) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard g(m_);
    hook = call_hook_;
  }
  if (hook) hook(op);
}

// Stays in force for later calls of `op` until `succeed` removes it; a second text replaces the
// first. Operations with no way to report an error, such as `exit`, `has_window` and `config_dir`,
// are logged but ignore it.
void ShellFake::fail(std::string op, std::string text) {
  std::lock_guard g(m_);
  failures_[std::move(op)] = std::move(text);
}

void ShellFake::succeed(const std::string& op) {
  std::lock_guard g(m_);
  failures_.erase(op);
}

// `primary` is an index into `monitors`. It is not checked here; `primary_monitor` treats one past
// the end as no primary monitor.
void ShellFake::set_monitors(std::vector<Monitor> monitors, std::optional<size_t> primary) {
  std::lock_guard g(m_);
  monitors_ = std::move(monitors);
  primary_ = primary;
}

void ShellFake::set_config_dir(std::optional<std::filesystem::path> dir) {
  std::lock_guard g(m_);
  config_dir_ = std::move(dir);
}

void ShellFake::set_web_engine_version(Result<std::string> version) {
  std::lock_guard g(m_);
  engine_version_ = std::move(version);
}

// Creates the window if the label is new, so a test can set one up without `build_window` and
// without an entry in the call list. The label is written into the spec because a fresh record has
// none. `change` runs under the lock, so it should only edit the record.
void ShellFake::with_window(const std::string& label, const std::function<void(FakeWindow&)>& change) {
  std::lock_guard g(m_);
  FakeWindow& w = windows_[label];
  w.spec.label = label;
  change(w);
}

// Drops the record and its handler silently: nothing is logged and no window event is delivered.
void ShellFake::remove_window(const std::string& label) {
  std::lock_guard g(m_);
  windows_.erase(label);
}

// Gives a copy, so later changes to the window do not show in it; ask again after each step.
std::optional<FakeWindow> ShellFake::window(const std::string& label) const {
  std::lock_guard g(m_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<FakeTray> ShellFake::tray(const std::string& id) const {
  std::lock_guard g(m_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second;
}

// Does nothing for an unknown tray, so the tray has to be built first. Building it again loses the
// rectangle.
void ShellFake::set_tray_rect(const std::string& id, std::optional<Rect> rect) {
  std::lock_guard g(m_);
  if (auto it = trays_.find(id); it != trays_.end()) it->second.rect = rect;
}

// ---- Delivery ----

EventAnswer ShellFake::deliver(const std::string& label, const WindowEvent& event) {
  // The handler is copied out so that it runs without the lock and may query, hide or even remove
  // its own window. With no such window or no handler the answer is `Proceed`.
  WindowEventHandler handler;
  {
    std::lock_guard g(m_);
    if (auto it = windows_.find(label); it != windows_.end()) handler = it->second.handler;
  }
  return handler ? handler(event) : EventAnswer::Proceed;
}

// An unknown tray or an unset handler makes this a silent no-op, as it does for the host and menu
// deliveries below.
void ShellFake::tray_event(const std::string& id, const TrayEvent& event) {
  std::function<void(const TrayEvent&)> handler;
  {
    std::lock_guard g(m_);
    if (auto it = trays_.find(id); it != trays_.end()) handler = it->second.on_event;
  }
  if (handler) handler(event);
}

void ShellFake::tray_host(const std::string& id, bool shown) {
  std::function<void(bool)> handler;
  {
    std::lock_guard g(m_);
    if (auto it = trays_.find(id); it != trays_.end()) handler = it->second.on_host;
  }
  if (handler) handler(shown);
}

void ShellFake::tray_menu(const std::string& id, const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard g(m_);
    if (auto it = trays_.find(id); it != trays_.end()) handler = it->second.on_menu;
  }
  if (handler) handler(item_id);
}

void ShellFake::app_menu(const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard g(m_);
    handler = menu_handler_;
  }
  if (handler) handler(item_id);
}

// Turns the handler's callback into a blocking call: the handler runs on this thread and may reply
// at once or later from another. Posted jobs are not run during the wait, so a reply that depends
// on this thread calling `run_posted` ends in "no reply".
Result<std::string> ShellFake::invoke(CommandCall call) {
  CommandHandler handler;
  {
    std::lock_guard g(m_);
    handler = command_handler_;
  }
  if (!handler) return morva::fail("no command handler");
  // The promise and the flag are shared with the reply callback because, after a timeout, it can
  // still be called when this function has returned.
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = promise->get_future();
  auto once = std::make_shared<std::once_flag>();
  handler(std::move(call), [promise, once](Result<std::string> r) {
    // Setting a promise twice throws, so only the first reply counts and later ones are dropped.
    std::call_once(*once, [&] { promise->set_value(std::move(r)); });
  });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return morva::fail("no reply");
  return answer.get();
}

Result<std::string> ShellFake::invoke_from(std::string window, std::string url, std::string command,
                                          std::optional<std::string> args, bool top_frame) {
  CommandCall call;
  // Copied before the next line moves `window` away; the webview and its window carry the same
  // label here.
  call.webview = window;
  call.window = std::move(window);
  call.url = std::move(url);
  call.top_frame = top_frame;
  call.command = std::move(command);
  call.args_json = std::move(args);
  return invoke(std::move(call));
}

// The queue is swapped out under the lock and run without it, so a job may post again. Such a job
// waits for the next call: with two jobs queued, one of which posts a third, this returns 2 and
// the third stays queued.
size_t ShellFake::run_posted() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard g(m_);
    jobs.swap(posted_);
  }
  for (auto& job : jobs) job();
  return jobs.size();
}

std::optional<int> ShellFake::exit_status() const {
  std::lock_guard g(m_);
  return exit_status_;
}

std::optional<ActivationPolicy> ShellFake::policy() const {
  std::lock_guard g(m_);
  return policy_;
}

std::vector<acl::Capability> ShellFake::capabilities() const {
  std::lock_guard g(m_);
  return capabilities_;
}

MenuRef ShellFake::app_menu_installed() const {
  std::lock_guard g(m_);
  return app_menu_;
}

// ---- Application ----

std::function<void(platform::RunEvent)> ShellFake::run_event_handler() const {
  std::lock_guard g(m_);
  return run_event_handler_;
}

// Does not loop: it runs `setup`, then one batch of posted jobs, and returns. The run-event
// handler is stored first and never called here; a test fetches it with `run_event_handler` and
// sends the events itself.
int ShellFake::run_loop(std::function<Status()> setup, std::function<void(platform::RunEvent)> on_run_event) {
  {
    std::lock_guard g(m_);
    (void)record_locked("run_loop", "");
    run_event_handler_ = std::move(on_run_event);
  }
  // `setup` runs without the lock because it is expected to call the shell. If it fails, the
  // result is 1 and jobs it has posted stay in the queue.
  if (auto st = setup(); !st) {
    std::fprintf(stderr, "%s\n", st.error().c_str());
    return 1;
  }
  run_posted();
  // The status given to `exit` by `setup` or a job, or 0 when nobody called it.
  return exit_status().value_or(0);
}

// The call list gets only the event's name; the payload is kept in `emitted_`, and only when the
// emit succeeds.
Status ShellFake::emit(std::string_view event, std::string payload_json) {
  run_hook("emit");
  std::lock_guard g(m_);
  if (auto f = record_locked("emit", std::string(event))) return morva::fail(*f);
  emitted_.push_back(Emitted{std::string(event), std::move(payload_json)});
  return ok();
}

Status ShellFake::set_activation_policy(ActivationPolicy policy) {
  std::lock_guard g(m_);
  if (auto f = record_locked("set_activation_policy", policy == ActivationPolicy::Regular ? "regular" : "accessory")) {
    return morva::fail(*f);
  }
  policy_ = policy;
  return ok();
}

// Clears only the visible flag of the windows; `hide` also clears the focus of its one window.
Status ShellFake::hide_application() {
  std::lock_guard g(m_);
  if (auto f = record_locked("hide_application", "")) return morva::fail(*f);
  for (auto& [label, w] : windows_) w.visible = false;
  return ok();
}

// Returns to the caller and only notes the status, so code after the call still runs. A later call
// overwrites the status.
void ShellFake::exit(int status) {
  std::lock_guard g(m_);
  (void)record_locked("exit", std::to_string(status));
  exit_status_ = status;
}

// The job is only queued, in order, even when the caller is on the main thread. When the call is
// made to fail, the job is dropped.
Status ShellFake::post(std::function<void()> job) {
  std::lock_guard g(m_);
  if (auto f = record_locked("post", "")) return morva::fail(*f);
  posted_.push_back(std::move(job));
  return ok();
}

std::optional<std::filesystem::path> ShellFake::config_dir() {
  run_hook("config_dir");
  std::lock_guard g(m_);
  (void)record_locked("config_dir", "");
  return config_dir_;
}

// Builds a path without looking at the disk: "icon.png" gives "/fake/resources/icon.png" whether
// or not such a file exists.
Result<std::filesystem::path> ShellFake::resource_path(std::string_view name) {
  std::lock_guard g(m_);
  if (auto f = record_locked("resource_path", std::string(name))) return morva::fail(*f);
  return std::filesystem::path("/fake/resources") / name;
}

// Can fail in two ways: through a failure scripted with `fail`, or because the stored version is
// itself an error.
Result<std::string> ShellFake::web_engine_version() {
  std::lock_guard g(m_);
  if (auto f = record_locked("web_engine_version", "")) return morva::fail(*f);
  return engine_version_;
}

// Logs the origins with single spaces between them, so origins a and b give "add_capability a b".
// Adding the same capability twice keeps both.
Status ShellFake::add_capability(const acl::Capability& capability) {
  std::lock_guard g(m_);
  std::string origins;
  for (const auto& o : capability.origins) origins += (origins.empty() ? "" : " ") + o;
  if (auto f = record_locked("add_capability", origins)) return morva::fail(*f);
  capabilities_.push_back(capability);
  return ok();
}

// There is one handler at a time, the one `invoke` runs; a new one replaces it.
void ShellFake::on_command(CommandHandler handler) {
  std::lock_guard g(m_);
  (void)record_locked("on_command", "");
  command_handler_ = std::move(handler);
}

void ShellFake::on_menu_event(std::function<void(const std::string&)> handler) {
  std::lock_guard g(m_);
  (void)record_locked("on_menu_event", "");
  menu_handler_ = std::move(handler);
}

Status ShellFake::set_app_menu(MenuRef menu) {
  std::lock_guard g(m_);
  if (auto f = record_locked("set_app_menu", "")) return morva::fail(*f);
  app_menu_ = std::move(menu);
  return ok();
}

// ---- Menus ----

Result<MenuItemRef> ShellFake::menu_item(const MenuItemSpec& spec) {
  // Logs the id and the initial state, as in "menu_item open true". Later changes go to the item
  // itself, which counts them, and do not appear in the shell's call list.
  std::lock_guard g(m_);
  if (auto f = record_locked("menu_item", spec.id + " " + flag(spec.enabled))) return morva::fail(*f);
  return MenuItemRef(std::make_shared<FakeMenuItem>(spec));
}

Result<MenuEntryRef> ShellFake::separator() {
  std::lock_guard g(m_);
  if (auto f = record_locked("separator", "")) return morva::fail(*f);
  return MenuEntryRef(std::make_shared<FakeMenuEntry>("-"));
}

// The same text serves as the log's argument and the entry's line in the outline. A title is added
// in quotes, so `Quit` titled "Leave" reads: quit "Leave".
Result<MenuEntryRef> ShellFake::predefined(Predefined kind, std::optional<std::string> title) {
  std::lock_guard g(m_);
  std::string what = predefined_name(kind);
  if (title) what += " \"" + *title + "\"";
  if (auto f = record_locked("predefined", what)) return morva::fail(*f);
  return MenuEntryRef(std::make_shared<FakeMenuEntry>(what));
}

Result<MenuRef> ShellFake::submenu(std::string title, std::vector<MenuEntryRef> entries) {
  std::lock_guard g(m_);
  if (auto f = record_locked("submenu", title)) return morva::fail(*f);
  return MenuRef(std::make_shared<FakeMenu>(std::move(title), std::move(entries)));
}

// A menu without a title, logged by its number of entries alone; use `outline` to check what they
// are.
Result<MenuRef> ShellFake::menu(std::vector<MenuEntryRef> entries) {
  std::lock_guard g(m_);
  if (auto f = record_locked("menu", std::to_string(entries.size()))) return morva::fail(*f);
  return MenuRef(std::make_shared<FakeMenu>("", std::move(entries)));
}

// ---- Status-bar item ----

Status ShellFake::build_tray(TraySpec spec) {
  // Building a tray with an id already in use replaces the old one, with its label, rectangle and
  // handlers, whereas `build_window` refuses a duplicate.
  std::lock_guard g(m_);
  if (auto f = record_locked("build_tray", spec.id)) return morva::fail(*f);
  FakeTray t;
  t.id = spec.id;
  t.tooltip = std::move(spec.tooltip);
  t.picture = std::move(spec.icon);
  t.is_template = spec.icon_is_template;
  t.icon_name = std::move(spec.icon_name);
  t.menu = std::move(spec.menu);
  t.menu_on_left_click = spec.menu_on_left_click;
  t.on_menu = std::move(spec.on_menu);
  t.on_event = std::move(spec.on_event);
  t.on_host = std::move(spec.on_host);
  trays_[t.id] = std::move(t);
  return ok();
}

bool ShellFake::has_tray(std::string_view id) {
  std::lock_guard g(m_);
  (void)record_locked("has_tray", std::string(id));
  return trays_.contains(id);
}

Status ShellFake::set_tray_tooltip(std::string_view id, std::string tooltip) {
  // Runs before the lock is taken, so the hook can change the tray or script a failure that this
  // same call then meets.
  run_hook("set_tray_tooltip");
  std::lock_guard g(m_);
  if (auto f = record_locked("set_tray_tooltip", std::string(id) + " " + tooltip)) return morva::fail(*f);
  auto it = trays_.find(id);
  if (it == trays_.end()) return morva::fail("no status-bar item");
  it->second.tooltip = std::move(tooltip);
  return ok();
}

// Logs the sizes, not the pixels: two pictures for tray "main" give "set_tray_picture main 16x16
// 32x32 template". With no pictures only the id and the kind remain.
Status ShellFake::set_tray_picture(std::string_view id, std::vector<Picture> sizes, bool is_template) {
  run_hook("set_tray_picture");
  std::lock_guard g(m_);
  std::string args(id);
  for (const Picture& p : sizes) args += " " + std::to_string(p.width) + "x" + std::to_string(p.height);
  args += is_template ? " template" : " colour";
  if (auto f = record_locked("set_tray_picture", args)) return morva::fail(*f);
  auto it = trays_.find(id);
  if (it == trays_.end()) return morva::fail("no status-bar item");
  it->second.picture = std::move(sizes);
  it->second.is_template = is_template;
  return ok();
}

// Both texts are logged even when empty, so an empty label leaves two spaces in a row between the
// id and the guide.
Status ShellFake::set_tray_label(std::string_view id, std::string label, std::string guide) {
  run_hook("set_tray_label");
  std::lock_guard g(m_);
  if (auto f = record_locked("set_tray_label", std::string(id) + " " + label + " " + guide)) return morva::fail(*f);
  auto it = trays_.find(id);
  if (it == trays_.end()) return morva::fail("no status-bar item");
  it->second.label = std::move(label);
  it->second.guide = std::move(guide);
  return ok();
}

// An unknown tray gives an empty rectangle rather than an error, unlike the setters above, so the
// caller cannot tell it from a tray that has no rectangle.
Result<std::optional<Rect>> ShellFake::tray_rect(std::string_view id) {
  std::lock_guard g(m_);
  if (auto f = record_locked("tray_rect", std::string(id))) return morva::fail(*f);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::optional<Rect>();
  return it->second.rect;
}

// ---- Monitors ----

Result<std::vector<Monitor>> ShellFake::monitors() {
  std::lock_guard g(m_);
  if (auto f = record_locked("monitors", "")) return morva::fail(*f);
  return monitors_;
}

Result<std::optional<Monitor>> ShellFake::primary_monitor() {
  std::lock_guard g(m_);
  if (auto f = record_locked("primary_monitor", "")) return morva::fail(*f);
  // With two monitors a primary index of 2 is out of range and gives none, the same as no index at
  // all.
  if (!primary_ || *primary_ >= monitors_.size()) return std::optional<Monitor>();
  return std::optional<Monitor>(monitors_[*primary_]);
}

// When monitors overlap, the first in the list wins. A point outside them all is a success with no
// monitor.
Result<std::optional<Monitor>> ShellFake::monitor_at(double x, double y) {
  std::lock_guard g(m_);
  if (auto f = record_locked("monitor_at", num(x) + " " + num(y))) return morva::fail(*f);
  for (const auto& m : monitors_) {
    if (holds(m.frame, x, y)) return std::optional<Monitor>(m);
  }
  return std::optional<Monitor>();
}

// ---- Windows ----

Status ShellFake::build_window(WindowSpec spec) {
  std::lock_guard g(m_);
  if (auto f = record_locked("build_window", spec.label)) return morva::fail(*f);
  // Windows made through `with_window` count as well. The existing window is left untouched.
  if (windows_.contains(spec.label)) return morva::fail("a window labelled " + spec.label + " exists");
  FakeWindow w;
  w.visible = spec.visible;
  // A window built hidden never starts focused, whatever its spec asks for.
  w.focused = spec.visible && spec.focused;
  w.url = spec.url;
  // The size is taken as pixels one to one, without the scale that `set_size` applies. Outer
  // equals inner because the fake has no title bar or frame. Without a size both keep their
  // defaults.
  if (spec.inner_size) {
    w.inner = PhysicalSize{pixels(spec.inner_size->width), pixels(spec.inner_size->height)};
    w.outer = w.inner;
  }
  w.always_on_top = spec.always_on_top;
  w.all_workspaces = spec.visible_on_all_workspaces;
  // The next line moves `spec` away, and the label is still needed as the key.
  std::string label = spec.label;
  w.spec = std::move(spec);
  windows_[label] = std::move(w);
  return ok();
}

bool ShellFake::has_window(std::string_view label) {
  std::lock_guard g(m_);
  (void)record_locked("has_window", std::string(label));
  return windows_.contains(label);
}

// Keeps one handler per window, for `deliver` to run; a second call replaces it. Moving out of the
// captured handler works because `act` runs at most once.
Status ShellFake::on_window_event(std::string_view label, WindowEventHandler handler) {
  return on_window<Unit>("on_window_event", label, "", [&](FakeWindow& w) {
    w.handler = std::move(handler);
    return Unit{};
  });
}

// Reads are logged just like changes, so a test that compares the whole call list sees each query
// too.
Result<bool> ShellFake::is_visible(std::string_view label) {
  return on_window<bool>("is_visible", label, "", [](FakeWindow& w) { return w.visible; });
}

Result<bool> ShellFake::is_focused(std::string_view label) {
  return on_window<bool>("is_focused", label, "", [](FakeWindow& w) { return w.focused; });
}

Result<bool> ShellFake::is_minimized(std::string_view label) {
  return on_window<bool>("is_minimized", label, "", [](FakeWindow& w) { return w.minimized; });
}

Result<PhysicalSize> ShellFake::outer_size(std::string_view label) {
  return on_window<PhysicalSize>("outer_size", label, "", [](FakeWindow& w) { return w.outer; });
}

Result<PhysicalSize> ShellFake::inner_size(std::string_view label) {
  return on_window<PhysicalSize>("inner_size", label, "", [](FakeWindow& w) { return w.inner; });
}

Result<Position> ShellFake::outer_position(std::string_view label) {
  return on_window<Position>("outer_position", label, "", [](FakeWindow& w) { return w.position; });
}

Result<double> ShellFake::scale_factor(std::string_view label) {
  return on_window<double>("scale_factor", label, "", [](FakeWindow& w) { return w.scale; });
}

// Gives the monitor stored in the window's record. It is not worked out from the position, so
// moving the window leaves it unchanged.
Result<std::optional<Monitor>> ShellFake::current_monitor(std::string_view label) {
  return on_window<std::optional<Monitor>>("current_monitor", label, "", [](FakeWindow& w) { return w.monitor; });
}

Status ShellFake::set_size(std::string_view label, LogicalSize inner) {
  return on_window<Unit>("set_size", label, num(inner.width) + "x" + num(inner.height), [&](FakeWindow& w) {
    w.inner = PhysicalSize{pixels(inner.width * w.scale), pixels(inner.height * w.scale)};
    w.outer = w.inner;
    return Unit{};
  });
}

// Already in pixels, so the scale plays no part.
Status ShellFake::set_physical_size(std::string_view label, PhysicalSize inner) {
  return on_window<Unit>("set_physical_size", label,
                         std::to_string(inner.width) + "x" + std::to_string(inner.height), [&](FakeWindow& w) {
                           w.inner = inner;
                           w.outer = inner;
                           return Unit{};
                         });
}

Status ShellFake::set_position(std::string_view label, Position outer) {
  return on_window<Unit>("set_position", label, std::to_string(outer.x) + " " + std::to_string(outer.y),
                         [&](FakeWindow& w) {
                           w.position = outer;
                           return Unit{};
                         });
}

// Only makes the window visible; it neither focuses nor restores a minimized one.
Status ShellFake::show(std::string_view label) {
  return on_window<Unit>("show", label, "", [](FakeWindow& w) {
    w.visible = true;
    return Unit{};
  });
}

Status ShellFake::hide(std::string_view label) {
  return on_window<Unit>("hide", label, "", [](FakeWindow& w) {
    w.visible = false;
    w.focused = false;
    return Unit{};
  });
}

// Does not take the focus from other windows, so several can be focused at once, and sends no
// focus event; a test delivers that itself with `deliver`.
Status ShellFake::set_focus(std::string_view label) {
  return on_window<Unit>("set_focus", label, "", [](FakeWindow& w) {
    w.focused = true;
    return Unit{};
  });
}

Status ShellFake::unminimize(std::string_view label) {
  return on_window<Unit>("unminimize", label, "", [](FakeWindow& w) {
    w.minimized = false;
    return Unit{};
  });
}

Status ShellFake::set_always_on_top(std::string_view label, bool on) {
  return on_window<Unit>("set_always_on_top", label, flag(on), [&](FakeWindow& w) {
    w.always_on_top = on;
    return Unit{};
  });
}

Status ShellFake::set_visible_on_all_workspaces(std::string_view label, bool on) {
  return on_window<Unit>("set_visible_on_all_workspaces", label, flag(on), [&](FakeWindow& w) {
    w.all_workspaces = on;
    return Unit{};
  });
}

// Nothing is stored, so the radius can be checked only in the call list. An unknown window still
// fails.
Status ShellFake::round_corners(std::string_view label, double radius) {
  return on_window<Unit>("round_corners", label, num(radius), [](FakeWindow&) { return Unit{}; });
}

Result<std::string> ShellFake::current_url(std::string_view label) {
  return on_window<std::string>("current_url", label, "", [](FakeWindow& w) { return w.url; });
}

// The URL is copied into the log's arguments before the lambda moves it into the window. No page
// is loaded and no event follows.
Status ShellFake::navigate(std::string_view label, std::string url) {
  return on_window<Unit>("navigate", label, url, [&](FakeWindow& w) {
    w.url = std::move(url);
    return Unit{};
  });
}

// The script is not run; its full text goes into the call list, where tests look for it.
Status ShellFake::eval(std::string_view label, std::string script) {
  return on_window<Unit>("eval", label, script, [](FakeWindow&) { return Unit{}; });
}

Status ShellFake::reload(std::string_view label) {
  return on_window<Unit>("reload", label, "", [](FakeWindow&) { return Unit{}; });
}

// Stores the factor as given, with no limits, and leaves the window's sizes alone.
Status ShellFake::set_zoom(std::string_view label, double factor) {
  return on_window<Unit>("set_zoom", label, num(factor), [&](FakeWindow& w) {
    w.zoom = factor;
    return Unit{};
  });
}

}  // namespace morva::testing
