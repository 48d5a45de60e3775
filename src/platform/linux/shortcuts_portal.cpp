#include "platform/linux/shortcuts_portal.h"

#include <X11/Xlib.h>
// Xlib names its own Status type with a macro.
#undef Status
#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/accelerator.h"
#include "platform/linux/gobject_util.h"

namespace morva::platform::desktop {

namespace {

constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr const char* kShortcutId = "quick-bar";

std::atomic<unsigned> g_tokens{0};

std::string token() { return "morva" + std::to_string(getpid()) + "_" + std::to_string(++g_tokens); }

// The portal's answer to one request: its code (0 granted, 1 cancelled by
// the user, 2 otherwise ended) and its results.
struct Answer {
  uint32_t code = 2;
  GOwned<GVariant> results;
};

// Makes a portal request and waits for its Response on a context of its
// own, so that it works on any thread, the main one included. `cancel` ends
// the wait early.
Result<Answer> request(GDBusConnection* bus, const char* method, GVariant* params, const std::string& handle_token,
                       std::chrono::milliseconds within, GCancellable* cancel) {
  // The request's object path is known before the call, so the answer
  // cannot come before the subscription.
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + handle_token;

  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  struct Wait {
    bool done = false;
    Answer answer;
  } wait;
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, kPortal, kRequest, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GVariant* results = nullptr;
        g_variant_get(params, "(u@a{sv})", &w->answer.code, &results);
        w->answer.results.reset(results);
        w->done = true;
      },
      &wait, nullptr);
  GError* error = nullptr;
  GOwned<GVariant> reply(g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kShortcuts, method, params,
                                                     G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                     static_cast<int>(within.count()), cancel, &error));
  std::string failed = reply ? std::string() : message_of(error, "the desktop's portal did not answer");
  if (reply) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!wait.done && !g_cancellable_is_cancelled(cancel) && std::chrono::steady_clock::now() < end) {
      if (!g_main_context_iteration(context, FALSE)) g_usleep(2000);
    }
    if (!wait.done) failed = "the desktop's portal did not answer in time";
  }
  // A stop reads the same whether it caught the call itself or the wait for
  // the user's answer.
  if (g_cancellable_is_cancelled(cancel)) failed = "the registration was given up";
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_context_pop_thread_default(context);
  // The unsubscription's last callbacks run on the context before it goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);
  if (!failed.empty()) return fail(failed);
  return std::move(wait.answer);
}

// What a list of the portal's shortcuts (a(sa{sv})) says of ours: its
// trigger description, none when it is listed without one (no key bound),
// or nothing when the list leaves it out.
std::optional<BoundKeys> keys_in(GVariant* shortcuts) {
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* props = nullptr;
  std::optional<BoundKeys> found;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
    GOwned<GVariant> owned(props);
    if (found || std::string_view(id) != kShortcutId) continue;
    const char* trigger = nullptr;
    found = BoundKeys();
    if (g_variant_lookup(props, "trigger_description", "&s", &trigger) &&
        std::string_view(trigger).find_first_not_of(" \t") != std::string_view::npos) {
      found = BoundKeys(trigger);
    }
  }
  return found;
}

// Closing a portal session takes its shortcuts away with it.
void close_session(GDBusConnection* bus, const std::string& session) {
  g_dbus_connection_call(bus, kPortal, session.c_str(), kSession, "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, nullptr, nullptr);
}

}  // namespace

bool wayland_session() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string_view(type) == "wayland");
}

struct PortalShortcuts::State {
  // Held across a whole registration, waits included, so registrations
  // take turns; presses and unregister_all never take it.
  std::mutex registering;
  // The fields below; never held while waiting on the portal.
  std::mutex m;
  GDBusConnection* bus = nullptr;
  GMainContext* main = nullptr;
  std::chrono::milliseconds within{0};
  std::string session;
  guint activated = 0;
  guint deactivated = 0;
  guint changed = 0;
  bool listening = false;
  std::shared_ptr<std::function<void(KeyState)>> handler;
  std::shared_ptr<std::function<void(BoundKeys)>> rebound;

  ~State() {
    if (bus) {
      if (activated) g_dbus_connection_signal_unsubscribe(bus, activated);
      if (deactivated) g_dbus_connection_signal_unsubscribe(bus, deactivated);
      if (changed) g_dbus_connection_signal_unsubscribe(bus, changed);
      g_object_unref(bus);
    }
    if (main) g_main_context_unref(main);
  }

  Status open() {
    if (bus) return ok();
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return fail(message_of(error, "there is no session bus"));
    return ok();
  }

  // Presses reach the handler on the main context, for the session in force.
  // The subscription is made on that context, which a registration on
  // another thread cannot take while the main loop holds it: it is then
  // made there, before any binding can have been confirmed. Called with `m`
  // held, which that subscription takes: it always goes through a source of
  // the context, never runs here and now (as g_main_context_invoke does
  // when the context comes free in the meantime).
  void listen(const std::shared_ptr<State>& self) {
    if (listening) return;
    listening = true;
    if (g_main_context_acquire(main)) {
      subscribe(self);
      g_main_context_release(main);
      return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) {
          if (auto state = static_cast<std::weak_ptr<State>*>(data)->lock()) {
            std::lock_guard g(state->m);
            state->subscribe(state);
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<State>(self), [](gpointer d) { delete static_cast<std::weak_ptr<State>*>(d); });
    g_source_attach(source, main);
    g_source_unref(source);
  }

  // On a thread that owns the main context.
  void subscribe(const std::shared_ptr<State>& self) {
    auto on_signal = [](GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* params, gpointer data) {
      auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
      if (!state) return;
      const char* session = nullptr;
      const char* id = nullptr;
      g_variant_get_child(params, 0, "&o", &session);
      g_variant_get_child(params, 1, "&s", &id);
      std::shared_ptr<std::function<void(KeyState)>> handler;
      {
        std::lock_guard g(state->m);
        if (state->session != session || std::string_view(id) != kShortcutId) return;
        handler = state->handler;
      }
      if (handler && *handler) {
        (*handler)(std::string_view(signal) == "Activated" ? KeyState::Pressed : KeyState::Released);
      }
    };
    // The user bound other keys, or none, in the desktop's settings.
    auto on_changed = [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                         gpointer data) {
      auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
      if (!state || !g_variant_is_of_type(params, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
      const char* session = nullptr;
      g_variant_get_child(params, 0, "&o", &session);
      GOwned<GVariant> shortcuts(g_variant_get_child_value(params, 1));
      // A change of other shortcuts leaves ours as it was.
      auto keys = keys_in(shortcuts.get());
      if (!keys) return;
      std::shared_ptr<std::function<void(BoundKeys)>> rebound;
      {
        std::lock_guard g(state->m);
        if (state->session != session) return;
        rebound = state->rebound;
      }
      if (rebound && *rebound) (*rebound)(std::move(*keys));
    };
    g_main_context_push_thread_default(main);
    const auto subscribe = [&](const char* signal, GDBusSignalCallback callback) {
      return g_dbus_connection_signal_subscribe(
          bus, kPortal, kShortcuts, signal, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback,
          new std::weak_ptr<State>(self), [](gpointer d) { delete static_cast<std::weak_ptr<State>*>(d); });
    };
    activated = subscribe("Activated", on_signal);
    deactivated = subscribe("Deactivated", on_signal);
    changed = subscribe("ShortcutsChanged", on_changed);
    g_main_context_pop_thread_default(main);
  }
};

PortalShortcuts::PortalShortcuts(GDBusConnection* bus, std::chrono::milliseconds answer_within)
    : state_(std::make_shared<State>()) {
  if (bus) state_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  state_->main = g_main_context_ref_thread_default();
  state_->within = answer_within;
}

PortalShortcuts::~PortalShortcuts() { (void)unregister_all(); }

Result<std::string> PortalShortcuts::trigger_of(std::string_view accelerator) {
  auto combo = accelerator::parse(accelerator);
  if (!combo) return fail(combo.error());
  const char* key = XKeysymToString(static_cast<KeySym>(combo->keysym));
  if (!key) return fail("the key has no name the desktop reads");
  // The portal's triggers name no level-3 shift, and AltGr is not Alt.
  if (combo->modifiers & accelerator::kAltGr) return fail("the desktop's shortcut portal takes no AltGr shortcuts");
  std::string out;
  const std::pair<uint32_t, const char*> names[] = {{accelerator::kControl, "CTRL"},
                                                    {accelerator::kAlt, "ALT"},
                                                    {accelerator::kShift, "SHIFT"},
                                                    {accelerator::kSuper, "LOGO"}};
  for (const auto& [bit, name] : names) {
    if (combo->modifiers & bit) out += std::string(name) + "+";
  }
  return out + key;
}

bool PortalShortcuts::available() {
  {
    std::lock_guard g(state_->m);
    if (!state_->open()) return false;
  }
  GOwned<GVariant> version(g_dbus_connection_call_sync(
      state_->bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kShortcuts, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr));
  return version != nullptr;
}

bool PortalShortcuts::may_wait_on_user() { return true; }

Result<BoundKeys> PortalShortcuts::register_shortcut(std::string_view accelerator,
                                                    std::function<void(KeyState)> handler, std::stop_token stop) {
  auto trigger = trigger_of(accelerator);
  if (!trigger) return fail(trigger.error());
  State& s = *state_;
  std::lock_guard turn(s.registering);
  {
    std::lock_guard g(s.m);
    if (auto opened = s.open(); !opened) return std::move(opened).take_error();
    s.listen(state_);
  }
  // Once open, the bus stays until the state goes: the waits below read it
  // without the lock.
  GOwned<GCancellable> cancel(g_cancellable_new());
  std::stop_callback on_stop(stop, [&cancel] { g_cancellable_cancel(cancel.get()); });

  const std::string session_token = token(), create_token = token();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(create_token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
  auto created = request(s.bus, "CreateSession", g_variant_new("(a{sv})", &options), create_token, s.within,
                         cancel.get());
  if (!created) return fail(created.error());
  if (created->code != 0) return fail("the desktop refused a session for shortcuts");
  std::string session;
  if (GOwned<GVariant> handle{g_variant_lookup_value(created->results.get(), "session_handle", nullptr)}) {
    if (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
      session = g_variant_get_string(handle.get(), nullptr);
    }
  }
  if (!g_variant_is_object_path(session.c_str())) return fail("the desktop's portal gave no session");

  const std::string bind_token = token();
  GVariantBuilder shortcut;
  g_variant_builder_init(&shortcut, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&shortcut, "{sv}", "description", g_variant_new_string("Open or close the quick bar"));
  g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger", g_variant_new_string(trigger->c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(s@a{sv})", kShortcutId, g_variant_builder_end(&shortcut));
  GVariantBuilder bind_options;
  g_variant_builder_init(&bind_options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&bind_options, "{sv}", "handle_token", g_variant_new_string(bind_token.c_str()));
  auto bound = request(s.bus, "BindShortcuts",
                       g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &bind_options),
                       bind_token, s.within, cancel.get());
  std::string refused;
  if (!bound) {
    refused = bound.error();
  } else if (bound->code == 1) {
    refused = "the shortcut was not confirmed";
  } else if (bound->code != 0) {
    refused = "the desktop refused the shortcut";
  }
  if (!refused.empty()) {
    close_session(s.bus, session);
    return fail(refused);
  }
  // The user may have confirmed the dialog with other keys, or with none.
  BoundKeys keys{std::string(accelerator)};
  if (GOwned<GVariant> listed{
          g_variant_lookup_value(bound->results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))}) {
    keys = keys_in(listed.get()).value_or(BoundKeys());
  }
  std::lock_guard g(s.m);
  // A session that came in meanwhile would keep its shortcut bound.
  if (!s.session.empty()) close_session(s.bus, s.session);
  s.session = session;
  s.handler = std::make_shared<std::function<void(KeyState)>>(std::move(handler));
  return keys;
}

void PortalShortcuts::on_rebound(std::function<void(BoundKeys)> handler) {
  std::lock_guard g(state_->m);
  state_->rebound = std::make_shared<std::function<void(BoundKeys)>>(std::move(handler));
}

Status PortalShortcuts::unregister_all() {
  State& s = *state_;
  std::lock_guard g(s.m);
  s.handler.reset();
  if (s.session.empty()) return ok();
  close_session(s.bus, s.session);
  s.session.clear();
  return ok();
}

}  // namespace morva::platform::desktop
