// Helpers for tests that run on a private D-Bus session bus
// (dbus-run-session): connections of their own, calls that keep the main
// context turning while they wait, bounded polling, and helper processes.
#pragma once

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace morva::testing {

// A connection of the test's own to the session bus: a separate peer.
inline GDBusConnection* new_session_connection() {
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return c;
}

// Turns the default main context until `done` holds; false after a few
// seconds without it.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A method call's reply, or the error's text.
struct Reply {
  GVariant* value = nullptr;
  std::string error;
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply(Reply&& o) noexcept : value(o.value), error(std::move(o.error)) { o.value = nullptr; }
  ~Reply() {
    if (value) g_variant_unref(value);
  }
  explicit operator bool() const { return value != nullptr; }
};

// A blocking call made on another thread while this one turns the main
// context, so that objects exported here can answer it.
inline Reply call(GDBusConnection* c, const std::string& dest, const std::string& path, const std::string& iface,
                  const std::string& method, GVariant* params = nullptr) {
  if (params) g_variant_ref_sink(params);
  auto result = std::async(std::launch::async, [&] {
    Reply r;
    GError* error = nullptr;
    r.value = g_dbus_connection_call_sync(c, dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), params,
                                          nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error) {
      r.error = error->message;
      g_error_free(error);
    }
    return r;
  });
  pump_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
             std::chrono::seconds(15));
  Reply r = result.get();
  if (params) g_variant_unref(params);
  return r;
}

inline Reply get_property(GDBusConnection* c, const std::string& dest, const std::string& path,
                          const std::string& iface, const std::string& name) {
  Reply r = call(c, dest, path, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", iface.c_str(), name.c_str()));
  if (r) {
    GVariant* inner = nullptr;
    g_variant_get(r.value, "(v)", &inner);
    g_variant_unref(r.value);
    r.value = inner;
  }
  return r;
}

// A helper program run for the length of a test.
class Process {
 public:
  explicit Process(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                       nullptr, nullptr, &pid_, &error)) {
      g_error_free(error);
      pid_ = 0;
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { stop(); }
  bool running() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  GPid pid_ = 0;
};

// A peer that answers on a thread of its own: a connection whose objects
// are registered (by `setup`, on that thread) and served there, so that the
// test's thread may call them synchronously.
class PeerThread {
 public:
  explicit PeerThread(std::function<void(GDBusConnection*)> setup) {
    std::promise<void> ready;
    auto done = ready.get_future();
    thread_ = std::thread([this, &ready, setup = std::move(setup)] {
      g_main_context_push_thread_default(context_);
      connection_ = new_session_connection();
      if (connection_) setup(connection_);
      ready.set_value();
      g_main_loop_run(loop_);
      if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
      }
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_pop_thread_default(context_);
    });
    done.wait();
  }
  PeerThread(const PeerThread&) = delete;
  PeerThread& operator=(const PeerThread&) = delete;
  ~PeerThread() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  GDBusConnection* connection() const { return connection_; }

 private:
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

// Owns `name` on `c` (a connection of a PeerThread, from its setup).
inline bool own_name(GDBusConnection* c, const std::string& name) {
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", g_variant_new("(su)", name.c_str(), 4u), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return false;
  guint32 answer = 0;
  g_variant_get(r, "(u)", &answer);
  g_variant_unref(r);
  return answer == 1;
}

// Whether a name has an owner on the bus.
inline bool has_owner(GDBusConnection* c, const std::string& name) {
  Reply r = call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                 g_variant_new("(s)", name.c_str()));
  gboolean owned = FALSE;
  if (r) g_variant_get(r.value, "(b)", &owned);
  return owned;
}

}  // namespace morva::testing
