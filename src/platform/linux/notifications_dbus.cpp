/*
 * Shows a notification with one blocking Notify call, after learning whether the server reads
 * markup in bodies. Both calls go through one helper that turns a missing reply into a failed
 * result. The markup answer is shared between threads under the mutex, which is not held while
 * waiting on the server.
 */
#include "platform/linux/notifications_dbus.h"

#include "platform/freedesktop.h"
#include "platform/linux/gobject_util.h"

namespace morva::platform::desktop {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;
// The installed icon's theme name and desktop file, by which the server
// shows the program's icon and groups its notifications.
constexpr const char* kIconName = "morva-timer";

// GLib also fails the call when the reply's type is not `reply_type`, so callers can unpack it
// unchecked. A floating `params` is consumed.
Result<GOwned<GVariant>> notifications_call(GDBusConnection* bus, const char* method, GVariant* params,
                                            const char* reply_type) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kName, kPath, kName, method, params,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs,
                                                nullptr, &raw);
  if (!reply) return fail(message_of(raw, "the notification server did not answer"));
  return GOwned<GVariant>(reply);
}

}  // namespace

// Takes a reference of its own on a given bus, which the destructor drops.
DbusNotifications::DbusNotifications(GDBusConnection* bus, std::string app_name)
    : given_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr), app_name_(std::move(app_name)) {}

DbusNotifications::~DbusNotifications() {
  if (given_) g_object_unref(given_);
}

// Threads that find `markup_` empty together each ask, and the last answer stays. A failed call
// stores nothing, so the next one asks again.
Result<bool> DbusNotifications::reads_markup(GDBusConnection* bus) {
  {
    std::lock_guard g(m_);
    if (markup_) return *markup_;
  }
  auto reply = notifications_call(bus, "GetCapabilities", nullptr, "(as)");
  if (!reply) return std::move(reply).take_error();
  GVariantIter* caps = nullptr;
  g_variant_get(reply->get(), "(as)", &caps);
  bool markup = false;
  // Points into `reply` ("&s" copies nothing), so it is not freed.
  const char* cap = nullptr;
  while (g_variant_iter_next(caps, "&s", &cap)) markup = markup || std::string_view(cap) == "body-markup";
  g_variant_iter_free(caps);
  std::lock_guard g(m_);
  markup_ = markup;
  return markup;
}

Status DbusNotifications::show(std::string_view title, std::string_view body) {
  auto bus = session_bus_or(given_);
  if (!bus) return std::move(bus).take_error();
  auto markup = reads_markup(bus->get());
  if (!markup) return std::move(markup).take_error();
  const std::string summary(title);
  const std::string text = *markup ? freedesktop::escape_markup(body) : std::string(body);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kIconName));
  // Id 0 replaces no earlier notification, the empty list offers no actions, and -1 leaves the
  // expiry to the server. Building the tuple consumes `hints`.
  auto reply = notifications_call(bus->get(), "Notify",
                                  g_variant_new("(susss@asa{sv}i)", app_name_.c_str(), 0u, kIconName, summary.c_str(),
                                                text.c_str(), g_variant_new_strv(nullptr, 0), &hints, -1),
                                  "(u)");
  if (!reply) return std::move(reply).take_error();
  return ok();
}

}  // namespace morva::platform::desktop
