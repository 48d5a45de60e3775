/*
 * Shows a tray item with its menu by serving two D-Bus interfaces on the session bus, and passes
 * clicks and menu choices to the handlers in the spec. create checks the icon, builds a shared
 * Core and starts it: both objects go on the bus first, then a bus name is requested, and the
 * outcome of that request starts the watch for the watcher, which is sent a registration whenever
 * it appears. After that, hosts pull state through property reads, while the setters change the
 * stored state and emit a signal. Item owns Core and stops it on destruction; GLib's callbacks
 * only borrow it.
 */
#include "platform/linux/status_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/freedesktop.h"
#include "platform/linux/dbusmenu.h"
#include "platform/linux/gobject_util.h"

namespace morva::platform::desktop {

namespace {

// register_with sends a bus name and no path, so the watcher and the hosts must find the item at
// this conventional path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemId = "morva-timer";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Unlike the item's path this one is a free choice, because hosts learn it from the item's Menu
// property.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kTitle = "Morva Timer";
constexpr const char* kCouldNot = "Morva Timer couldn't show its status-bar item: ";

// start picks the interfaces by position, the item's first and the menu's second, so their order
// here matters. The types given must match what item_property, menu_property and the method
// replies build, since GDBus checks values against them. Calls to methods not listed here are
// refused by GDBus before they reach on_item_call.
constexpr const char* kIntrospection = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <property name="XAyatanaLabel" type="s" access="read"/>
  <property name="XAyatanaLabelGuide" type="s" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
  <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
</interface>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg type="i" name="parentId" direction="in"/>
    <arg type="i" name="recursionDepth" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="u" name="revision" direction="out"/>
    <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="name" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="eventId" direction="in"/>
    <arg type="v" name="data" direction="in"/>
    <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg type="a(isvu)" name="events" direction="in"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg type="i" name="id" direction="in"/>
    <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="ai" name="updatesNeeded" direction="out"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg type="a(ia{sv})" name="updatedProps"/>
    <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
</interface>
</node>)xml";

GDBusNodeInfo* introspection() {
  // Parsed on the first call and kept for the life of the process, so every item shares one
  // description.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// Expects an array of strings. "&s" only borrows each string from the variant, but emplace_back
// copies it, so the result may outlive the argument.
std::vector<std::string> strings_of(GVariant* as) {
  std::vector<std::string> out;
  GVariantIter it;
  g_variant_iter_init(&it, as);
  const char* s = nullptr;
  while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
  return out;
}

// The portal's colour scheme (1 prefers dark, 2 prefers light, 0 says
// nothing); older portals wrap the value in one more variant.
std::optional<uint32_t> colour_scheme(GVariant* value) {
  // Takes a reference of its own, so that each reset in the loop releases only what this function
  // holds. A SettingChanged value arrives already unwrapped as a uint32 and skips the loop; the
  // child of a Read reply is still a variant, so it is unwrapped once, or twice if the portal
  // nested it.
  GOwned<GVariant> v(g_variant_ref(value));
  while (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) v.reset(g_variant_get_variant(v.get()));
  if (!g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(v.get());
}

// Errors that say the watcher is not there yet rather than anything about
// hosts: it takes its bus name before it offers its object, so a first call
// can find no object, method or interface; or it has just gone; or the call
// was called off.
bool not_there_yet(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return true;
  // Other errors, such as access denied or a timeout, are left out on purpose of this list:
  // follow_hosts then treats the watcher as one that can't answer, and assumes that it has a host.
  for (GDBusError code : {G_DBUS_ERROR_UNKNOWN_OBJECT, G_DBUS_ERROR_UNKNOWN_METHOD, G_DBUS_ERROR_UNKNOWN_INTERFACE,
                          G_DBUS_ERROR_SERVICE_UNKNOWN, G_DBUS_ERROR_NAME_HAS_NO_OWNER}) {
    if (g_error_matches(error, G_DBUS_ERROR, code)) return true;
  }
  return false;
}

// Numbers the items of this process so that several can each own a distinct bus name; atomic, so
// items made on different threads can't draw the same number.
std::atomic<int> g_items{0};

class Item;

// Everything GLib's callbacks reach, held weakly by them.
class Core : public std::enable_shared_from_this<Core> {
 public:
  // Takes its own reference to the connection and remembers the thread's default main context,
  // where the retry timer and menu changes are later run. Nothing is registered here, because
  // shared_from_this doesn't work until the constructor has returned; start does that.
  Core(GDBusConnection* bus, TraySpec spec, StatusItem::Notice notice)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        context_(g_main_context_ref_thread_default()),
        spec_(std::move(spec)),
        menu_(node_of(spec_.menu)),
        notice_(std::move(notice)),
        picture_(spec_.icon),
        is_template_(spec_.icon_is_template),
        tooltip_(spec_.tooltip),
        cancel_(g_cancellable_new()) {
    // The increment comes first, so the first item of process 4242 is named
    // org.kde.StatusNotifierItem-4242-1 and the second ends in -2.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++g_items);
    // Needs picture_, is_template_ and light_panel_ to be initialised, and fills the pixmaps
    // before any host can read IconPixmap.
    pixmap_ = render();
  }

  // Must be called on a Core already held by a shared_ptr. On failure some registrations may
  // remain, and the caller has to run stop to remove them.
  Status start();
  void stop();

  const std::string& bus_name() const { return bus_name_; }
  std::optional<Rect> rect() const { return rect_; }
  // Runs the hook at once if a registration has already succeeded, otherwise keeps it for the
  // first success. Only one hook is kept, so a second call before then replaces the first.
  void on_registered(std::function<void()> done) {
    if (registered_) {
      if (done) done();
    } else {
      registered_hook_ = std::move(done);
    }
  }
  Status set_tooltip(std::string tooltip);
  Status set_picture(std::vector<Picture> sizes, bool is_template);
  Status set_label(const std::string& label, const std::string& guide);

 private:
  static void on_item_call(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                           GVariant* params, GDBusMethodInvocation* call, gpointer data);
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char* interface, const char* name,
                          GError** error, gpointer data);

  void item_call(const std::string& method, GVariant* params, GDBusMethodInvocation* call);
  void menu_call(const std::string& method, GVariant* params, GDBusMethodInvocation* call);
  GVariant* item_property(const std::string& name);
  GVariant* menu_property(const std::string& name);
  // Runs the node's action; false for an id that names no item.
  bool menu_event(int32_t id, const std::string& event);

  // Called when the bus name is gained, and when it is lost or can't be had. Whichever comes first
  // starts the watch for the watcher; a later change only affects the name that the next
  // registration sends.
  void name_owned(bool owned) {
    name_owned_ = owned;
    watch_for_watcher();
  }
  void watch_for_watcher();
  void register_with(const char* watcher);
  void registered() {
    registered_ = true;
    // The watcher surely offers its object now, whatever it said before.
    if (!watcher_.empty()) follow_hosts(watcher_);
    // The hook is moved out before it runs, so it fires once, even if the item registers again
    // with a restarted watcher, and it may itself touch registered_hook_.
    if (auto hook = std::exchange(registered_hook_, {})) hook();
  }
  // A watcher takes its name before it offers its object: a refusal is
  // tried again a few times before it counts.
  void registration_failed(const std::string& why);
  void say_once(const std::string& why);
  void read_panel_colour();
  void panel_colour(uint32_t scheme);
  void enabled_changed(int32_t id);
  // Asks the watcher whether a host is registered, and hears when one comes
  // or goes.
  void follow_hosts(const std::string& watcher);
  void hosts(bool registered);
  std::vector<std::vector<uint8_t>> render() const;
  void emit(const char* path, const char* interface, const char* signal, GVariant* params = nullptr);

  GOwned<GDBusConnection> bus_;
  GOwned<GMainContext> context_;
  // Declared ahead of menu_, picture_, is_template_ and tooltip_, whose initialisers read it;
  // members are initialised in declaration order. Its icon is never changed afterwards, because
  // IconName compares the current picture with it.
  TraySpec spec_;
  MenuExport menu_;
  StatusItem::Notice notice_;
  std::string bus_name_;
  std::vector<Picture> picture_;
  bool is_template_;
  std::string tooltip_;
  std::string label_;
  std::string guide_;
  // The bytes sent to hosts, one entry for each entry of picture_ at the same index. It must be
  // rendered again whenever picture_ or is_template_ changes, or light_panel_ does for a template.
  std::vector<std::vector<uint8_t>> pixmap_;
  // Empty until something is known about hosts, which is different from false: the first answer is
  // reported even when it is "no host".
  std::optional<bool> host_;
  guint host_signals_[2] = {0, 0};
  // Template pictures are inked for a dark panel until the desktop says
  // it prefers light.
  bool light_panel_ = false;
  // Empty until the first click, as the protocol only gives a position along with one.
  std::optional<Rect> rect_;
  // Shared by all the asynchronous calls, so that stop can call them off together.
  GOwned<GCancellable> cancel_;
  guint registration_ = 0;
  guint menu_registration_ = 0;
  guint owner_ = 0;
  guint watch_ = 0;
  guint portal_signal_ = 0;
  // Holds a reference of its own and is non-null only while a retry is pending.
  GSource* retry_ = nullptr;
  // The unique name of the connection that owns the watcher's name, empty while there is none.
  // Comparing it tells a restarted watcher from the one that was asked.
  std::string watcher_;
  // Refusals counted since the current watcher appeared; a new watcher starts from zero again.
  int attempts_ = 0;
  // Set by the first success and never cleared, not even when the watcher leaves.
  bool registered_ = false;
  std::function<void()> registered_hook_;
  bool name_owned_ = false;
  bool said_ = false;
};

std::vector<std::vector<uint8_t>> Core::render() const {
  const auto ink = light_panel_ ? freedesktop::kInkForLightPanel : freedesktop::kInkForDarkPanel;
  std::vector<std::vector<uint8_t>> out;
  out.reserve(picture_.size());
  for (const Picture& p : picture_) {
    // An entry is pushed for every picture, even if its bytes come out empty, because pixmaps
    // matches the two vectors by index.
    out.push_back(freedesktop::argb32_network(is_template_ ? freedesktop::tint(p, ink) : p));
  }
  return out;
}

void Core::emit(const char* path, const char* interface, const char* signal, GVariant* params) {
  // A failed emission means the bus is gone; the next change tries again.
  g_dbus_connection_emit_signal(bus_.get(), nullptr, path, interface, signal, params, nullptr);
}

Status Core::start() {
  // One table serves both objects, and the callbacks tell them apart by interface name. There is
  // no setter because all the properties are read-only.
  static const GDBusInterfaceVTable vtable = {on_item_call, on_get, nullptr, {}};
  GError* raw = nullptr;
  // Both objects are exported before the name is requested and the watcher told, since a host may
  // start reading properties as soon as it hears of the item.
  registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, introspection()->interfaces[0], &vtable,
                                                    hold(shared_from_this()), drop<Core>, &raw);
  if (!registration_) return fail(message_of(raw, "the item could not be put on the bus"));
  menu_registration_ = g_dbus_connection_register_object(bus_.get(), kMenuPath, introspection()->interfaces[1],
                                                         &vtable, hold(shared_from_this()), drop<Core>, &raw);
  if (!menu_registration_) return fail(message_of(raw, "the menu could not be put on the bus"));

  // set_enabled may come from any thread; the menu's signal goes out here.
  std::weak_ptr<Core> weak = weak_from_this();
  // The callback keeps the context alive but holds Core weakly, so a menu node that outlives the
  // item neither keeps Core in memory nor reaches a dead one.
  std::shared_ptr<GMainContext> context(g_main_context_ref(context_.get()), g_main_context_unref);
  for (size_t id = 0; id < menu_.nodes().size(); ++id) {
    menu_.nodes()[id]->on_changed([weak, context, id] {
      // GLib passes only a plain pointer, so the job lives on the heap and the destroy notifier
      // below deletes it. When set_enabled is called on the thread that owns the context, the job
      // runs immediately instead of being queued.
      auto job = new std::function<void()>([weak, id] {
        if (auto core = weak.lock()) core->enabled_changed(static_cast<int32_t>(id));
      });
      g_main_context_invoke_full(
          context.get(), G_PRIORITY_DEFAULT,
          [](gpointer f) {
            (*static_cast<std::function<void()>*>(f))();
            return G_SOURCE_REMOVE;
          },
          job, [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
    });
  }

  // Register with the watcher once the name is ours; if it cannot be had,
  // the unique name serves.
  owner_ = g_bus_own_name_on_connection(
      bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer data) {
        if (auto core = lock<Core>(data)) core->name_owned(true);
      },
      [](GDBusConnection*, const char*, gpointer data) {
        if (auto core = lock<Core>(data)) core->name_owned(false);
      },
      hold(shared_from_this()), drop<Core>);
  read_panel_colour();
  return ok();
}

void Core::stop() {
  // Pending calls now end with a cancelled error, which their callbacks drop without a retry, a
  // notice or a report about hosts. Those callbacks still run, and that is how their heap data
  // gets freed.
  g_cancellable_cancel(cancel_.get());
  if (retry_) {
    // Destroying the source detaches it from the context; the unref then gives up the reference
    // that retry_ held.
    g_source_destroy(retry_);
    g_source_unref(retry_);
    retry_ = nullptr;
  }
  // Clears the handlers set in start, so a later change to a node no longer posts jobs for this
  // item.
  for (const auto& node : menu_.nodes()) node->on_changed({});
  if (watch_) g_bus_unwatch_name(watch_);
  if (owner_) g_bus_unown_name(owner_);
  if (portal_signal_) g_dbus_connection_signal_unsubscribe(bus_.get(), portal_signal_);
  for (guint& id : host_signals_) {
    if (id) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    id = 0;
  }
  if (menu_registration_) g_dbus_connection_unregister_object(bus_.get(), menu_registration_);
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  // Zero marks an id as unused. The same checks let stop clean up after a start that failed
  // halfway, or run twice.
  watch_ = owner_ = portal_signal_ = menu_registration_ = registration_ = 0;
}

void Core::watch_for_watcher() {
  // Both outcomes of the name request lead here, and the name may be lost later, so only the first
  // call sets up a watch.
  if (watch_) return;
  watch_ = g_bus_watch_name_on_connection(
      bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer data) {
        if (auto core = lock<Core>(data)) {
          // owner is the unique name, for example :1.40. Calls go to that connection rather than
          // to the well-known name, so an answer can be matched to the watcher that gave it.
          core->watcher_ = owner;
          core->attempts_ = 0;
          core->register_with(owner);
          core->follow_hosts(owner);
        }
      },
      [](GDBusConnection*, const char*, gpointer data) {
        // Not a failure of the item: at login the panel may come later, and
        // at logout it often leaves first. Whoever hears on_host decides
        // what to tell.
        if (auto core = lock<Core>(data)) {
          // Cleared first, so that a late reply, a pending retry or a host signal finds no watcher
          // to act on. If no watcher is running at startup, this also makes the first report "no
          // host".
          core->watcher_.clear();
          core->hosts(false);
        }
      },
      hold(shared_from_this()), drop<Core>);
}

void Core::follow_hosts(const std::string& watcher) {
  // The signals are subscribed once and matched on the well-known name, so they keep working when
  // the watcher restarts under another unique name.
  if (!host_signals_[0]) {
    const char* names[2] = {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"};
    for (int i = 0; i < 2; ++i) {
      // A host that comes or goes: ask again rather than trust the signal,
      // since one of several hosts may have left.
      host_signals_[i] = g_dbus_connection_signal_subscribe(
          bus_.get(), kWatcher, kWatcher, names[i], kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer data) {
            if (auto core = lock<Core>(data); core && !core->watcher_.empty()) core->follow_hosts(core->watcher_);
          },
          hold(shared_from_this()), drop<Core>);
    }
  }
  // The answer counts only while the watcher asked is still the one.
  struct Asked {
    std::weak_ptr<Core> core;
    std::string watcher;
  };
  g_dbus_connection_call(
      bus_.get(), watcher.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the Asked allocated for this call, so each of the returns below frees it.
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GError* raw = nullptr;
        GOwned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GOwned<GError> error(raw);
        auto core = asked->core.lock();
        // If the watcher restarted from :1.40 to :1.90 in the meantime, the answer from :1.40 is
        // dropped here.
        if (!core || core->watcher_ != asked->watcher) return;
        // Not known yet: the registration's success and every host signal
        // ask again.
        if (error && not_there_yet(error.get())) return;
        // A watcher that cannot say otherwise is taken at its word that it
        // serves a host.
        bool registered = true;
        if (reply) {
          // The reply has the type (v): child 0 is the variant and its content is the property. If
          // that isn't a boolean, the assumption of true stands.
          GOwned<GVariant> value(g_variant_get_child_value(reply.get(), 0));
          GOwned<GVariant> inner(g_variant_get_variant(value.get()));
          if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN)) registered = g_variant_get_boolean(inner.get());
        }
        core->hosts(registered);
      },
      new Asked{weak_from_this(), watcher});
}

void Core::hosts(bool registered) {
  // An empty host_ equals neither true nor false, so the first answer always passes. Later only
  // changes do, and repeated queries don't call on_host again.
  if (host_ == registered) return;
  host_ = registered;
  if (spec_.on_host) spec_.on_host(registered);
}

void Core::register_with(const char* watcher) {
  // Asynchronous: the watcher calls back into the item before it answers.
  const char* name = name_owned_ ? bus_name_.c_str() : g_dbus_connection_get_unique_name(bus_.get());
  g_dbus_connection_call(
      bus_.get(), watcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem", g_variant_new("(s)", name), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GOwned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        // Core is locked before drop, because drop releases the holder that data points to. It is
        // called by hand since g_dbus_connection_call takes no destroy notifier.
        auto core = lock<Core>(data);
        drop<Core>(data);
        if (reply && core) core->registered();
        if (reply || !core || g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          if (raw) g_error_free(raw);
          return;
        }
        core->registration_failed(message_of(raw, "the status-bar host refused the item"));
      },
      hold(shared_from_this()));
}

void Core::registration_failed(const std::string& why) {
  constexpr int kAttempts = 6;
  // With the watcher gone there is nothing to retry or report; the next one to appear is sent a
  // fresh registration.
  if (watcher_.empty()) return;
  // The first five refusals each lead to another try, and the sixth is reported.
  if (++attempts_ >= kAttempts) return say_once(why);
  // Keeps a single timer: overwriting retry_ would lose the reference to the one still pending.
  if (retry_) return;
  // The count has already been raised, so the waits are 100, 200, 400, 800 and 1600 ms, about 3.1
  // seconds in all before the sixth refusal.
  retry_ = g_timeout_source_new(50u << attempts_);
  g_source_set_callback(
      retry_,
      [](gpointer data) {
        if (auto core = lock<Core>(data)) {
          // Gives up Core's reference and clears the field before registering again, so that
          // another refusal can set a new timer. Returning G_SOURCE_REMOVE takes the source off
          // the context.
          g_source_unref(core->retry_);
          core->retry_ = nullptr;
          if (!core->watcher_.empty()) core->register_with(core->watcher_.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      hold(shared_from_this()), drop<Core>);
  // Attached to the context remembered at construction, so the retry runs there even if that isn't
  // the global default one.
  g_source_attach(retry_, context_.get());
}

void Core::say_once(const std::string& why) {
  // One notice in the life of the item: a later watcher that refuses as well is not reported
  // again.
  if (said_) return;
  said_ = true;
  const std::string line = kCouldNot + why;
  if (notice_) {
    notice_(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void Core::read_panel_colour() {
  // Subscribed before the current value is read, so a change made between the two steps isn't
  // missed.
  portal_signal_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, kPortalSettings, "SettingChanged", kPortalPath, "org.freedesktop.appearance",
      G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
        const char* ns = nullptr;
        const char* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(params, "(&s&sv)", &ns, &key, &value);
        // The "v" format hands over a new reference, so it is given an owner before the early
        // return. ns and key are only borrowed from params.
        GOwned<GVariant> owned(value);
        auto core = lock<Core>(data);
        // The match above covers the whole appearance namespace, so changes to its other keys
        // arrive here too.
        if (!core || std::string_view(key) != "color-scheme") return;
        if (auto scheme = colour_scheme(value)) core->panel_colour(*scheme);
      },
      hold(shared_from_this()), drop<Core>);
  g_dbus_connection_call(
      bus_.get(), kPortal, kPortalPath, kPortalSettings, "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, cancel_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // No portal, or one without the setting: the default ink stands.
        GOwned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        auto core = lock<Core>(data);
        drop<Core>(data);
        if (!reply || !core) return;
        GOwned<GVariant> value(g_variant_get_child_value(reply.get(), 0));
        if (auto scheme = colour_scheme(value.get())) core->panel_colour(*scheme);
      },
      hold(shared_from_this()));
}

void Core::panel_colour(uint32_t scheme) {
  // Only 2 counts as light; 0, 1 and unknown values keep the ink for a dark panel.
  const bool light = scheme == 2;
  if (light == light_panel_) return;
  // Stored even when the current picture isn't a template, so that a template set later is
  // rendered with the right ink.
  light_panel_ = light;
  if (!is_template_) return;
  pixmap_ = render();
  emit(kItemPath, kItemInterface, "NewIcon");
}

// Sends just the "enabled" property of one node, whose id is its index in the menu's node list.
// The null stands for an empty array of removed properties.
void Core::enabled_changed(int32_t id) {
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_add(&updated, "(i@a{sv})", id, menu_.properties(id, {"enabled"}));
  emit(kMenuPath, kMenuInterface, "ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
}

Status Core::set_tooltip(std::string tooltip) {
  // Sends the signal even for an unchanged text, unlike the picture and label setters. The signal
  // carries no text; hosts read ToolTip again.
  tooltip_ = std::move(tooltip);
  emit(kItemPath, kItemInterface, "NewToolTip");
  return ok();
}

Status Core::set_picture(std::vector<Picture> sizes, bool is_template) {
  // Every size is checked before anything is stored, so a rejected set leaves the shown picture as
  // it was.
  for (const Picture& p : sizes) {
    if (!freedesktop::well_formed(p)) return fail("the picture's pixels do not fill its size");
  }
  // Hosts reload and redraw on every NewIcon; only a real change sends one.
  if (sizes == picture_ && is_template == is_template_) return ok();
  picture_ = std::move(sizes);
  is_template_ = is_template;
  // Must come before the signal, because hosts answer NewIcon by reading IconPixmap again.
  pixmap_ = render();
  emit(kItemPath, kItemInterface, "NewIcon");
  return ok();
}

Status Core::set_label(const std::string& label, const std::string& guide) {
  if (label == label_ && guide == guide_) return ok();
  label_ = label;
  guide_ = guide;
  // This signal carries the new values itself, while the properties serve hosts that read them
  // later.
  emit(kItemPath, kItemInterface, "XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), guide_.c_str()));
  return ok();
}

// Builds the a(iiay) value of width, height and bytes from two vectors matched by index. The bytes
// are copied into the variant, so it stays valid when the picture changes. Two empty vectors give
// an empty array of the right type.
GVariant* pixmaps(const std::vector<Picture>& pictures, const std::vector<std::vector<uint8_t>>& argb) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (size_t i = 0; i < pictures.size() && i < argb.size(); ++i) {
    if (argb[i].empty()) continue;
    g_variant_builder_add(&b, "(ii@ay)", static_cast<int32_t>(pictures[i].width),
                          static_cast<int32_t>(pictures[i].height),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb[i].data(), argb[i].size(), 1));
  }
  return g_variant_builder_end(&b);
}

GVariant* Core::item_property(const std::string& name) {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  // Hosts expect a name unique to the application here (some keep their
  // settings for the item under it); the shell's own id stays internal.
  if (name == "Id") return g_variant_new_string(kItemId);
  if (name == "Title") return g_variant_new_string(kTitle);
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps(picture_, pixmap_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps({}, {});
  if (name == "ToolTip") {
    // The fields are icon name, icon pixmaps, title and body; the text goes into the title and the
    // others stay empty.
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps({}, {}), tooltip_.c_str(), "");
  }
  // True asks the panel to open the menu on a left click instead of Activate.
  if (name == "ItemIsMenu") return g_variant_new_boolean(spec_.menu_on_left_click);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  if (name == "XAyatanaLabel") return g_variant_new_string(label_.c_str());
  if (name == "XAyatanaLabelGuide") return g_variant_new_string(guide_.c_str());
  // Hosts that prefer a themed icon take the name over the pixmap; it is
  // given only while the pixmap is the plain mark, so they still show the
  // timer's state.
  if (name == "IconName") {
    const bool plain = picture_ == spec_.icon && is_template_ == spec_.icon_is_template;
    // After set_picture with another picture the name is empty and hosts fall back to the pixmap;
    // setting the original icon again brings the name back.
    return g_variant_new_string(plain ? spec_.icon_name.c_str() : "");
  }
  // IconThemePath and the other names: none.
  return g_variant_new_string("");
}

GVariant* Core::menu_property(const std::string& name) {
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  // Answers the menu's IconThemePath, which is an array of strings here, unlike the item's
  // property of the same name.
  return g_variant_new_strv(nullptr, 0);
}

GVariant* Core::on_get(GDBusConnection*, const char*, const char*, const char* interface, const char* name,
                       GError** error, gpointer data) {
  auto core = lock<Core>(data);
  if (!core) {
    // GDBus requires an error to be set whenever a getter returns null.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the item is gone");
    return nullptr;
  }
  return std::string_view(interface) == kItemInterface ? core->item_property(name) : core->menu_property(name);
}

void Core::on_item_call(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                        GVariant* params, GDBusMethodInvocation* call, gpointer data) {
  // This strong reference lasts for the whole call, so Core survives even if a click or menu
  // handler destroys the Item.
  auto core = lock<Core>(data);
  if (!core) {
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownObject", "the item is gone");
    return;
  }
  if (std::string_view(interface) == kItemInterface) {
    core->item_call(method, params, call);
  } else {
    core->menu_call(method, params, call);
  }
}

void Core::item_call(const std::string& method, GVariant* params, GDBusMethodInvocation* call) {
  // None of the item's methods has an out argument, so all get an empty reply, sent before
  // on_event so that the panel doesn't wait for the handler.
  g_dbus_method_invocation_return_value(call, nullptr);
  // Scroll takes an integer and a string, so it must leave before the "(ii)" unpacking below.
  // Scrolling is acknowledged and otherwise ignored.
  if (method == "Scroll") return;
  int32_t x = 0, y = 0;
  g_variant_get(params, "(ii)", &x, &y);
  TrayEvent event;
  event.kind = TrayEvent::Kind::Click;
  event.state = ButtonState::Up;
  // Middle stands for SecondaryActivate, the only method left at this point.
  event.button = method == "Activate" ? MouseButton::Left
                 : method == "ContextMenu" ? MouseButton::Right
                                           : MouseButton::Middle;
  // The panel gives a point; the item's place is that point, in physical pixels.
  event.rect = Rect{double(x), double(y), false, 1, 1, false};
  // Stored before the handler runs, so that a call to rect() from within it sees this click.
  rect_ = event.rect;
  if (spec_.on_event) spec_.on_event(event);
}

// Only "clicked" on an enabled item or predefined entry runs on_menu. Other events, such as a
// hover, and other kinds of node do nothing but still return true, because the id is known.
bool Core::menu_event(int32_t id, const std::string& event) {
  const MenuNode* node = menu_.find(id);
  if (!node) return false;
  const bool chooses = node->kind == MenuNode::Kind::Item || node->kind == MenuNode::Kind::Predefined;
  if (event == "clicked" && chooses && node->is_enabled() && spec_.on_menu) spec_.on_menu(node->item_id);
  return true;
}

void Core::menu_call(const std::string& method, GVariant* params, GDBusMethodInvocation* call) {
  // Sends the error reply, which uses up the call: an invocation is answered exactly once, so
  // callers return straight after it.
  const auto unknown = [&](int32_t id) {
    g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d", id);
  };
  if (method == "GetLayout") {
    int32_t parent = 0, depth = 0;
    GVariant* names = nullptr;
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    GOwned<GVariant> owned(names);
    GVariant* layout = menu_.layout(parent, depth, strings_of(names));
    if (!layout) return unknown(parent);
    // The revision can stay at 1 because the menu's structure is fixed at construction; changes to
    // "enabled" go out through ItemsPropertiesUpdated instead.
    g_dbus_method_invocation_return_value(call, g_variant_new("(u@(ia{sv}av))", 1u, layout));
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    GOwned<GVariant> owned_ids(ids), owned_names(names);
    const auto wanted = strings_of(names);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    std::vector<int32_t> asked;
    GVariantIter it;
    g_variant_iter_init(&it, ids);
    int32_t id = 0;
    while (g_variant_iter_next(&it, "i", &id)) asked.push_back(id);
    // No ids asks for every item.
    if (asked.empty()) {
      for (size_t i = 0; i < menu_.nodes().size(); ++i) asked.push_back(static_cast<int32_t>(i));
    }
    for (int32_t one : asked) {
      // Ids that name no node are left out of the answer and don't fail the whole request.
      if (menu_.find(one)) g_variant_builder_add(&b, "(i@a{sv})", one, menu_.properties(one, wanted));
    }
    g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &b));
  } else if (method == "GetProperty") {
    int32_t id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    // The new variant is floating; sinking it gives the owner a real reference to release.
    GOwned<GVariant> props(g_variant_ref_sink(menu_.properties(id, {name})));
    GOwned<GVariant> value(g_variant_lookup_value(props.get(), name, nullptr));
    // A property that the node doesn't report gets the same error as an unknown id.
    if (!menu_.find(id) || !value) return unknown(id);
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value.get()));
  } else if (method == "Event") {
    int32_t id = 0;
    const char* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    if (!menu_.find(id)) return unknown(id);
    // event borrows its text from params; with a copy, menu_event doesn't depend on them once the
    // answer has been sent.
    const std::string what = event;
    // Answer first: the choice may end the program.
    g_dbus_method_invocation_return_value(call, nullptr);
    menu_event(id, what);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    std::vector<std::pair<int32_t, std::string>> todo;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    int32_t id = 0;
    const char* event = nullptr;
    GVariant* data = nullptr;
    uint32_t stamp = 0;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &stamp)) {
      // The iterator hands over a new reference to each event's data, which isn't used and so is
      // released at once.
      g_variant_unref(data);
      if (menu_.find(id)) {
        // Known events are copied and run only after the reply, in the order received, while
        // unknown ids go back to the caller as errors.
        todo.emplace_back(id, event);
      } else {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(call, g_variant_new("(ai)", &errors));
    for (const auto& [i, e] : todo) menu_event(i, e);
  } else if (method == "AboutToShow") {
    // False tells the host that the layout it already has is still good.
    g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    GVariant* ids = nullptr;
    g_variant_get(params, "(@ai)", &ids);
    GOwned<GVariant> owned(ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter it;
    g_variant_iter_init(&it, ids);
    int32_t id = 0;
    while (g_variant_iter_next(&it, "i", &id)) {
      if (!menu_.find(id)) g_variant_builder_add(&errors, "i", id);
    }
    // The first array, of menus needing an update, is always empty for the same reason; only
    // unknown ids are reported.
    g_dbus_method_invocation_return_value(call, g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
  } else {
    g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method.c_str());
  }
}

// Holds the lasting strong reference to Core, whose lifetime thereby follows the handle given to
// the caller.
class Item final : public StatusItem {
 public:
  explicit Item(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  // stop has to be explicit: letting go of Core alone would leave the objects, the name and the
  // subscriptions on the connection.
  ~Item() override { core_->stop(); }

  Status set_tooltip(std::string tooltip) override { return core_->set_tooltip(std::move(tooltip)); }
  Status set_picture(std::vector<Picture> sizes, bool is_template) override {
    return core_->set_picture(std::move(sizes), is_template);
  }
  Status set_label(std::string label, std::string guide) override {
    return core_->set_label(label, guide);
  }
  std::optional<Rect> rect() const override { return core_->rect(); }
  const std::string& bus_name() const override { return core_->bus_name(); }
  void on_registered(std::function<void()> done) override { core_->on_registered(std::move(done)); }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

Result<std::unique_ptr<StatusItem>> StatusItem::create(GDBusConnection* session_bus, TraySpec spec) {
  return create(session_bus, std::move(spec), {});
}

Result<std::unique_ptr<StatusItem>> StatusItem::create(GDBusConnection* session_bus, TraySpec spec, Notice notice) {
  if (!session_bus) return fail("there is no session bus");
  // Checked before Core exists, because its constructor already renders these pixels.
  for (const Picture& p : spec.icon) {
    if (!freedesktop::well_formed(p)) return fail("the picture's pixels do not fill its size");
  }
  auto core = std::make_shared<Core>(session_bus, std::move(spec), std::move(notice));
  if (auto started = core->start(); !started) {
    // Takes back whatever start managed to register before it failed, since no Item exists yet to
    // do so.
    core->stop();
    return std::move(started).take_error();
  }
  return std::unique_ptr<StatusItem>(std::make_unique<Item>(std::move(core)));
}

}  // namespace morva::platform::desktop
