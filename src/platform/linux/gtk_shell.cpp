#include "platform/linux/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "embed/page_bridge.h"
#include "json/json.h"
#include "platform/accelerator.h"
#include "platform/linux/icon_theme.h"
#include "platform/linux/menu_model.h"
#include "platform/linux/status_item.h"
#include "platform/linux/stop_signals.h"
#include "platform/linux/x11_expose.h"
#include "platform/linux/x11_focus.h"
#include "platform/revival.h"

namespace morva::platform::desktop {
namespace {

constexpr const char* kCallMessage = "morva-call";
constexpr const char* kEventMessage = "morva-event";
// How often a web process looks at its own memory use.
constexpr double kMemoryPollSeconds = 300;

std::string no_window(std::string_view label) { return "no window labelled \"" + std::string(label) + "\""; }

// Physical pixels from GTK's logical ones, rounded to whole pixels.
int32_t to_physical(double v, double scale) { return static_cast<int32_t>(std::lround(v * scale)); }
uint32_t to_physical_u(double v, double scale) {
  const long r = std::lround(v * scale);
  return r < 0 ? 0u : static_cast<uint32_t>(r);
}

Area area_of(const GdkRectangle& r, double scale) {
  return {to_physical(r.x, scale), to_physical(r.y, scale), to_physical_u(r.width, scale),
          to_physical_u(r.height, scale)};
}

Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle frame, work;
  gdk_monitor_get_geometry(m, &frame);
  gdk_monitor_get_workarea(m, &work);
  const double scale = std::max(1, gdk_monitor_get_scale_factor(m));
  return {area_of(frame, scale), area_of(work, scale), scale};
}

// Whether bubblewrap can make the namespaces the web-process sandbox runs
// in; where it cannot (no bwrap, user namespaces turned off), turning the
// sandbox on would leave every page blank.
bool sandbox_usable() {
  // Mounting a /proc of its own is what fails in most containers.
  const char* argv[] = {"bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/",    "/",
                        "--proc", "/proc",        "--dev",             "/dev",      "true", nullptr};
  int status = -1;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                    GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                    nullptr, nullptr, nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

bool holds(const Area& a, double x, double y) {
  return x >= a.x && y >= a.y && x < static_cast<double>(a.x) + a.width && y < static_cast<double>(a.y) + a.height;
}

}  // namespace

namespace {

// What any thread may read about a window without waiting for the main one.
struct WindowState {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  Position outer_position;
  PhysicalSize outer_size;
  PhysicalSize inner_size;
  double scale = 1;
  std::optional<Monitor> monitor;
  std::string url;
};

class GtkShell;

struct Win {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  WebKitWebView* view = nullptr;
  // Shows the service's pages rather than the program's own.
  bool remote = false;
  WebHandlers handlers;
  WindowEventHandler on_event;
  std::set<std::string> listening;
  // Asked for a clear background (and rounded corners of this radius), which
  // it has only while the screen is composited.
  bool clear = false;
  double radius = 0;
  std::optional<Position> last_position;
  std::optional<PhysicalSize> last_size;
  double last_scale = 1;
  // Whether the X server has the keyboard focus in the window, and what the
  // program was last told.
  bool focused = false;
  bool focus_told = false;
  // A window made for a page's request shows once the engine has its
  // features (ready-to-show): how, or not at all.
  enum class Reveal { None, Show, Present } when_ready = Reveal::None;
  // After its page's web process ended: how often it loaded again by
  // itself, and whether it loads again at its next show.
  Revival revival;
  bool load_at_show = false;
  // The page the program last asked the window to load (a pop-out's, the
  // one its opener asked for): what loads again where no page was shown.
  std::string asked_url;
  // Its web process ended and no page has committed since. The engine's new
  // process holds an empty page for it (it is started for every view that
  // shared the old one once any of them loads), so a reload loads nothing.
  bool emptied = false;
  // The page shown answered a form's POST: loading it again sends the form
  // again, which only the user may ask for. What the main frame's load
  // under way sends is known at its response; a page restored from the
  // engine's cache has none, and takes its history item's mark.
  bool page_posted = false;
  std::optional<bool> load_posts;
};

// A reply that the program may give once, from any thread; one never given
// is answered with an error when the last copy goes, so no page waits for ever.
class PendingReply {
 public:
  explicit PendingReply(WebKitUserMessage* message) : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  ~PendingReply() {
    if (message_) send(false, "The command gave no answer.");
  }
  void send(bool ok, std::string text) {
    WebKitUserMessage* message = message_.exchange(nullptr);
    if (!message) return;
    struct Job {
      WebKitUserMessage* message;
      bool ok;
      std::string text;
    };
    auto* job = new Job{message, ok, std::move(text)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          webkit_user_message_send_reply(j->message,
                                         webkit_user_message_new(j->ok ? "ok" : "error", g_variant_new_string(j->text.c_str())));
          return G_SOURCE_REMOVE;
        },
        job,
        [](gpointer data) {
          auto* j = static_cast<Job*>(data);
          g_object_unref(j->message);
          delete j;
        });
  }

 private:
  std::atomic<WebKitUserMessage*> message_;
};

class GtkShell final : public Shell {
 public:
  GtkShell(std::shared_ptr<acl::AccessControl> access, Picture icon, ShellOptions options)
      : access_(std::move(access)), icon_(std::move(icon)), options_(std::move(options)) {}

  // The windows go with the shell: their signals point at it.
  ~GtkShell() override {
    if (!started_.load()) return;
    focus_watch_.reset();
    expose_watch_.reset();
    if (about_) gtk_widget_destroy(about_);
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [label, w] : windows) {
      disconnect(*w);
      gtk_widget_destroy(w->window);
    }
    {
      std::lock_guard g(trays_m_);
      trays_.clear();
    }
    if (GdkDisplay* display = gdk_display_get_default()) {
      g_signal_handlers_disconnect_by_data(display, this);
      g_signal_handlers_disconnect_by_data(gdk_display_get_default_screen(display), this);
    }
    if (web_context_) {
      g_signal_handlers_disconnect_by_data(web_context_, this);
      g_object_unref(web_context_);
    }
    if (release_timer_) g_source_remove(release_timer_);
    if (content_) g_object_unref(content_);
    if (window_icon_) g_object_unref(window_icon_);
    if (GMainLoop* loop = loop_.load()) g_main_loop_unref(loop);
  }

  // ---- Application ----------------------------------------------------------

  int run_loop(std::function<Status()> setup, std::function<void(RunEvent)> on_run_event) override {
    on_run_event_ = std::move(on_run_event);
    main_thread_ = std::this_thread::get_id();
    // A session logout, systemctl or kill ends the program as its Quit does,
    // so that what waits to be saved is written on the way out. A signal
    // that comes before the loop runs waits for it.
    struct StopSignals {
      std::vector<guint> ids;
      ~StopSignals() {
        for (guint id : ids) g_source_remove(id);
        // The program is ending: a stop now must not cut its last saves short.
        note_stop_signals();
      }
    } stop_signals;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      stop_signals.ids.push_back(g_unix_signal_add(
          signal,
          [](gpointer self) -> gboolean {
            static_cast<GtkShell*>(self)->exit(0);
            return G_SOURCE_CONTINUE;
          },
          this));
    }
    // One that came before the loop took them over ends start-up here.
    if (stop_noted()) return 0;
    // The program is built for X11 (key grabs, window placement): GDK_BACKEND
    // would override the allowed backends, so it goes before GTK starts, and
    // before the probe's thread does.
    g_unsetenv("GDK_BACKEND");
    // The probe runs while GTK starts, off the way to the status-bar item.
    auto sandbox = std::async(std::launch::async, sandbox_usable);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "Morva Timer couldn't open the display: no X11 display could be opened\n");
      return 1;
    }
    started_.store(true);
    focus_watch_ = std::make_unique<X11FocusWatch>([this](GdkWindow* toplevel, bool focused) {
      focus_moved(toplevel, focused);
    });
    expose_watch_ = std::make_unique<X11ExposeWatch>([this](GdkWindow* toplevel) { uncovered(toplevel); });
    start_engine(sandbox.get());
    watch_monitors();
    watch_compositor();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    loop_.store(loop);
    (void)post([this, setup = std::move(setup)] {
      if (Status s = setup(); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        exit(1);
      }
    });
    // With no status-bar host the item is never taken.
    release_timer_ = g_timeout_add(options_.hidden_page_wait_ms, +[](gpointer self) -> gboolean {
      auto* shell = static_cast<GtkShell*>(self);
      shell->release_timer_ = 0;
      shell->release_loads();
      return G_SOURCE_REMOVE;
    }, this);
    if (!quit_requested_.load()) g_main_loop_run(loop);
    return exit_status_.load();
  }

  Status emit(std::string_view event, std::string payload_json) override {
    std::string name(event);
    return post([this, name, payload = std::move(payload_json)] {
      for (auto& [label, w] : windows_) {
        if (!w->listening.count(name)) continue;
        webkit_web_view_send_message_to_page(
            w->view, webkit_user_message_new(kEventMessage, g_variant_new("(ss)", name.c_str(), payload.c_str())),
            nullptr, nullptr, nullptr);
      }
    });
  }

  // Linux has no dock to leave: the windows' taskbar hints carry it.
  Status set_activation_policy(ActivationPolicy) override { return ok(); }

  Status hide_application() override {
    return post([this] {
      for (auto& [label, w] : windows_) gtk_widget_hide(w->window);
    });
  }

  void exit(int status) override {
    exit_status_.store(status);
    quit_requested_.store(true);
    if (GMainLoop* loop = loop_.load()) g_main_loop_quit(loop);
  }

  Status post(std::function<void()> job) override { return post_job(std::move(job)); }

  // A job of G_PRIORITY_HIGH runs before GDK hands on its next event.
  static Status post_job(std::function<void()> job, int priority = G_PRIORITY_DEFAULT) {
    g_idle_add_full(priority, run_job, new std::function<void()>(std::move(job)), free_job);
    return ok();
  }

  // Runs the function on the main thread after that many milliseconds.
  static void post_after(unsigned ms, std::function<void()> job) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_job, new std::function<void()>(std::move(job)), free_job);
  }

  static gboolean run_job(gpointer job) {
    (*static_cast<std::function<void()>*>(job))();
    return G_SOURCE_REMOVE;
  }
  static void free_job(gpointer job) { delete static_cast<std::function<void()>*>(job); }

  // Not created here: each save of the settings creates it, and says so
  // when it cannot.
  std::optional<std::filesystem::path> config_dir() override {
    const char* base = g_get_user_config_dir();
    if (!base || !*base) return std::nullopt;
    return std::filesystem::path(base) / context::kPackageName;
  }

  Result<std::filesystem::path> resource_path(std::string_view name) override {
    const std::filesystem::path rel(name);
    if (name.empty() || rel.is_absolute() || std::any_of(rel.begin(), rel.end(), [](const auto& p) { return p == ".."; })) {
      return fail("\"" + std::string(name) + "\" is not a resource name");
    }
    for (const auto& dir : options_.resource_dirs) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(dir / rel, ec)) return dir / rel;
    }
    return fail("the resource \"" + std::string(name) + "\" is missing");
  }

  Result<std::string> web_engine_version() override {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  }

  Status add_capability(const acl::Capability& capability) override { return access_->add(capability); }

  void on_command(CommandHandler handler) override {
    std::lock_guard g(handlers_m_);
    command_handler_ = std::move(handler);
  }

  void on_menu_event(std::function<void(const std::string&)> handler) override {
    std::lock_guard g(handlers_m_);
    menu_handler_ = std::move(handler);
  }

  Status set_app_menu(MenuRef menu) override {
    MenuNodeRef root = std::dynamic_pointer_cast<MenuNode>(menu);
    if (!root) return fail("the application menu was not made by this shell");
    return post([this, root] {
      app_menu_ = root;
      if (auto it = windows_.find("main"); it != windows_.end()) attach_menubar(*it->second);
    });
  }

  // ---- Menus ----------------------------------------------------------------

  Result<MenuItemRef> menu_item(const MenuItemSpec& spec) override {
    auto n = std::make_shared<MenuNode>();
    n->kind = MenuNode::Kind::Item;
    n->item_id = spec.id;
    n->label = spec.text;
    n->accelerator = spec.accelerator;
    n->enabled.store(spec.enabled);
    return MenuItemRef(n);
  }

  Result<MenuEntryRef> separator() override {
    auto n = std::make_shared<MenuNode>();
    n->kind = MenuNode::Kind::Separator;
    return MenuEntryRef(n);
  }

  Result<MenuEntryRef> predefined(Predefined kind, std::optional<std::string> title) override {
    static const std::map<Predefined, std::pair<const char*, const char*>> names = {
        {Predefined::About, {"__about", "About Morva Timer"}}, {Predefined::Hide, {"__hide", "Hide Morva Timer"}},
        {Predefined::Quit, {"__quit", "Quit Morva Timer"}},   {Predefined::Undo, {"__undo", "Undo"}},
        {Predefined::Redo, {"__redo", "Redo"}},               {Predefined::Cut, {"__cut", "Cut"}},
        {Predefined::Copy, {"__copy", "Copy"}},               {Predefined::Paste, {"__paste", "Paste"}},
        {Predefined::SelectAll, {"__select_all", "Select All"}}, {Predefined::Minimize, {"__minimize", "Minimize"}}};
    static const std::map<Predefined, const char*> keys = {
        {Predefined::Hide, "CmdOrCtrl+H"}, {Predefined::Quit, "CmdOrCtrl+Q"}, {Predefined::Undo, "CmdOrCtrl+Z"},
        {Predefined::Redo, "CmdOrCtrl+Shift+Z"}, {Predefined::Cut, "CmdOrCtrl+X"}, {Predefined::Copy, "CmdOrCtrl+C"},
        {Predefined::Paste, "CmdOrCtrl+V"}, {Predefined::SelectAll, "CmdOrCtrl+A"}, {Predefined::Minimize, "CmdOrCtrl+M"}};
    auto n = std::make_shared<MenuNode>();
    n->kind = MenuNode::Kind::Predefined;
    n->predefined = kind;
    n->item_id = names.at(kind).first;
    n->label = title ? *title : names.at(kind).second;
    if (auto it = keys.find(kind); it != keys.end()) n->accelerator = it->second;
    return MenuEntryRef(n);
  }

  Result<MenuRef> submenu(std::string title, std::vector<MenuEntryRef> entries) override {
    auto n = std::make_shared<MenuNode>();
    n->kind = MenuNode::Kind::Submenu;
    n->label = std::move(title);
    if (Status s = adopt(*n, entries); !s) return fail(s.error());
    return MenuRef(n);
  }

  Result<MenuRef> menu(std::vector<MenuEntryRef> entries) override {
    auto n = std::make_shared<MenuNode>();
    n->kind = MenuNode::Kind::Root;
    if (Status s = adopt(*n, entries); !s) return fail(s.error());
    return MenuRef(n);
  }

  // ---- Status-bar item --------------------------------------------------------

  Status build_tray(TraySpec spec) override {
    if (!is_main()) return fail("the status-bar item is built on the main thread");
    if (trays_.count(spec.id)) return fail("a status-bar item \"" + spec.id + "\" exists already");
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      std::string text = error ? error->message : "no session bus";
      if (error) g_error_free(error);
      return fail(text);
    }
    // A name that hosts would not find would only keep them from the
    // pictures (a program run from its build tree).
    if (!has_themed_icon(spec.icon_name)) spec.icon_name.clear();
    std::string id = spec.id;
    // The item's place as its events report it, for tray_rect on any thread
    // (the item itself is the main thread's).
    spec.on_event = [this, id, inner = std::move(spec.on_event)](const TrayEvent& e) {
      {
        std::lock_guard g(trays_m_);
        tray_rects_[id] = e.rect;
      }
      if (inner) inner(e);
    };
    auto item = StatusItem::create(bus, std::move(spec));
    g_object_unref(bus);
    if (!item) return fail(item.error());
    (*item)->on_registered([this] { release_loads(); });
    std::lock_guard g(trays_m_);
    trays_[id] = std::move(*item);
    return ok();
  }

  bool has_tray(std::string_view id) override {
    std::lock_guard g(trays_m_);
    return trays_.count(std::string(id)) > 0;
  }

  Status set_tray_tooltip(std::string_view id, std::string tooltip) override {
    return with_tray(id, [tooltip = std::move(tooltip)](StatusItem& item) { return item.set_tooltip(tooltip); });
  }

  Status set_tray_picture(std::string_view id, std::vector<Picture> sizes, bool is_template) override {
    return with_tray(id, [sizes = std::move(sizes), is_template](StatusItem& item) {
      return item.set_picture(sizes, is_template);
    });
  }

  Status set_tray_label(std::string_view id, std::string label, std::string guide) override {
    return with_tray(id, [label = std::move(label), guide = std::move(guide)](StatusItem& item) {
      return item.set_label(label, guide);
    });
  }

  Result<std::optional<Rect>> tray_rect(std::string_view id) override {
    std::lock_guard g(trays_m_);
    const std::string key(id);
    if (!trays_.count(key)) return fail("no status-bar item \"" + key + "\"");
    auto it = tray_rects_.find(key);
    return it == tray_rects_.end() ? std::optional<Rect>() : it->second;
  }

  // ---- Monitors ---------------------------------------------------------------

  Result<std::vector<Monitor>> monitors() override {
    if (is_main()) refresh_monitors();
    std::lock_guard g(state_m_);
    return monitors_;
  }

  Result<std::optional<Monitor>> primary_monitor() override {
    if (is_main()) refresh_monitors();
    std::lock_guard g(state_m_);
    return primary_;
  }

  Result<std::optional<Monitor>> monitor_at(double x, double y) override {
    if (is_main()) refresh_monitors();
    std::lock_guard g(state_m_);
    for (const Monitor& m : monitors_) {
      if (holds(m.frame, x, y)) return std::optional<Monitor>(m);
    }
    return std::optional<Monitor>();
  }

  // ---- Windows ----------------------------------------------------------------

  // A web view of the service's pages that is still open, if any.
  WebKitWebView* remote_view() const {
    for (const auto& [label, w] : windows_) {
      if (w->remote && w->view) return w->view;
    }
    return nullptr;
  }

  Status build_window(WindowSpec spec) override {
    if (!is_main()) return fail("windows are built on the main thread");
    if (windows_.count(spec.label)) return fail("a window labelled \"" + spec.label + "\" exists already");
    if (spec.label.empty()) return fail("a window needs a label");
    auto w = std::make_unique<Win>();
    w->shell = this;
    w->label = spec.label;
    w->handlers = std::move(spec.handlers);

    WebKitWebView* view = nullptr;
    if (spec.engine_setup) {
      view = static_cast<WebKitWebView*>(spec.engine_setup.get());
      if (!WEBKIT_IS_WEB_VIEW(view)) return fail("the new window's engine setup is not a web view");
    } else if (WebKitWebView* sibling = spec.app_page ? nullptr : remote_view()) {
      // The service's windows (main window, quick bar) share one web
      // process, which saves one process's worth of memory; the program's
      // own pages, which may call the local commands, never share theirs.
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", sibling, "user-content-manager",
                                          content_, nullptr));
    } else {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                          content_, nullptr));
    }
    w->view = view;
    w->remote = !spec.app_page;
    // A web view asks for no room of its own; without this a window of it
    // is never lower than GTK's 200 pixels for an empty window, whatever
    // size the program sets.
    gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
    // Each view gets settings of its own: the user agent is per view.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    if (spec.user_agent) webkit_settings_set_user_agent(settings, spec.user_agent->c_str());
    // The program's own pages need no GPU; without it the web process is
    // about a third smaller.
    if (spec.app_page) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_set_settings(view, settings);
    g_object_unref(settings);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = window;
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    if (spec.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(window));
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focused);
    if (!spec.decorations && !spec.shadow) gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
    if (window_icon_) gtk_window_set_icon(GTK_WINDOW(window), window_icon_);
    if (spec.transparent) make_transparent(*w);
    if (spec.inner_size) {
      gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(spec.inner_size->width)),
                                  static_cast<int>(std::lround(spec.inner_size->height)));
    }
    if (spec.min_inner_size) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(std::lround(spec.min_inner_size->width));
      hints.min_height = static_cast<int>(std::lround(spec.min_inner_size->height));
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (spec.position) {
      gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(spec.position->x)),
                      static_cast<int>(std::lround(spec.position->y)));
    }
    w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), w->box);
    gtk_box_pack_end(GTK_BOX(w->box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_widget_show_all(w->box);

    connect(*w);
    Win& ref = *w;
    windows_[spec.label] = std::move(w);
    {
      std::lock_guard g(state_m_);
      states_[spec.label] = WindowState{};
    }
    if (spec.label == "main" && app_menu_) attach_menubar(ref);

    ref.asked_url = spec.app_page ? app_url(spec.url) : spec.url;
    if (!spec.engine_setup && !ref.asked_url.empty()) {
      if (holding_loads_ && !spec.visible) {
        held_loads_.push_back(spec.label);
      } else {
        webkit_web_view_load_uri(view, ref.asked_url.c_str());
      }
    }
    if (spec.visible && spec.engine_setup) {
      ref.when_ready = spec.focused ? Win::Reveal::Present : Win::Reveal::Show;
    } else if (spec.visible) {
      reveal(ref, spec.focused);
    }
    refresh(ref);
    return ok();
  }

  static void reveal(Win& w, bool focused) {
    if (focused) {
      gtk_window_present(GTK_WINDOW(w.window));
    } else {
      gtk_widget_show(w.window);
    }
  }

  bool has_window(std::string_view label) override {
    std::lock_guard g(state_m_);
    return states_.count(std::string(label)) > 0;
  }

  Status on_window_event(std::string_view label, WindowEventHandler handler) override {
    return on_main(label, [handler = std::move(handler)](Win& w) {
      w.on_event = handler;
      return ok();
    });
  }

  Result<bool> is_visible(std::string_view label) override { return read(label, &WindowState::visible); }
  Result<bool> is_focused(std::string_view label) override { return read(label, &WindowState::focused); }
  Result<bool> is_minimized(std::string_view label) override { return read(label, &WindowState::minimized); }
  Result<PhysicalSize> outer_size(std::string_view label) override { return read(label, &WindowState::outer_size); }
  Result<PhysicalSize> inner_size(std::string_view label) override { return read(label, &WindowState::inner_size); }
  Result<Position> outer_position(std::string_view label) override { return read(label, &WindowState::outer_position); }
  Result<double> scale_factor(std::string_view label) override { return read(label, &WindowState::scale); }
  Result<std::optional<Monitor>> current_monitor(std::string_view label) override { return read(label, &WindowState::monitor); }

  Status set_size(std::string_view label, LogicalSize inner) override {
    if (!(inner.width > 0) || !(inner.height > 0) || !std::isfinite(inner.width) || !std::isfinite(inner.height)) {
      return fail("a window size must be positive");
    }
    return on_main(label, [this, inner](Win& w) {
      gtk_window_resize(GTK_WINDOW(w.window), static_cast<int>(std::lround(inner.width)),
                        static_cast<int>(std::lround(inner.height)));
      refresh(w);
      return ok();
    });
  }

  Status set_physical_size(std::string_view label, PhysicalSize inner) override {
    if (inner.width == 0 || inner.height == 0) return fail("a window size must be positive");
    return on_main(label, [this, inner](Win& w) {
      gtk_window_resize(GTK_WINDOW(w.window), logical(w, inner.width), logical(w, inner.height));
      refresh(w);
      return ok();
    });
  }

  Status set_position(std::string_view label, Position outer) override {
    return on_main(label, [this, outer](Win& w) {
      gtk_window_move(GTK_WINDOW(w.window), logical(w, outer.x), logical(w, outer.y));
      refresh(w);
      return ok();
    });
  }

  Status show(std::string_view label) override { return act(label, gtk_widget_show); }
  Status hide(std::string_view label) override { return act(label, gtk_widget_hide); }
  // A shown window that has the focus already is left as it is: asked
  // again, a window manager (openbox) may take the focus away for a moment,
  // and a window that hides when it loses the focus would go.
  Status set_focus(std::string_view label) override {
    return on_main(label, [this](Win& w) {
      // The server is asked: a focus-out may not have been heard yet.
      if (!(gtk_widget_get_visible(w.window) && x11_has_focus(gtk_widget_get_window(w.window)))) {
        gtk_window_present(GTK_WINDOW(w.window));
      }
      refresh(w);
      return ok();
    });
  }
  Status unminimize(std::string_view label) override {
    return act(label, [](GtkWidget* w) { gtk_window_deiconify(GTK_WINDOW(w)); });
  }

  Status set_always_on_top(std::string_view label, bool on) override {
    return on_main(label, [on](Win& w) {
      gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
      return ok();
    });
  }

  Status set_visible_on_all_workspaces(std::string_view label, bool on) override {
    return on_main(label, [on](Win& w) {
      if (on) {
        gtk_window_stick(GTK_WINDOW(w.window));
      } else {
        gtk_window_unstick(GTK_WINDOW(w.window));
      }
      return ok();
    });
  }

  Status round_corners(std::string_view label, double radius) override {
    if (!std::isfinite(radius) || radius < 0) return fail("a corner radius must be a finite length");
    return on_main(label, [radius](Win& w) {
      w.radius = radius;
      make_transparent(w);
      return ok();
    });
  }

  // ---- Web views ----------------------------------------------------------------

  Result<std::string> current_url(std::string_view label) override { return read(label, &WindowState::url); }

  Status navigate(std::string_view label, std::string url) override {
    return on_main(label, [this, url = std::move(url)](Win& w) {
      release_loads();
      w.load_at_show = false;
      w.asked_url = url.find("://") == std::string::npos ? app_url(url) : url;
      webkit_web_view_load_uri(w.view, w.asked_url.c_str());
      return ok();
    });
  }

  Status eval(std::string_view label, std::string script) override {
    return on_main(label, [this, script = std::move(script)](Win& w) {
      release_loads();
      webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      return ok();
    });
  }

  Status reload(std::string_view label) override {
    return on_main(label, [this](Win& w) {
      release_loads();
      w.load_at_show = false;
      load_again(w);
      return ok();
    });
  }

  Status set_zoom(std::string_view label, double factor) override {
    if (!std::isfinite(factor) || factor <= 0) return fail("a zoom factor must be positive");
    return on_main(label, [factor](Win& w) {
      webkit_web_view_set_zoom_level(w.view, factor);
      return ok();
    });
  }

 private:
  bool is_main() const { return started_.load() && std::this_thread::get_id() == main_thread_; }

  Win* find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  // Runs `fn` on the window now when on the main thread, else carries it
  // there without waiting.
  Status on_main(std::string_view label, std::function<Status(Win&)> fn) {
    std::string l(label);
    if (is_main()) {
      Win* w = find(l);
      return w ? fn(*w) : fail(no_window(l));
    }
    if (!has_window(l)) return fail(no_window(l));
    return post([this, l, fn = std::move(fn)] {
      if (Win* w = find(l)) (void)fn(*w);
    });
  }

  // GTK's logical pixels from physical ones, at the window's scale.
  static int logical(const Win& w, double physical) {
    return static_cast<int>(std::lround(physical / std::max(1, gtk_widget_get_scale_factor(w.window))));
  }

  // A change of the window whose result the state cache then reflects.
  Status act(std::string_view label, void (*fn)(GtkWidget*)) {
    return on_main(label, [this, fn](Win& w) {
      fn(w.window);
      refresh(w);
      return ok();
    });
  }

  template <typename T>
  Result<T> read(std::string_view label, T WindowState::*field) {
    std::string l(label);
    if (is_main()) {
      if (Win* w = find(l)) refresh(*w);
    }
    std::lock_guard g(state_m_);
    auto it = states_.find(l);
    if (it == states_.end()) return fail(no_window(l));
    return it->second.*field;
  }

  Status with_tray(std::string_view id, std::function<Status(StatusItem&)> fn) {
    std::string key(id);
    if (is_main()) {
      std::lock_guard g(trays_m_);
      auto it = trays_.find(key);
      return it == trays_.end() ? fail("no status-bar item \"" + key + "\"") : fn(*it->second);
    }
    if (!has_tray(key)) return fail("no status-bar item \"" + key + "\"");
    return post([this, key, fn = std::move(fn)] {
      std::lock_guard g(trays_m_);
      if (auto it = trays_.find(key); it != trays_.end()) (void)fn(*it->second);
    });
  }

  static Status adopt(MenuNode& parent, const std::vector<MenuEntryRef>& entries) {
    for (const MenuEntryRef& e : entries) {
      MenuNodeRef n = node_of(e);
      if (!n) return fail("a menu entry was not made by this shell");
      parent.children.push_back(std::move(n));
    }
    return ok();
  }

  static std::string app_url(std::string_view path) {
    std::string p(path);
    if (!p.empty() && p.front() == '/') p.erase(0, 1);
    return std::string(context::kAppOrigin) + "/" + p;
  }

  // ---- The engine -------------------------------------------------------------

  void start_engine(bool sandboxed) {
    WebKitWebsiteDataManager* data = nullptr;
    if (options_.data_dir && options_.cache_dir) {
      data = webkit_website_data_manager_new("base-data-directory", options_.data_dir->c_str(),
                                             "base-cache-directory", options_.cache_dir->c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    // Each web process measures its own memory by reading all of
    // /proc/self/smaps, some milliseconds of work; twice a minute (the
    // engine's default) is most of what a hidden popover costs all day.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
    web_context_ = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    if (options_.data_dir) {
      const std::string cookies = (*options_.data_dir / "cookies.sqlite").string();
      webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                   cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    g_object_unref(data);
    webkit_web_context_set_web_extensions_directory(web_context_, options_.extension_dir.c_str());
    // The web processes run the service's remote pages: confine them where
    // the system allows it.
    if (sandboxed) {
      webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
    } else {
      std::fprintf(stderr, "Morva Timer runs its web pages without a sandbox: bubblewrap can't run here\n");
    }
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(context::kAppScheme);
    webkit_web_context_register_uri_scheme(
        web_context_, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkShell*>(self)->serve(request); }, this,
        nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(web_context_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
                       static_cast<GtkShell*>(self)->download_started(d);
                     }),
                     this);

    content_ = webkit_user_content_manager_new();
    const auto bridge = embed::page_bridge();
    const std::string source(reinterpret_cast<const char*>(bridge.data()), bridge.size());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    if (!icon_.rgba.empty() && icon_.rgba.size() == size_t{icon_.width} * icon_.height * 4) {
      GBytes* bytes = g_bytes_new(icon_.rgba.data(), icon_.rgba.size());
      window_icon_ = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon_.width),
                                               static_cast<int>(icon_.height), static_cast<int>(icon_.width * 4));
      g_bytes_unref(bytes);
    }
  }

  // Answers a request of the app origin from the asset table, with the
  // entry's media type and the page's policy as real headers.
  void serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    assets::Response r = assets::serve_uri(*options_.pages, uri ? uri : "", context::kAppOrigin, options_.policy);
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers) {
      if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  void download_started(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    for (auto& [label, w] : windows_) {
      if (w->view != view) continue;
      if (w->handlers.download && !w->handlers.download()) webkit_download_cancel(download);
      return;
    }
  }

  // ---- Windows: signals -------------------------------------------------------

  // The visual with alpha is taken whether or not the screen is composited
  // now, since a window cannot change it once shown.
  static void make_transparent(Win& w) {
    GdkScreen* screen = gtk_widget_get_screen(w.window);
    if (!gtk_widget_get_realized(w.window)) {
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w.window, rgba);
    }
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
    w.clear = true;
    follow_compositor(w);
  }

  // Clear only while a compositor blends the window with what lies under
  // it: without one, clear pixels show black, so the window paints the
  // theme's window colour, with square corners, and so does its web view
  // wherever the page leaves it clear.
  static void follow_compositor(Win& w) {
    if (!w.clear) return;
    gtk_widget_set_app_paintable(w.window, gdk_screen_is_composited(gtk_widget_get_screen(w.window)));
    gtk_widget_queue_draw(w.window);
  }

  // After the page: the colour goes under what the page drew, whichever way
  // the engine put it there. The web view's own background stays clear, as
  // the engine takes a change of it only partly once a page has loaded.
  static gboolean on_view_drawn(GtkWidget*, cairo_t* cr, Win* w) {
    if (!w->clear || gtk_widget_get_app_paintable(w->window)) return FALSE;
    const GdkRGBA colour = window_colour(w->window);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
    gdk_cairo_set_source_rgba(cr, &colour);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
  }

  // The theme's opaque background of a window; white when it gives none.
  static GdkRGBA window_colour(GtkWidget* window) {
    GdkRGBA* themed = nullptr;
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &themed,
                          nullptr);
    GdkRGBA colour{1, 1, 1, 1};
    if (themed && themed->alpha >= 1) colour = *themed;
    if (themed) gdk_rgba_free(themed);
    return colour;
  }

  void watch_compositor() {
    g_signal_connect(gdk_display_get_default_screen(gdk_display_get_default()), "composited-changed",
                     G_CALLBACK(+[](GdkScreen*, gpointer self) {
                       for (auto& [label, w] : static_cast<GtkShell*>(self)->windows_) follow_compositor(*w);
                     }),
                     this);
  }

  void connect(Win& w) {
    g_signal_connect(w.window, "draw", G_CALLBACK(on_draw), &w);
    g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
    g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
    g_signal_connect(w.window, "show", G_CALLBACK(on_shown), &w);
    g_signal_connect(w.window, "hide", G_CALLBACK(on_shown), &w);
    g_signal_connect(w.window, "notify::scale-factor", G_CALLBACK(on_scale), &w);
    g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);
    g_signal_connect_after(w.view, "draw", G_CALLBACK(on_view_drawn), &w);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
    g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
    g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
    g_signal_connect(w.view, "ready-to-show", G_CALLBACK(on_ready_to_show), &w);
    g_signal_connect(w.view, "notify::uri", G_CALLBACK(on_uri), &w);
    g_signal_connect(w.view, "user-message-received", G_CALLBACK(on_user_message), &w);
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_process_ended), &w);
    g_signal_connect(webkit_web_view_get_back_forward_list(w.view), "changed", G_CALLBACK(on_history_changed), &w);
  }

  static void disconnect(Win& w) {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(w.view), &w);
    g_signal_handlers_disconnect_by_data(w.view, &w);
    g_signal_handlers_disconnect_by_data(w.window, &w);
  }

  // Rounded corners while the window is clear: its children are drawn
  // inside the clip.
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, Win* w) {
    if (w->radius <= 0 || !gtk_widget_get_app_paintable(widget)) return FALSE;
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    const double r = std::min({w->radius, width / 2, height / 2});
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, width - r, height - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, height - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_clip(cr);
    return FALSE;
  }

  EventAnswer send_event(Win& w, const WindowEvent& e) {
    if (!w.on_event) return EventAnswer::Proceed;
    WindowEventHandler handler = w.on_event;  // the handler may replace itself
    return handler(e);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, Win* w) {
    w->shell->refresh(*w);
    Position p;
    PhysicalSize s;
    {
      std::lock_guard g(w->shell->state_m_);
      const WindowState& st = w->shell->states_[w->label];
      p = st.outer_position;
      s = st.inner_size;
    }
    if (w->last_position != p) {
      w->last_position = p;
      w->shell->send_event(*w, Moved{p});
    }
    if (w->last_size != s) {
      w->last_size = s;
      w->shell->send_event(*w, Resized{s});
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, Win* w) {
    w->shell->refresh(*w);
    return FALSE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, Win* w) {
    return w->shell->send_event(*w, CloseRequested{}) == EventAnswer::PreventClose;
  }

  // Heard from the X server while GDK reads its events: the program hears
  // it once that is done, in its place among the window's other events, and
  // only when the focus is not back already.
  void focus_moved(GdkWindow* toplevel, bool focused) {
    for (auto& [label, w] : windows_) {
      if (gtk_widget_get_window(w->window) != toplevel) continue;
      w->focused = focused;
      (void)post_job([this, alive = std::weak_ptr<int>(alive_), label = label] {
        if (alive.expired()) return;
        Win* win = find(label);
        if (!win) return;
        refresh(*win);
        if (win->focused == win->focus_told) return;
        win->focus_told = win->focused;
        send_event(*win, Focused{win->focused});
      }, G_PRIORITY_HIGH);
      return;
    }
  }

  // The web view draws its page again when part of the window was
  // uncovered: asked for that part alone, it leaves the part blank.
  void uncovered(GdkWindow* toplevel) {
    for (auto& [label, w] : windows_) {
      if (gtk_widget_get_window(w->window) == toplevel) gtk_widget_queue_draw(GTK_WIDGET(w->view));
    }
  }

  static void on_shown(GtkWidget* window, Win* w) {
    if (gtk_widget_get_visible(window)) {
      // A page someone sees loads now, whatever the status-bar item does.
      w->shell->release_loads();
      if (std::exchange(w->load_at_show, false)) load_again(*w);
    }
    w->shell->refresh(*w);
  }

  // Starting a web process (and its sandbox) holds the main loop for a
  // moment; hidden pages wait until the status-bar item has been taken, so
  // the item appears first.
  void release_loads() {
    if (!holding_loads_) return;
    holding_loads_ = false;
    if (release_timer_) g_source_remove(std::exchange(release_timer_, 0));
    for (const std::string& label : std::exchange(held_loads_, {})) {
      if (Win* w = find(label)) webkit_web_view_load_uri(w->view, w->asked_url.c_str());
    }
  }

  static void on_scale(GObject*, GParamSpec*, Win* w) {
    const double scale = std::max(1, gtk_widget_get_scale_factor(w->window));
    w->shell->refresh(*w);
    if (scale != w->last_scale) {
      w->last_scale = scale;
      w->shell->send_event(*w, ScaleChanged{scale});
    }
  }

  static void on_destroy(GtkWidget*, Win* w) {
    GtkShell* self = w->shell;
    const std::string label = w->label;
    self->send_event(*w, Destroyed{});
    disconnect(*w);
    {
      std::lock_guard g(self->state_m_);
      self->states_.erase(label);
    }
    // Freed once the signal has returned.
    auto it = self->windows_.find(label);
    if (it == self->windows_.end()) return;
    std::shared_ptr<Win> gone(std::move(it->second));
    self->windows_.erase(it);
    (void)self->post([gone] {});
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   Win* w) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (w->handlers.navigation && !w->handlers.navigation(uri ? uri : "")) {
          webkit_policy_decision_ignore(decision);
        } else {
          webkit_policy_decision_use(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Decided at "create", where window.open arrives too.
        webkit_policy_decision_use(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
          const char* method = webkit_uri_request_get_http_method(webkit_response_policy_decision_get_request(response));
          w->load_posts = g_strcmp0(method, "POST") == 0;
        }
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        return FALSE;
      }
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, Win* w) {
    if (!w->handlers.new_window) return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    WebKitWebView* related = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(view));
    g_object_ref_sink(related);
    NewWindowRequest request;
    request.url = uri ? uri : "";
    request.engine_setup = std::shared_ptr<void>(related, [](void* p) { g_object_unref(p); });
    // The page's window features are not known yet: the engine fills them in
    // after this returns, and they are applied at ready-to-show.
    const NewWindowAnswer answer = w->handlers.new_window(std::move(request));
    if (answer.created_label.empty()) return nullptr;
    Win* made = w->shell->find(answer.created_label);
    if (!made || made->view != related) return nullptr;
    // The window's first page is blank and the engine loads the request in
    // it: the request is what loads again if its process ends first.
    made->asked_url = uri ? uri : "";
    return GTK_WIDGET(related);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Win* w) {
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED) w->load_posts.reset();
    if (event == WEBKIT_LOAD_COMMITTED) {
      w->listening.clear();  // the old document is gone
      w->emptied = false;
      // The engine has made the page its current history item by now.
      WebKitBackForwardListItem* item =
          webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view));
      w->page_posted = w->load_posts ? *std::exchange(w->load_posts, std::nullopt) : posted(item);
      mark_posted(item, w->page_posted);
    }
    if (!w->handlers.page_load) return;
    if (event == WEBKIT_LOAD_STARTED) w->handlers.page_load(uri ? uri : "", PageLoad::Started);
    if (event == WEBKIT_LOAD_FINISHED) w->handlers.page_load(uri ? uri : "", PageLoad::Finished);
  }

  // The engine has the page's window features now: the place and inner size
  // it asked for (logical pixels; 0,0 stands for no place), then the window
  // shows as it was built to.
  static void on_ready_to_show(WebKitWebView* view, Win* w) {
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
    if (asked.width > 0 && asked.height > 0) gtk_window_resize(GTK_WINDOW(w->window), asked.width, asked.height);
    if (asked.x != 0 || asked.y != 0) gtk_window_move(GTK_WINDOW(w->window), asked.x, asked.y);
    const Win::Reveal how = std::exchange(w->when_ready, Win::Reveal::None);
    if (how != Win::Reveal::None) reveal(*w, how == Win::Reveal::Present);
    w->shell->refresh(*w);
  }

  // Only a page that could not be reached counts: a load that was stopped,
  // replaced, or turned into a download by the program is no failure.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, Win* w) {
    const bool stopped = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                         error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR ||
                         error->domain == WEBKIT_PLUGIN_ERROR;
    return !stopped && w->handlers.load_failed && w->handlers.load_failed(uri ? uri : "");
  }

  static void on_uri(GObject*, GParamSpec*, Win* w) { w->shell->refresh(*w); }

  // A history item of the page shown (history.pushState) keeps the form
  // data of the page's POST, which going to it sends again. The item of a
  // new page gets its own mark when the page commits.
  static void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem* added, gpointer, Win* w) {
    mark_posted(added, w->page_posted);
  }
  static constexpr const char* kPostedMark = "morva-posted";
  static void mark_posted(WebKitBackForwardListItem* item, bool posted) {
    if (item) g_object_set_data(G_OBJECT(item), kPostedMark, GINT_TO_POINTER(posted ? 1 : 0));
  }
  static bool posted(WebKitBackForwardListItem* item) {
    return item && g_object_get_data(G_OBJECT(item), kPostedMark) != nullptr;
  }

  // As the menu's Reload does: the page the window showed, from the start.
  // After its web process ended the engine's page is an empty one, which a
  // reload only loads again: the page the window showed is gone to in its
  // history instead, which keeps Back and Forward as they were. Before it
  // showed any (the process ended in the first load) there is no such page,
  // so the one it was asked for loads.
  static void load_again(Win& w) {
    WebKitBackForwardListItem* showed =
        webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(w.view));
    if (showed && w.emptied) {
      webkit_web_view_go_to_back_forward_list_item(w.view, showed);
    } else if (showed || w.asked_url.empty()) {
      webkit_web_view_reload(w.view);
    } else {
      webkit_web_view_load_uri(w.view, w.asked_url.c_str());
    }
  }

  // The engine leaves the view blank and loads nothing by itself. An end
  // the program asked for is none of this.
  static void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, Win* w) {
    // Its listeners went with the document: a message to it now would only
    // start a bare process.
    w->listening.clear();
    w->emptied = true;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const WhyEnded why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WhyEnded::MemoryLimit : WhyEnded::Crashed;
    GtkShell* self = w->shell;
    post_after(self->options_.process_end_wait_ms, [self, alive = std::weak_ptr<int>(self->alive_), label = w->label,
                                                    view, why] {
      if (!alive.expired()) self->process_ended(label, view, why);
    });
  }

  // Nothing while the program quits, and nothing for a window it closed
  // meanwhile.
  void process_ended(const std::string& label, WebKitWebView* view, WhyEnded why) {
    if (quit_requested_.load()) return;
    Win* w = find(label);
    if (!w || w->view != view) return;
    const Revive what = w->revival.ended(gtk_widget_get_visible(w->window), w->page_posted, options_.clock->now());
    std::fprintf(stderr, "%s\n", ended_line(label, why, what).c_str());
    if (what == Revive::Now) {
      load_again(*w);
    } else if (what != Revive::WaitForReload) {
      w->load_at_show = true;
    }
  }

  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, Win* w) {
    if (g_strcmp0(webkit_user_message_get_name(message), kCallMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    auto reply = std::make_shared<PendingReply>(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(smssb)"))) {
      reply->send(false, "The call could not be read.");
      return TRUE;
    }
    const char* command = nullptr;
    const char* args = nullptr;
    const char* url = nullptr;
    gboolean main_frame = FALSE;
    g_variant_get(params, "(&sm&s&sb)", &command, &args, &url, &main_frame);
    CommandCall call;
    call.window = w->label;
    call.webview = w->label;
    call.url = url;
    call.top_frame = main_frame;
    call.command = command;
    if (args) call.args_json = std::string(args);
    w->shell->dispatch(*w, std::move(call), std::move(reply));
    return TRUE;
  }

  void dispatch(Win& w, CommandCall call, std::shared_ptr<PendingReply> reply) {
    if (call.command.rfind("plugin:", 0) == 0) {
      const acl::Caller caller{call.window, call.webview, call.url, call.top_frame};
      if (Status s = access_->check(call.command, caller); !s) {
        reply->send(false, s.error());
        return;
      }
      Result<std::string> r = shell_command(w, call);
      reply->send(r.ok(), r ? *r : r.error());
      return;
    }
    CommandHandler handler;
    {
      std::lock_guard g(handlers_m_);
      handler = command_handler_;
    }
    if (!handler) {
      reply->send(false, "Command " + call.command + " not found");
      return;
    }
    handler(std::move(call), [reply](Result<std::string> result) {
      if (result) {
        reply->send(true, std::move(*result));
      } else {
        reply->send(false, result.error());
      }
    });
  }

  // The shell's own commands, after the access check.
  Result<std::string> shell_command(Win& w, const CommandCall& call) {
    if (call.command == "plugin:event|listen" || call.command == "plugin:event|unlisten") {
      std::string event;
      if (call.args_json) {
        auto parsed = json::parse_strict(*call.args_json);
        if (parsed && parsed->is_object() && parsed->contains("event") && (*parsed)["event"].is_string()) {
          event = (*parsed)["event"].get<std::string>();
        }
      }
      if (event.empty()) return fail("an event name is needed");
      if (call.command == "plugin:event|listen") {
        w.listening.insert(event);
      } else {
        w.listening.erase(event);
      }
      return std::string("null");
    }
    if (call.command == "plugin:window|start_dragging") {
      GdkDisplay* display = gtk_widget_get_display(w.window);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, gtk_get_current_event_time());
      return std::string("null");
    }
    return fail("Command " + call.command + " not found");
  }

  // ---- Cached state ---------------------------------------------------------------

  void refresh(Win& w) {
    WindowState s;
    GtkWindow* win = GTK_WINDOW(w.window);
    s.scale = std::max(1, gtk_widget_get_scale_factor(w.window));
    s.visible = gtk_widget_get_visible(w.window);
    s.focused = w.focused;
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    s.minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    s.outer_position = {to_physical(x, s.scale), to_physical(y, s.scale)};
    s.inner_size = {to_physical_u(width, s.scale), to_physical_u(height, s.scale)};
    s.outer_size = s.inner_size;
    if (gdk && gtk_widget_get_realized(w.window)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      s.outer_size = {to_physical_u(frame.width, s.scale), to_physical_u(frame.height, s.scale)};
      if (GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(w.window), gdk)) s.monitor = monitor_of(m);
    }
    const char* uri = webkit_web_view_get_uri(w.view);
    s.url = uri ? uri : "";
    std::lock_guard g(state_m_);
    states_[w.label] = std::move(s);
  }

  void refresh_monitors() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> list;
    std::optional<Monitor> primary;
    if (display) {
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        list.push_back(monitor_of(gdk_display_get_monitor(display, i)));
      }
      if (GdkMonitor* p = gdk_display_get_primary_monitor(display)) {
        primary = monitor_of(p);
      } else if (!list.empty()) {
        primary = list.front();
      }
    }
    std::lock_guard g(state_m_);
    monitors_ = std::move(list);
    primary_ = primary;
  }

  void watch_monitors() {
    refresh_monitors();
    GdkDisplay* display = gdk_display_get_default();
    auto changed = +[](GdkDisplay*, GdkMonitor*, gpointer self) { static_cast<GtkShell*>(self)->refresh_monitors(); };
    g_signal_connect(display, "monitor-added", G_CALLBACK(changed), this);
    g_signal_connect(display, "monitor-removed", G_CALLBACK(changed), this);
    g_signal_connect(gdk_display_get_default_screen(display), "monitors-changed",
                     G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<GtkShell*>(self)->refresh_monitors(); }),
                     this);
  }

  // ---- The application menu --------------------------------------------------------

  void attach_menubar(Win& w) {
    if (w.menubar) gtk_widget_destroy(w.menubar);
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w.window), accel);
    w.menubar = gtk_menu_bar_new();
    for (const MenuNodeRef& child : app_menu_->children) {
      gtk_menu_shell_append(GTK_MENU_SHELL(w.menubar), gtk_widget_for(child, accel));
    }
    g_object_unref(accel);
    gtk_box_pack_start(GTK_BOX(w.box), w.menubar, FALSE, FALSE, 0);
    gtk_widget_show_all(w.menubar);
  }

  GtkWidget* gtk_widget_for(const MenuNodeRef& node, GtkAccelGroup* accel) {
    if (node->kind == MenuNode::Kind::Separator) return gtk_separator_menu_item_new();
    GtkWidget* item = gtk_menu_item_new_with_label(node->label.c_str());
    if (node->kind == MenuNode::Kind::Submenu || node->kind == MenuNode::Kind::Root) {
      GtkWidget* sub = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(sub), accel);
      for (const MenuNodeRef& child : node->children) gtk_menu_shell_append(GTK_MENU_SHELL(sub), gtk_widget_for(child, accel));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
      return item;
    }
    // GDK key values are X11 keysyms; an accelerator that does not read
    // leaves the item without a key.
    if (auto combo = node->accelerator ? accelerator::parse(*node->accelerator) : fail("none")) {
      static const std::pair<uint32_t, GdkModifierType> masks[] = {{accelerator::kShift, GDK_SHIFT_MASK},
                                                                   {accelerator::kControl, GDK_CONTROL_MASK},
                                                                   {accelerator::kAlt, GDK_MOD1_MASK},
                                                                   {accelerator::kAltGr, GDK_MOD5_MASK},
                                                                   {accelerator::kSuper, GDK_SUPER_MASK}};
      int mods = 0;
      for (const auto& [bit, mask] : masks) {
        if (combo->modifiers & bit) mods |= mask;
      }
      gtk_widget_add_accelerator(item, "activate", accel, gdk_keyval_to_lower(combo->keysym),
                                 static_cast<GdkModifierType>(mods), GTK_ACCEL_VISIBLE);
    }
    gtk_widget_set_sensitive(item, node->is_enabled());
    // The item may go while the node lives on: hold it weakly.
    std::shared_ptr<GWeakRef> weak(new GWeakRef, [](GWeakRef* r) {
      g_weak_ref_clear(r);
      delete r;
    });
    g_weak_ref_init(weak.get(), item);
    std::weak_ptr<MenuNode> weak_node = node;
    node->on_changed([weak, weak_node] {
      (void)post_job([weak, weak_node] {
        auto n = weak_node.lock();
        if (GObject* o = static_cast<GObject*>(g_weak_ref_get(weak.get()))) {
          if (n) gtk_widget_set_sensitive(GTK_WIDGET(o), n->is_enabled());
          g_object_unref(o);
        }
      });
    });
    g_object_set_data_full(G_OBJECT(item), "morva-node", new MenuNodeRef(node),
                           [](gpointer p) { delete static_cast<MenuNodeRef*>(p); });
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* i, gpointer self) {
                       auto* n = static_cast<MenuNodeRef*>(g_object_get_data(G_OBJECT(i), "morva-node"));
                       static_cast<GtkShell*>(self)->menu_chosen(**n);
                     }),
                     this);
    return item;
  }

  WebKitWebView* focused_view() {
    for (auto& [label, w] : windows_) {
      if (gtk_window_is_active(GTK_WINDOW(w->window))) return w->view;
    }
    return nullptr;
  }

  void menu_chosen(const MenuNode& node) {
    if (node.kind == MenuNode::Kind::Predefined && node.predefined) {
      static const std::map<Predefined, const char*> editing = {
          {Predefined::Undo, WEBKIT_EDITING_COMMAND_UNDO}, {Predefined::Redo, WEBKIT_EDITING_COMMAND_REDO},
          {Predefined::Cut, WEBKIT_EDITING_COMMAND_CUT},   {Predefined::Copy, WEBKIT_EDITING_COMMAND_COPY},
          {Predefined::Paste, WEBKIT_EDITING_COMMAND_PASTE}, {Predefined::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL}};
      switch (*node.predefined) {
        case Predefined::Quit:
          exit(0);
          return;
        case Predefined::Hide:
          (void)hide_application();
          return;
        case Predefined::Minimize:
          for (auto& [label, w] : windows_) {
            if (gtk_window_is_active(GTK_WINDOW(w->window))) gtk_window_iconify(GTK_WINDOW(w->window));
          }
          return;
        case Predefined::About:
          show_about();
          return;
        default:
          if (WebKitWebView* view = focused_view()) {
            webkit_web_view_execute_editing_command(view, editing.at(*node.predefined));
          }
          return;
      }
    }
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard g(handlers_m_);
      handler = menu_handler_;
    }
    if (handler) handler(node.item_id);
  }

  // The box runs in the program's own loop, never one of its own
  // (gtk_dialog_run): Quit and the stop signals end only that loop. It
  // belongs to the main window, whose menu opens it, and goes with it.
  void show_about() {
    if (about_) {
      gtk_window_present(GTK_WINDOW(about_));
      return;
    }
    GtkWidget* about = gtk_about_dialog_new();
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), std::string(context::kProductName).c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), std::string(context::kVersion).c_str());
    gtk_about_dialog_set_comments(GTK_ABOUT_DIALOG(about), std::string(context::kDescription).c_str());
    if (window_icon_) gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(about), window_icon_);
    if (auto main = windows_.find("main"); main != windows_.end()) {
      gtk_window_set_transient_for(GTK_WINDOW(about), GTK_WINDOW(main->second->window));
      gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
      // Closing the main window hides it: the box leaves with it.
      g_signal_connect_object(main->second->window, "hide", G_CALLBACK(gtk_widget_destroy), about, G_CONNECT_SWAPPED);
    }
    g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    about_ = about;
    g_object_add_weak_pointer(G_OBJECT(about), reinterpret_cast<gpointer*>(&about_));
    gtk_widget_show(about);
  }

  std::shared_ptr<acl::AccessControl> access_;
  Picture icon_;
  ShellOptions options_;

  std::atomic<bool> started_{false};
  std::thread::id main_thread_;
  std::atomic<GMainLoop*> loop_{nullptr};
  std::atomic<int> exit_status_{0};
  std::atomic<bool> quit_requested_{false};
  std::function<void(RunEvent)> on_run_event_;

  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GdkPixbuf* window_icon_ = nullptr;

  std::mutex handlers_m_;
  CommandHandler command_handler_;
  std::function<void(const std::string&)> menu_handler_;

  // Main thread only.
  std::map<std::string, std::unique_ptr<Win>> windows_;
  bool holding_loads_ = true;
  std::vector<std::string> held_loads_;  // labels of windows whose asked page waits
  guint release_timer_ = 0;
  MenuNodeRef app_menu_;
  GtkWidget* about_ = nullptr;  // while the About box is open

  std::mutex state_m_;
  std::map<std::string, WindowState> states_;
  std::vector<Monitor> monitors_;
  std::optional<Monitor> primary_;

  std::unique_ptr<X11FocusWatch> focus_watch_;
  std::unique_ptr<X11ExposeWatch> expose_watch_;
  // Gone with the shell: a job it posted may run in a later shell's loop.
  std::shared_ptr<int> alive_ = std::make_shared<int>();

  std::mutex trays_m_;
  std::map<std::string, std::unique_ptr<StatusItem>> trays_;
  std::map<std::string, std::optional<Rect>> tray_rects_;
};

std::filesystem::path executable_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

}  // namespace

ShellOptions default_options(const context::AppContext& app) {
  ShellOptions o;
  o.policy = app.csp;
  const std::filesystem::path dir = executable_dir();
  const std::filesystem::path installed = dir.parent_path() / "lib" / context::kPackageName;
  std::error_code ec;
  // A build tree keeps the extension beside the program; an installed
  // program under <prefix>/lib/morva-timer.
  o.extension_dir = std::filesystem::is_directory(dir / "web-extensions", ec) ? dir / "web-extensions" : installed / "web-extensions";
  o.resource_dirs = {dir / "resources", dir.parent_path() / "share" / context::kPackageName};
  if (const char* data = g_get_user_data_dir()) o.data_dir = std::filesystem::path(data) / context::kPackageName;
  if (const char* cache = g_get_user_cache_dir()) o.cache_dir = std::filesystem::path(cache) / context::kPackageName;
  return o;
}

Result<std::unique_ptr<Shell>> make_gtk_shell(const context::AppContext& app, ShellOptions options) {
  if (!app.access) return fail("the application context has no access control");
  if (!options.pages) return fail("the shell needs its pages");
  return std::unique_ptr<Shell>(std::make_unique<GtkShell>(app.access, app.icon, std::move(options)));
}

}  // namespace morva::platform::desktop
