/*
 * Lets one process own a bus name and passes the arguments of later launches to it. claim first
 * puts an object on the bus through a Listener and only then requests the name. The process that
 * gets the name keeps its Listener and is First; another sends its arguments and directory to the
 * owner with Launch, drops its own Listener and is Handed. Launch calls are answered on the
 * Listener's thread, so both handlers run there and not on the thread that called claim. The
 * destructor releases the name before it takes the Listener down.
 */
#include "platform/linux/single_instance_dbus.h"

#include <algorithm>
#include <climits>
#include <future>
#include <thread>

#include "platform/linux/gobject_util.h"

namespace morva::platform::desktop {

namespace {

constexpr const char* kPath = "/app/morva/timer/Instance";
constexpr const char* kInterface = "app.morva.timer.Instance";
// The interface name here must equal kInterface, and the argument types must match both the
// "(ass)" that claim sends and the "(as&s)" that the handler unpacks.
constexpr const char* kIntrospection = R"xml(<node>
<interface name="app.morva.timer.Instance">
  <method name="Launch"><arg name="args" type="as" direction="in"/><arg name="cwd" type="s" direction="in"/></method>
</interface>
</node>)xml";

// RequestName's answers.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
// Without this flag the bus would queue a later launch for the name, and it could become the owner
// after handing its arguments over.
constexpr guint32 kDoNotQueue = 4;

struct Handlers {
  BusSingleInstance::LaunchArgs also;
  SecondLaunch second;
};

}  // namespace

// The facility's own thread: a main context on which the object answers
// later launches.
struct BusSingleInstance::Listener {
  GOwned<GDBusConnection> bus;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  guint registration = 0;
  std::thread thread;

  // Returns once the thread has registered the object or failed to; error then tells which.
  Listener(GOwned<GDBusConnection> b, Handlers handlers) : bus(std::move(b)) {
    std::promise<std::string> ready;
    auto registered = ready.get_future();
    thread = std::thread([this, &ready, handlers = std::move(handlers)]() mutable {
      // GDBus delivers an object's calls to the thread-default context in force at registration,
      // so this push must come before the register call.
      g_main_context_push_thread_default(context);
      static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
             GDBusMethodInvocation* call, gpointer data) {
            auto* h = static_cast<Handlers*>(data);
            GVariantIter* iter = nullptr;
            const char* cwd = nullptr;
            g_variant_get(params, "(as&s)", &iter, &cwd);
            std::vector<std::string> args;
            const char* a = nullptr;
            while (g_variant_iter_next(iter, "&s", &a)) args.emplace_back(a);
            g_variant_iter_free(iter);
            // Both strings are copied before the reply: cwd and each a point into params, which
            // the invocation keeps alive, and replying gives the invocation up.
            std::string dir(cwd);
            // The later launch ends once it hears back; it need not wait for the work.
            g_dbus_method_invocation_return_value(call, nullptr);
            // This order matters: the second handler takes args by move, so nothing could read
            // them after it.
            if (h->also) h->also(args);
            if (h->second) h->second(std::move(args), std::move(dir));
          },
          nullptr, nullptr, {}};
      GError* raw = nullptr;
      registration = g_dbus_connection_register_object(
          bus.get(), kPath, info->interfaces[0], &vtable, new Handlers(std::move(handlers)),
          [](gpointer data) { delete static_cast<Handlers*>(data); }, &raw);
      ready.set_value(registration ? std::string() : message_of(raw, "the program's object could not be put on the bus"));
      // When registration failed the loop is skipped and the thread ends, but the destructor still
      // has to join it.
      if (registration) g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
    error = registered.get();
  }

  // Must run on a thread other than the listener's own, since it joins that one.
  ~Listener() {
    if (registration) g_dbus_connection_unregister_object(bus.get(), registration);
    // Quit from inside the thread's loop: a quit given before the thread has
    // entered g_main_loop_run would be lost and the join would never end.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer l) {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(quit, context);
    g_source_unref(quit);
    thread.join();
    // Calls already queued for the context go with it.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  std::string error;
};

BusSingleInstance::BusSingleInstance(GDBusConnection* bus, std::string name, LaunchArgs also,
                                     std::chrono::milliseconds answer_wait)
    : given_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr),
      name_(std::move(name)),
      also_(std::move(also)),
      answer_wait_(answer_wait) {}

BusSingleInstance::~BusSingleInstance() {
  // claim drops the listener whenever it fails to get the name, so one still here means the name
  // is held. The call waits at most 1000 ms and its outcome is ignored.
  if (listener_) {
    // Give the name back at once, so that a launch right after this one runs.
    g_dbus_connection_call_sync(listener_->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr,
                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  }
  listener_.reset();
  if (given_) g_object_unref(given_);
}

Result<InstanceRole> BusSingleInstance::claim(std::vector<std::string> args, std::string cwd,
                                              SecondLaunch on_second_launch) {
  auto bus = session_bus_or(given_);
  if (!bus) return std::move(bus).take_error();
  GDBusConnection* c = bus->get();
  // The object is there before the name is, so no later launch finds one
  // without the other.
  if (!listener_) {
    // also_ is copied, so a later claim that has to build a new listener can pass it again.
    auto listener = std::make_unique<Listener>(std::move(*bus), Handlers{also_, std::move(on_second_launch)});
    if (!listener->error.empty()) return fail(listener->error);
    listener_ = std::move(listener);
  }
  // The connection was moved into the listener above, and a repeated claim must use the one its
  // object is registered on.
  c = listener_->bus.get();
  // Twice: the running program may end between the two calls. One that is
  // there but does not answer is not asked again.
  for (int attempt = 0;; ++attempt) {
    GError* raw = nullptr;
    GOwned<GVariant> reply(g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "RequestName",
                                                       g_variant_new("(su)", name_.c_str(), kDoNotQueue),
                                                       G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                       &raw));
    if (!reply) {
      listener_.reset();
      return fail(message_of(raw, "the session bus refused the program's name"));
    }
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    // A repeated claim on the owning connection gets kAlreadyOwner and is First again.
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) return InstanceRole::First;

    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    // args is only read here, because a second attempt may have to send it again.
    for (const auto& a : args) g_variant_builder_add(&list, "s", a.c_str());
    // GLib takes a timeout of -1 as its own default, so zero and negative waits become 1 ms; 10
    // seconds gives 10000, and larger values stop at INT_MAX.
    const int wait_ms = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(answer_wait_.count(), 1, INT_MAX));
    GOwned<GVariant> handed(g_dbus_connection_call_sync(c, name_.c_str(), kPath, kInterface, "Launch",
                                                        g_variant_new("(ass)", &list, cwd.c_str()), nullptr,
                                                        G_DBUS_CALL_FLAGS_NONE, wait_ms, nullptr, &raw));
    if (handed) {
      listener_.reset();
      return InstanceRole::Handed;
    }
    // If the owner quits after attempt 0 was refused the name, Launch fails with an error other
    // than a timeout, and attempt 1 requests the name again and can become First. A timeout ends
    // the claim at once.
    const bool silent = g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    const std::string why = message_of(raw, "no answer");
    if (silent || attempt > 0) {
      listener_.reset();
      return fail("another Morva Timer is running but didn't take this launch: " + why);
    }
  }
}

}  // namespace morva::platform::desktop
