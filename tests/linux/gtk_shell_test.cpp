// The GTK window shell against a real WebKitGTK under a virtual display: a
// page from a test asset table under the app origin calls through the
// bridge, an iframe of it tries to, events reach it, window.open and a
// navigation are decided by the program's handlers, and windows report
// their geometry in physical pixels.
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "acl.h"
#include "assets.h"
#include "context.h"
#include "platform/linux/gtk_shell.h"

// Last: Xlib names its result type with a macro that would hide ours.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status

namespace morva::platform::desktop {
namespace {

using nlohmann::json;

std::vector<unsigned char> brotli(std::string_view text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// The test's pages. index.html has an inline script that its policy must
// block; everything else runs from files of the origin.
const std::map<std::string, std::string> kPages = {
    {"/index.html",
     "<!doctype html><html><head><script>window.inlineRan = true;</script>"
     "<script src=\"/main.js\"></script></head><body></body></html>"},
    {"/main.js", R"(
const report = (what, value) => window.__MORVA__.invoke('report', { what, value });
report('inline', window.inlineRan === true);
window.__MORVA__.invoke('snapshot').then((v) => report('snapshot', v), (e) => report('snapshot-error', e));
window.__MORVA__.invoke('dropped').then((v) => report('dropped', v), (e) => report('dropped-error', e));
window.__MORVA__.invoke('no_such_grant').then((v) => report('ungranted', v), (e) => report('ungranted-error', e));
window.__MORVA__.invoke('plugin:window|inner_size').then((v) => report('shell-ok', v), (e) => report('shell-error', e));
window.__MORVA__.listen('timer://state', (payload) => report('event', payload)).then(() => report('listening', true));
window.addEventListener('message', (e) => report('frame', e.data));
window.addEventListener('DOMContentLoaded', () => {
  const frame = document.createElement('iframe');
  frame.src = '/frame.html';
  document.body.appendChild(frame);
  report('opened', window.open('/popout.html') !== null);
});
)"},
    {"/frame.html", "<!doctype html><html><head><script src=\"/frame.js\"></script></head></html>"},
    {"/frame.js", R"(
const bridge = typeof window.__MORVA__;
window.__morvaNative.call('snapshot', '{}',
  (v) => parent.postMessage({ bridge, answer: JSON.parse(v) }, '*'),
  (e) => parent.postMessage({ bridge, refused: e }, '*'));
)"},
    {"/popout.html", "<!doctype html><html><head><script src=\"/popout.js\"></script></head></html>"},
    {"/popout.js", "setTimeout(() => { location.href = '/denied.html'; }, 0);"},
};

// A table of `pages`; their compressed bodies live as long as the test.
assets::Table test_table(const std::map<std::string, std::string>& pages = kPages) {
  static std::deque<std::vector<unsigned char>> bodies;
  std::vector<assets::Entry> entries;
  for (const auto& [path, text] : pages) {
    bodies.push_back(brotli(text));
    entries.push_back({path, bodies.back()});
  }
  return assets::Table(std::move(entries), {}, {});
}

struct Seen {
  std::mutex m;
  std::condition_variable_any cv;
  std::map<std::string, json> reports;
  std::vector<platform::CommandCall> calls;
  std::vector<std::string> new_windows;
  std::vector<std::string> navigations;
  std::vector<std::string> loads;
};

TEST(GtkShell, ServesPagesAndCarriesTheBridge) {
  const assets::Table table = test_table();
  context::AppContext app;
  app.access = std::make_shared<acl::AccessControl>(acl::AccessControl::built_in());
  ShellOptions options;
  options.pages = &table;
  // Frames of the origin are allowed here, unlike the program's own policy,
  // so that a sub-frame can try the bridge.
  options.policy = "default-src 'self'; script-src 'self'; frame-ancestors 'self'";
  options.extension_dir = MORVA_WEB_EXTENSION_DIR;
  options.resource_dirs = {MORVA_SOURCE_DIR "/web"};
  auto made = make_gtk_shell(app, options);
  ASSERT_TRUE(made) << made.error();
  platform::Shell& shell = **made;

  Seen seen;
  auto note = [&](auto fn) {
    {
      std::lock_guard g(seen.m);
      fn();
    }
    seen.cv.notify_all();
  };
  shell.on_command([&](platform::CommandCall call, platform::CommandReply reply) {
    if (call.command == "report") {
      const json args = json::parse(call.args_json.value_or("{}"));
      note([&] { seen.reports[args["what"].get<std::string>()] = args.value("value", json()); });
      reply(std::string("null"));
      return;
    }
    note([&] { seen.calls.push_back(call); });
    // A handler that lets its reply go unanswered.
    if (call.command == "dropped") return;
    const acl::Caller caller{call.window, call.webview, call.url, call.top_frame};
    if (Status s = app.access->check(call.command, caller); !s) {
      reply(fail(s.error()));
      return;
    }
    // Replies may come later and from another thread.
    std::thread([reply] { reply(std::string(R"({"phase":"ready","n":1})")); }).detach();
  });

  std::jthread watchdog([&](std::stop_token stop) {
    std::unique_lock lock(seen.m);
    const bool all = seen.cv.wait_for(lock, stop, std::chrono::seconds(60), [&] {
      return seen.reports.count("event") && seen.reports.count("frame") && seen.reports.count("shell-error") &&
             seen.reports.count("ungranted-error") && seen.reports.count("dropped-error") &&
             std::count(seen.navigations.begin(), seen.navigations.end(), "morva-app://localhost/denied.html") &&
             std::find(seen.loads.begin(), seen.loads.end(), "morva-app://localhost/popout.html") != seen.loads.end();
    });
    shell.exit(all ? 0 : 3);
  });

  const int status = shell.run_loop(
      [&]() -> Status {
        platform::WindowSpec spec;
        spec.label = "popover";
        spec.title = "Test";
        spec.app_page = true;
        spec.url = "index.html";
        spec.inner_size = platform::LogicalSize{340, 400};
        spec.position = platform::LogicalPosition{20, 30};
        spec.decorations = false;
        spec.transparent = true;
        spec.user_agent = "MorvaTest/1";
        spec.handlers.new_window = [&](platform::NewWindowRequest request) {
          note([&] { seen.new_windows.push_back(request.url); });
          platform::WindowSpec popout;
          popout.label = "popout-1";
          popout.engine_setup = request.engine_setup;
          popout.handlers.navigation = [&](const std::string& url) {
            note([&] { seen.navigations.push_back(url); });
            return url.find("denied") == std::string::npos;
          };
          popout.handlers.page_load = [&](const std::string& url, platform::PageLoad load) {
            if (load == platform::PageLoad::Finished) note([&] { seen.loads.push_back(url); });
          };
          if (!shell.build_window(std::move(popout))) return platform::NewWindowAnswer{};
          return platform::NewWindowAnswer{"popout-1"};
        };
        if (Status s = shell.build_window(std::move(spec)); !s) return s;
        if (Status s = shell.round_corners("popover", 12); !s) return s;
        // The event goes out once the page listens.
        std::thread([&] {
          std::unique_lock lock(seen.m);
          if (seen.cv.wait_for(lock, std::chrono::seconds(60), [&] { return seen.reports.count("listening") > 0; })) {
            (void)shell.emit("timer://state", R"({"phase":"ready","view":null})");
          }
        }).detach();
        return ok();
      },
      [](platform::RunEvent) {});
  watchdog.request_stop();
  watchdog.join();
  ASSERT_EQ(status, 0) << "not everything arrived in time";

  std::lock_guard g(seen.m);
  // The page's policy came as a header: its inline script never ran.
  EXPECT_EQ(seen.reports["inline"], false);
  EXPECT_EQ(seen.reports["snapshot"], json::parse(R"({"phase":"ready","n":1})"));
  EXPECT_EQ(seen.reports["ungranted-error"], "Command no_such_grant not allowed by ACL");
  // A reply the program drops still settles the page's promise.
  EXPECT_EQ(seen.reports["dropped-error"], "The command gave no answer.");
  // The shell's own commands pass its access check too.
  EXPECT_EQ(seen.reports["shell-error"], "Command plugin:window|inner_size not allowed by ACL");
  EXPECT_EQ(seen.reports["event"], json::parse(R"({"phase":"ready","view":null})"));
  EXPECT_EQ(seen.reports["opened"], true);

  // Who called is what the engine said, not what the page could claim.
  const auto top = std::find_if(seen.calls.begin(), seen.calls.end(), [](auto& c) { return c.command == "snapshot" && c.top_frame; });
  ASSERT_NE(top, seen.calls.end());
  EXPECT_EQ(top->window, "popover");
  EXPECT_EQ(top->url, "morva-app://localhost/index.html");
  EXPECT_EQ(top->args_json, "{}");
  const auto sub = std::find_if(seen.calls.begin(), seen.calls.end(), [](auto& c) { return !c.top_frame; });
  ASSERT_NE(sub, seen.calls.end());
  EXPECT_EQ(sub->url, "morva-app://localhost/frame.html");
  EXPECT_EQ(sub->window, "popover");
  // The sub-frame has no bridge of its own and its call was refused.
  EXPECT_EQ(seen.reports["frame"], json::parse(R"({"bridge":"undefined","refused":"Command snapshot not allowed by ACL"})"));

  EXPECT_EQ(seen.new_windows, std::vector<std::string>{"morva-app://localhost/popout.html"});
  EXPECT_NE(std::find(seen.navigations.begin(), seen.navigations.end(), "morva-app://localhost/denied.html"),
            seen.navigations.end());
  EXPECT_TRUE(shell.has_window("popout-1"));
  // The refused navigation left the pop-out where it was.
  auto popout_url = shell.current_url("popout-1");
  ASSERT_TRUE(popout_url) << popout_url.error();
  EXPECT_EQ(*popout_url, "morva-app://localhost/popout.html");
  EXPECT_EQ(shell.current_url("popover").ok() ? *shell.current_url("popover") : "", "morva-app://localhost/index.html");
  EXPECT_FALSE(shell.current_url("nope"));
}

}  // namespace
}  // namespace morva::platform::desktop

namespace morva::platform::desktop {
namespace {

// A shell with the program's built-in access control and the bridge's extension.
Result<std::unique_ptr<platform::Shell>> plain_shell() {
  context::AppContext app;
  app.access = std::make_shared<acl::AccessControl>(acl::AccessControl::built_in());
  ShellOptions options;
  options.extension_dir = MORVA_WEB_EXTENSION_DIR;
  return make_gtk_shell(app, options);
}

// Runs `fn` on the main loop after `ms` milliseconds.
void after(guint ms, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// While the program starts, a hidden page waits (here for ever) until its
// window shows; with a short wait it loads without being shown.
TEST(GtkShell, HiddenPagesLoadOnceShownOrAfterTheWait) {
  const assets::Table table = test_table();
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "never shown");
    context::AppContext app;
    app.access = std::make_shared<acl::AccessControl>(acl::AccessControl::built_in());
    ShellOptions options;
    options.pages = &table;
    options.extension_dir = MORVA_WEB_EXTENSION_DIR;
    options.hidden_page_wait_ms = shown ? 600'000 : 50;
    auto made = make_gtk_shell(app, options);
    ASSERT_TRUE(made) << made.error();
    platform::Shell& shell = **made;
    bool started = false;
    bool started_while_hidden = false;
    guint show = 0, watchdog = 0;
    const int status = shell.run_loop(
        [&]() -> Status {
          platform::WindowSpec spec;
          spec.label = "w";
          spec.title = "Test";
          spec.app_page = true;
          spec.url = "index.html";
          spec.visible = false;
          spec.handlers.page_load = [&](const std::string&, platform::PageLoad load) {
            if (load != platform::PageLoad::Started || started) return;
            started = true;
            auto visible = shell.is_visible("w");
            started_while_hidden = visible && !*visible;
            shell.exit(0);
          };
          if (Status s = shell.build_window(std::move(spec)); !s) return s;
          if (shown) {
            show = g_timeout_add(300, +[](gpointer s) -> gboolean {
              (void)static_cast<platform::Shell*>(s)->show("w");
              return G_SOURCE_REMOVE;
            }, &shell);
          }
          watchdog = g_timeout_add_seconds(30, +[](gpointer s) -> gboolean {
            static_cast<platform::Shell*>(s)->exit(3);
            return G_SOURCE_REMOVE;
          }, &shell);
          return ok();
        },
        [](platform::RunEvent) {});
    // Neither may outlive the shell.
    for (guint source : {show, watchdog}) {
      if (GSource* left = source ? g_main_context_find_source_by_id(nullptr, source) : nullptr) g_source_destroy(left);
    }
    EXPECT_EQ(status, 0) << "the page never loaded";
    EXPECT_EQ(started_while_hidden, !shown);
  }
}

// Sizes and places in the units the shell states, the monitors of the
// virtual screen, window events, and hiding. Asked from the main thread and
// from another one, which reads what the main thread last saw.
TEST(GtkShell, WindowsAndMonitors) {
  auto made = plain_shell();
  ASSERT_TRUE(made) << made.error();
  platform::Shell& shell = **made;

  std::mutex m;
  std::vector<std::string> events;
  std::optional<platform::Monitor> primary;
  std::vector<platform::Monitor> monitors;
  bool visible_after_hide = true;
  std::optional<platform::PhysicalSize> size;
  std::optional<platform::Position> position;
  std::string off_thread;
  bool second_built = true;

  const int status = shell.run_loop(
      [&]() -> Status {
        platform::WindowSpec spec;
        spec.label = "w";
        spec.url = "about:blank";
        spec.inner_size = platform::LogicalSize{300, 200};
        spec.position = platform::LogicalPosition{40, 50};
        spec.decorations = false;
        if (Status s = shell.build_window(spec); !s) return s;
        second_built = shell.build_window(spec).ok();
        if (Status s = shell.on_window_event("w", [&](const platform::WindowEvent& e) {
              std::lock_guard g(m);
              if (std::holds_alternative<platform::Moved>(e)) events.push_back("moved");
              if (std::holds_alternative<platform::Resized>(e)) events.push_back("resized");
              return platform::EventAnswer::Proceed;
            });
            !s) {
          return s;
        }
        (void)shell.set_size("w", platform::LogicalSize{320, 240});
        (void)shell.set_position("w", platform::Position{100, 120});
        after(800, [&] {
          if (auto r = shell.primary_monitor(); r) primary = *r;
          if (auto r = shell.monitors(); r) monitors = *r;
          if (auto r = shell.inner_size("w"); r) size = *r;
          if (auto r = shell.outer_position("w"); r) position = *r;
          std::thread([&] {
            auto v = shell.is_visible("w");
            off_thread = v ? (*v ? "visible" : "hidden") : v.error();
            if (shell.hide("nope")) off_thread += ", hid a missing window";
            // Carried to the main thread; the check after it runs there.
            (void)shell.hide("w");
            (void)shell.post([&] {
              auto v2 = shell.is_visible("w");
              visible_after_hide = !v2 || *v2;
              shell.exit(7);
            });
          }).join();
        });
        return ok();
      },
      [](platform::RunEvent) {});
  EXPECT_EQ(status, 7);
  EXPECT_FALSE(second_built);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->frame, (platform::Area{0, 0, 1280, 1024}));
  EXPECT_EQ(primary->scale, 1);
  EXPECT_EQ(monitors.size(), 1u);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (platform::PhysicalSize{320, 240}));
  ASSERT_TRUE(position);
  EXPECT_EQ(*position, (platform::Position{100, 120}));
  EXPECT_EQ(off_thread, "visible");
  EXPECT_FALSE(visible_after_hide);
  std::lock_guard g(m);
  EXPECT_NE(std::find(events.begin(), events.end(), "moved"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "resized"), events.end());
}

// The GTK items of the main window's menu bar, by label.
void collect_items(GtkWidget* widget, std::map<std::string, GtkWidget*>& out) {
  if (GTK_IS_MENU_ITEM(widget)) {
    if (const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) out[label] = widget;
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) collect_items(sub, out);
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) collect_items(GTK_WIDGET(c->data), out);
    g_list_free(children);
  }
}

// Installs the menu of one submenu and builds the main window ("Main") that
// shows it as its menu bar.
Status main_window_with(platform::Shell& shell, const Result<platform::MenuRef>& submenu) {
  if (!submenu) return fail(submenu.error());
  auto menu = shell.menu({*submenu});
  if (!menu) return fail(menu.error());
  if (Status s = shell.set_app_menu(*menu); !s) return s;
  platform::WindowSpec spec;
  spec.label = "main";
  spec.title = "Main";
  spec.url = "about:blank";
  return shell.build_window(std::move(spec));
}

// The main window, and the items of its menu bar by label.
GtkWidget* main_window_items(std::map<std::string, GtkWidget*>& items) {
  GtkWidget* main_window = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(t->data)), "Main") == 0) main_window = GTK_WIDGET(t->data);
  }
  g_list_free(tops);
  if (main_window) collect_items(main_window, items);
  return main_window;
}

// The application menu becomes the main window's menu bar: the program's
// items reach its handler, their enabled state follows the item, and the
// predefined Quit ends the loop with status 0.
TEST(GtkShell, ApplicationMenu) {
  auto made = plain_shell();
  ASSERT_TRUE(made) << made.error();
  platform::Shell& shell = **made;

  std::vector<std::string> chosen;
  shell.on_menu_event([&](const std::string& id) { chosen.push_back(id); });
  platform::MenuItemRef reload;
  bool sensitive_after_disable = true;
  bool found_quit = false;
  bool accel_ok = false;

  const int status = shell.run_loop(
      [&]() -> Status {
        auto item = shell.menu_item({"reload", "Reload", true, "CmdOrCtrl+R"});
        auto sep = shell.separator();
        auto quit = shell.predefined(platform::Predefined::Quit, std::nullopt);
        if (!item || !sep || !quit) return fail("no menu entries");
        reload = *item;
        if (Status s = main_window_with(shell, shell.submenu("File", {*item, *sep, *quit})); !s) return s;
        after(300, [&] {
          std::map<std::string, GtkWidget*> items;
          GtkWidget* main_window = main_window_items(items);
          if (!items.count("Reload")) {
            shell.exit(5);
            return;
          }
          // Its key, CmdOrCtrl+R, is Control+r here, and pressing it chooses the item.
          accel_ok = main_window && gtk_accel_groups_activate(G_OBJECT(main_window), GDK_KEY_r, GDK_CONTROL_MASK);
          gtk_menu_item_activate(GTK_MENU_ITEM(items["Reload"]));
          // A change from another thread reaches the widget on the main one.
          std::thread([&] { (void)reload->set_enabled(false); }).join();
          GtkWidget* quit_item = items.count("Quit Morva Timer") ? items["Quit Morva Timer"] : nullptr;
          found_quit = quit_item != nullptr;
          after(100, [&, widget = items["Reload"], quit_item] {
            sensitive_after_disable = gtk_widget_get_sensitive(widget);
            if (quit_item) {
              gtk_menu_item_activate(GTK_MENU_ITEM(quit_item));
            } else {
              shell.exit(6);
            }
          });
        });
        return ok();
      },
      [](platform::RunEvent) {});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(found_quit);
  EXPECT_TRUE(accel_ok);
  // Once by its key, once from the menu.
  EXPECT_EQ(chosen, (std::vector<std::string>{"reload", "reload"}));
  EXPECT_FALSE(sensitive_after_disable);
}

// With the About box open over the main window, the menu's Quit and a stop
// signal still end the loop at once, with status 0. A box that held the
// loop up is closed after a generous wait, so that the test ends either way.
TEST(GtkShell, AboutBoxBelongsToTheMainWindowAndHoldsUpNoQuit) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "the menu's Quit");
    auto made = plain_shell();
    ASSERT_TRUE(made) << made.error();
    platform::Shell& shell = **made;
    bool shown = false, over_main = false, held_up = false;
    guint watchdog = 0;

    const int status = shell.run_loop(
        [&]() -> Status {
          auto about = shell.predefined(platform::Predefined::About, std::nullopt);
          auto quit = shell.predefined(platform::Predefined::Quit, std::nullopt);
          if (!about || !quit) return fail("no menu entries");
          if (Status s = main_window_with(shell, shell.submenu("Morva", {*about, *quit})); !s) return s;
          after(300, [&] {
            std::map<std::string, GtkWidget*> items;
            GtkWidget* main_window = main_window_items(items);
            if (!items.count("About Morva Timer") || !items.count("Quit Morva Timer")) {
              shell.exit(5);
              return;
            }
            after(300, [&, main_window, quit_item = items["Quit Morva Timer"]] {
              GList* all = gtk_window_list_toplevels();
              for (GList* t = all; t; t = t->next) {
                if (!GTK_IS_ABOUT_DIALOG(t->data)) continue;
                shown = gtk_widget_get_visible(GTK_WIDGET(t->data));
                over_main = gtk_window_get_transient_for(GTK_WINDOW(t->data)) == GTK_WINDOW(main_window);
              }
              g_list_free(all);
              watchdog = g_timeout_add(10'000, +[](gpointer held) -> gboolean {
                *static_cast<bool*>(held) = true;
                GList* left = gtk_window_list_toplevels();
                for (GList* t = left; t; t = t->next) {
                  if (GTK_IS_ABOUT_DIALOG(t->data)) gtk_widget_destroy(GTK_WIDGET(t->data));
                }
                g_list_free(left);
                return G_SOURCE_REMOVE;
              }, &held_up);
              if (by_signal) {
                kill(getpid(), SIGTERM);
              } else {
                gtk_menu_item_activate(GTK_MENU_ITEM(quit_item));
              }
            });
            gtk_menu_item_activate(GTK_MENU_ITEM(items["About Morva Timer"]));
          });
          return ok();
        },
        [](platform::RunEvent) {});
    if (watchdog && !held_up) g_source_remove(watchdog);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(over_main);
    EXPECT_FALSE(held_up);
  }
}

// Files by name among the resources, never outside them; the per-user
// configuration directory under XDG_CONFIG_HOME (which CTest sets for this
// test), which need not exist; the engine's version.
// Run with GDK_BACKEND=wayland in the environment: the shell still starts on
// X11, and each stop signal ends its loop as a Quit does, with status 0.
TEST(GtkShellStart, RunsOnX11AndQuitsOnStopSignals) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    auto made = plain_shell();
    ASSERT_TRUE(made) << made.error();
    bool set_up = false;
    const int status = (*made)->run_loop(
        [&]() -> Status {
          set_up = true;
          EXPECT_STREQ(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkX11Display");
          kill(getpid(), signal);
          return ok();
        },
        [](platform::RunEvent) {});
    EXPECT_TRUE(set_up) << strsignal(signal);
    EXPECT_EQ(status, 0) << strsignal(signal);
  }
}

TEST(GtkShellFiles, ResourcesConfigurationAndEngine) {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (!config_home) GTEST_SKIP() << "needs XDG_CONFIG_HOME";
  const std::filesystem::path home(config_home);
  std::filesystem::remove_all(home);
  context::AppContext app;
  app.access = std::make_shared<acl::AccessControl>(acl::AccessControl::built_in());
  ShellOptions options;
  options.resource_dirs = {home / "missing", MORVA_SOURCE_DIR "/web"};
  auto made = make_gtk_shell(app, options);
  ASSERT_TRUE(made) << made.error();
  platform::Shell& shell = **made;

  auto notices = shell.resource_path("third-party-notices.txt");
  ASSERT_TRUE(notices) << notices.error();
  EXPECT_EQ(*notices, std::filesystem::path(MORVA_SOURCE_DIR "/web/third-party-notices.txt"));
  for (const char* name : {"../web/index.html", "/etc/passwd", "", "no-such-file.txt"}) {
    EXPECT_FALSE(shell.resource_path(name)) << name;
  }
  // Where the settings go, whether or not it exists or could be made: the
  // save says when it cannot write there. Here a file stands in its place.
  std::filesystem::create_directories(home);
  std::ofstream(home / "morva-timer") << "not a directory";
  auto dir = shell.config_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, home / "morva-timer");
  auto version = shell.web_engine_version();
  ASSERT_TRUE(version);
  EXPECT_TRUE(std::regex_match(*version, std::regex(R"(\d+\.\d+\.\d+)"))) << *version;
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace morva::platform::desktop

namespace morva::platform::desktop {
namespace {

// A port on 127.0.0.1 where nothing listens.
uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Pop-outs take the place and inner size that the page's window features
// ask for, which the engine knows only after it has asked for the window;
// one without features keeps the size it was built with. A page that cannot
// be reached is reported as a failed load, a refused one is not.
TEST(GtkShell, PopOutsTakeTheAskedGeometryAndUnreachablePagesFail) {
  static const std::map<std::string, std::string> pages = {
      {"/opener.html", "<!doctype html><html><head><script src=\"/opener.js\"></script></head></html>"},
      {"/opener.js",
       "window.open('/sized.html', 'sized', 'left=50,top=60,width=400,height=300');"
       "window.open('/plain.html', 'plain');"},
      {"/sized.html", "<!doctype html><p>sized</p>"},
      {"/plain.html", "<!doctype html><p>plain</p>"},
  };
  const assets::Table table = test_table(pages);
  context::AppContext app;
  app.access = std::make_shared<acl::AccessControl>(acl::AccessControl::built_in());
  ShellOptions options;
  options.pages = &table;
  options.policy = "default-src 'self'; script-src 'self'";
  options.extension_dir = MORVA_WEB_EXTENSION_DIR;
  auto made = make_gtk_shell(app, options);
  ASSERT_TRUE(made) << made.error();
  platform::Shell& shell = **made;

  const std::string away = "http://127.0.0.1:" + std::to_string(closed_port());
  std::mutex m;
  std::condition_variable_any cv;
  std::vector<std::string> loaded, failed;
  std::map<std::string, platform::PhysicalSize> sizes;
  std::map<std::string, platform::Position> places;
  auto note = [&](std::vector<std::string>& list, const std::string& url) {
    {
      std::lock_guard g(m);
      list.push_back(url);
    }
    cv.notify_all();
  };
  auto all_in = [&] {
    auto has = [](const std::vector<std::string>& list, const std::string& url) {
      return std::find(list.begin(), list.end(), url) != list.end();
    };
    return has(loaded, "morva-app://localhost/sized.html") && has(loaded, "morva-app://localhost/plain.html") &&
           has(failed, away + "/gone");
  };

  std::jthread watchdog([&](std::stop_token stop) {
    std::unique_lock lock(m);
    const bool all = cv.wait_for(lock, stop, std::chrono::seconds(60), all_in);
    lock.unlock();
    if (!all) {
      shell.exit(3);
      return;
    }
    (void)shell.post([&] {
      // The window manager's part is done once the main loop has run a while.
      after(500, [&] {
        for (const char* label : {"sized", "plain"}) {
          if (auto r = shell.inner_size(label); r) sizes[label] = *r;
          if (auto r = shell.outer_position(label); r) places[label] = *r;
        }
        shell.exit(0);
      });
    });
  });

  const int status = shell.run_loop(
      [&]() -> Status {
        platform::WindowSpec opener;
        opener.label = "opener";
        opener.app_page = true;
        opener.url = "opener.html";
        opener.handlers.new_window = [&](platform::NewWindowRequest request) {
          platform::WindowSpec popout;
          popout.label = request.url.find("sized") != std::string::npos ? "sized" : "plain";
          popout.engine_setup = request.engine_setup;
          // What the program gives a pop-out that names no size.
          popout.inner_size = platform::LogicalSize{640, 480};
          popout.handlers.page_load = [&](const std::string& url, platform::PageLoad load) {
            if (load == platform::PageLoad::Finished) note(loaded, url);
          };
          const std::string label = popout.label;
          if (!shell.build_window(std::move(popout))) return platform::NewWindowAnswer{};
          return platform::NewWindowAnswer{label};
        };
        if (Status s = shell.build_window(std::move(opener)); !s) return s;

        platform::WindowSpec broken;
        broken.label = "broken";
        broken.url = away + "/refused";
        broken.handlers.navigation = [&](const std::string& url) { return url.find("refused") == std::string::npos; };
        broken.handlers.load_failed = [&](const std::string& url) {
          note(failed, url);
          return false;
        };
        if (Status s = shell.build_window(std::move(broken)); !s) return s;
        return shell.navigate("broken", away + "/gone");
      },
      [](platform::RunEvent) {});
  watchdog.request_stop();
  watchdog.join();
  auto joined = [](const std::vector<std::string>& list) {
    std::string out;
    for (const auto& s : list) out += s + " ";
    return out;
  };
  ASSERT_EQ(status, 0) << "the pop-outs or the failed load did not arrive in time: loaded " << joined(loaded)
                       << "failed " << joined(failed);

  std::lock_guard g(m);
  EXPECT_EQ(failed, std::vector<std::string>{away + "/gone"});
  EXPECT_EQ(sizes["sized"], (platform::PhysicalSize{400, 300}));
  EXPECT_EQ(places["sized"], (platform::Position{50, 60}));
  EXPECT_EQ(sizes["plain"], (platform::PhysicalSize{640, 480}));
}

// A window hears that it lost the focus only when the focus went elsewhere.
// A keyboard grab (a global shortcut's key, a window manager's) moves no
// focus, whether it ends or another window takes the focus while it lasts;
// and on a screen without a window manager, the pointer over the window
// while the focus rests on the root window is no focus of the window's own.
TEST(GtkShell, FocusIsLostOnlyToAnotherWindow) {
  auto made = plain_shell();
  ASSERT_TRUE(made) << made.error();
  platform::Shell& shell = **made;

  std::mutex m;
  std::condition_variable_any cv;
  std::vector<std::string> heard;
  unsigned long xid = 0;
  std::string failure;
  auto hear = [&](std::string what) {
    {
      std::lock_guard g(m);
      heard.push_back(std::move(what));
    }
    cv.notify_all();
  };
  auto heard_that = [&](std::stop_token stop, const std::string& what) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, stop, std::chrono::seconds(30),
                       [&] { return std::find(heard.begin(), heard.end(), what) != heard.end(); });
  };

  std::jthread user([&](std::stop_token stop) {
    auto give_up = [&](const std::string& why) {
      failure = why;
      shell.exit(3);
    };
    if (!heard_that(stop, "in")) return give_up("the window never had the focus");
    Display* d = XOpenDisplay(nullptr);
    if (!d) return give_up("no display");
    const Window root = DefaultRootWindow(d);
    // A grab that ends.
    XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(d, False);
    XUngrabKeyboard(d, CurrentTime);
    // Another window takes the focus while a grab lasts.
    const Window other = XCreateSimpleWindow(d, root, 600, 600, 50, 50, 0, 0, 0);
    XSelectInput(d, other, StructureNotifyMask);
    XMapWindow(d, other);
    for (XEvent e; XNextEvent(d, &e) == 0 && e.type != MapNotify;) {
    }
    XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    XUngrabKeyboard(d, CurrentTime);
    // The focus rests on the root window with the pointer over the window;
    // then the window takes it.
    XWarpPointer(d, 0, xid, 0, 0, 0, 0, 20, 20);
    XSetInputFocus(d, root, RevertToParent, CurrentTime);
    XSync(d, False);
    (void)shell.set_focus("w");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(d, &focus, &revert);
      if (focus == xid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        XCloseDisplay(d);
        return give_up("the window did not take the focus again");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(d);
    auto back_in = [&] { return std::count(heard.begin(), heard.end(), "in") >= 2 && heard.back() == "in"; };
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, stop, std::chrono::seconds(30), back_in)) {
      lock.unlock();
      return give_up("the window did not hear that it has the focus again");
    }
    lock.unlock();
    // Whatever else the window would hear has come by then.
    (void)shell.post([&] { after(300, [&] { shell.exit(0); }); });
  });

  const int status = shell.run_loop(
      [&]() -> Status {
        platform::WindowSpec spec;
        spec.label = "w";
        spec.title = "focus";
        spec.url = "about:blank";
        spec.inner_size = platform::LogicalSize{300, 200};
        spec.position = platform::LogicalPosition{40, 50};
        if (Status s = shell.build_window(spec); !s) return s;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
          GtkWindow* window = GTK_WINDOW(l->data);
          if (g_strcmp0(gtk_window_get_title(window), "focus") == 0 && gtk_widget_get_window(GTK_WIDGET(window))) {
            xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
          }
        }
        g_list_free(all);
        if (!xid) return fail("the window has no X window");
        // Without a window manager only a shown window's present focuses it.
        if (Status s = shell.set_focus("w"); !s) return s;
        return shell.on_window_event("w", [&](const platform::WindowEvent& e) {
          if (const auto* f = std::get_if<platform::Focused>(&e)) hear(f->focused ? "in" : "out");
          return platform::EventAnswer::Proceed;
        });
      },
      [](platform::RunEvent) {});
  user.request_stop();
  user.join();
  ASSERT_EQ(status, 0) << failure;
  std::lock_guard g(m);
  EXPECT_EQ(heard, (std::vector<std::string>{"in", "out", "in"}));
}

}  // namespace
}  // namespace morva::platform::desktop
