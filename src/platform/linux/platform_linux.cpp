#include "platform/linux/platform_linux.h"

#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "context.h"
#include "platform/linux/facilities.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/stop_signals.h"

namespace morva::platform::desktop {

namespace {

// A restart into an update executes the new program in the same process, so
// the old image's web processes stay its children: nobody would wait for them
// and each would linger as a zombie once it ends. Let GLib reap each child
// that is already there, before this run starts any of its own.
void reap_inherited_children() {
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2 || ppid != self) continue;
    g_child_watch_add(static_cast<GPid>(std::stol(name)), [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); },
                      nullptr);
  }
}

}  // namespace

std::optional<std::string> missing_desktop() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!bus) return "Morva Timer needs a desktop session: it couldn't reach the session bus (D-Bus).";
  // The connection stays GLib's shared one for the facilities.
  g_object_unref(bus);
  return std::nullopt;
}

Platform make_platform(const std::vector<std::string>& argv) {
  reap_inherited_children();
  Platform p = desktop_facilities(argv);
  p.make_shell = [](const context::AppContext& app) { return make_gtk_shell(app, default_options(app)); };
  p.stop_requested = stop_noted;
  return p;
}

}  // namespace morva::platform::desktop
