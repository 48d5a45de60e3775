// Small owners for the GLib values the Linux adapter keeps, and the way it
// hands a weak reference of its own to GLib callbacks.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "result.h"

namespace morva::platform::desktop {

// The desktop portal's bus name and object, where its interfaces (settings,
// global shortcuts) are offered.
inline constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct GUnref {
  void operator()(GError* e) const { g_error_free(e); }
  void operator()(GVariant* v) const { g_variant_unref(v); }
  void operator()(GMainContext* c) const { g_main_context_unref(c); }
  void operator()(GDBusConnection* c) const { g_object_unref(c); }
  void operator()(GCancellable* c) const { g_object_unref(c); }
  void operator()(GDBusNodeInfo* n) const { g_dbus_node_info_unref(n); }
  void operator()(char* s) const { g_free(s); }
};
template <class T>
using GOwned = std::unique_ptr<T, GUnref>;

// The error's message without D-Bus's remote-error prefix.
inline std::string message_of(GError* raw, const char* fallback) {
  GOwned<GError> error(raw);
  if (!error) return fallback;
  g_dbus_error_strip_remote_error(error.get());
  return error->message ? error->message : fallback;
}

// The given connection (a new reference), or the process's shared session
// bus when none is given.
inline Result<GOwned<GDBusConnection>> session_bus_or(GDBusConnection* given) {
  if (given) return GOwned<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(given)));
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (!bus) return fail("there is no session bus (" + message_of(raw, "no address") + ")");
  return GOwned<GDBusConnection>(bus);
}

// A weak reference that GLib carries as user data: `hold` makes one on the
// heap, `drop` is its destroy notify, `lock` reads it back.
template <class T>
gpointer hold(const std::shared_ptr<T>& p) {
  return new std::weak_ptr<T>(p);
}
template <class T>
void drop(gpointer data) {
  delete static_cast<std::weak_ptr<T>*>(data);
}
template <class T>
std::shared_ptr<T> lock(gpointer data) {
  return static_cast<std::weak_ptr<T>*>(data)->lock();
}

}  // namespace morva::platform::desktop
