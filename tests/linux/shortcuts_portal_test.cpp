// The quick-bar shortcut through the GlobalShortcuts portal, against a
// portal of the test's own on a private session bus (dbus-run-session).
#include "platform/linux/shortcuts_portal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "linux/bus_helpers.h"

using namespace morva;
using namespace morva::platform;
using namespace morva::platform::desktop;
using namespace morva::testing;

namespace {

// Drives PortalShortcuts against a GlobalShortcuts portal served on a peer connection. serve()
// answers in the portal's two steps, first a method reply with a request path and then a Response
// signal on that path, and exports an object for each session so that it can be closed. A Portal
// records what was asked and holds the answers a test chooses. press() and rebind() send the
// signals a desktop would send, and the tests turn the main context until these have arrived, with
// a Witness where a signal is meant to be ignored.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kXml = R"xml(<node>
<interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <signal name="ShortcutsChanged"><arg type="o"/><arg type="a(sa{sv})"/></signal>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
</interface>
</node>)xml";

// Shortcut ids with their trigger descriptions, as the portal lists them;
// none: the entry has no description at all.
using Listed = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Returns a floating value, which the builder or the @ format it is passed to takes over, so
// callers free nothing.
GVariant* listing(const Listed& shortcuts) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& [id, trigger] : shortcuts) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string("Open or close the quick bar"));
    // Without a trigger the key is left out altogether, which is not the same as an empty string;
    // the tests send both.
    if (trigger) g_variant_builder_add(&props, "{sv}", "trigger_description", g_variant_new_string(trigger->c_str()));
    g_variant_builder_add(&list, "(s@a{sv})", id.c_str(), g_variant_builder_end(&props));
  }
  return g_variant_builder_end(&list);
}

// What the portal was asked, and how it answers a binding.
struct Portal {
  // Guards the fields while the peer is serving. Tests that set an answer before they create the
  // PeerThread do so without it.
  std::mutex m;
  std::vector<std::string> sessions;
  std::vector<std::string> closed;
  // session, shortcut id, preferred trigger
  std::vector<std::string> bound;
  // The Response code for bindings: 0 grants them, and the refusal test sets 1.
  uint32_t bind_answer = 0;
  // False: a binding is never answered, as while the user has not decided.
  bool answer_bindings = true;
  // The shortcuts its answer lists as bound; none: the answer has no list.
  std::optional<Listed> binds;
  // Set by serve() and used by press() and rebind(), so a peer must have served this Portal before
  // either is called. No reference is taken.
  GDBusConnection* connection = nullptr;

  // Copies one of the string lists under the lock, so a test can compare or index it while the
  // handler goes on appending to the original.
  std::vector<std::string> get(std::vector<std::string> Portal::*field) {
    std::lock_guard g(m);
    return this->*field;
  }
};

// Builds the path on which the client expects its Response, from its bus name and its own token.
// Sender ":1.42" with token "abc" gives kPath + "/request/1_42/abc": the colon is dropped, and
// dots become underscores because an object path cannot hold them.
std::string request_path(const char* sender, GVariant* options) {
  const char* token = nullptr;
  g_variant_lookup(options, "handle_token", "&s", &token);
  std::string s = sender + 1;
  for (char& c : s) {
    if (c == '.') c = '_';
  }
  return std::string(kPath) + "/request/" + s + "/" + (token ? token : "t");
}

// Sends the signal to the caller alone, not to the whole bus. The @ format takes over floating
// results and adds a reference to results that already have an owner, so both ways of calling this
// are balanced.
void respond(GDBusConnection* c, const char* sender, const std::string& path, uint32_t code, GVariant* results) {
  g_dbus_connection_emit_signal(c, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", code, results), nullptr);
}

// Exports the portal on the connection. The object is registered before the name is claimed, so
// whoever sees the name can already call it. The handler keeps the raw Portal pointer, which must
// stay valid for as long as the peer serves.
void serve(GDBusConnection* c, Portal* portal) {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection* c, const char* sender, const char* path, const char*, const char* method, GVariant* params,
         GDBusMethodInvocation* call, gpointer data) {
        auto* p = static_cast<Portal*>(data);
        const std::string m = method;
        // Session objects share this vtable, so the method name alone picks the branch, and for
        // Close the path is the handle of the session being closed.
        if (m == "Close") {
          std::lock_guard g(p->m);
          p->closed.emplace_back(path);
          g_dbus_method_invocation_return_value(call, nullptr);
        } else if (m == "CreateSession") {
          GVariant* options = g_variant_get_child_value(params, 0);
          const char* token = nullptr;
          g_variant_lookup(options, "session_handle_token", "&s", &token);
          std::string sender_part = sender + 1;
          for (char& ch : sender_part) {
            if (ch == '.') ch = '_';
          }
          // Follows the same scheme as request paths: sender ":1.42" with token "s1" gives kPath +
          // "/session/1_42/s1".
          const std::string session = std::string(kPath) + "/session/" + sender_part + "/" + token;
          // Registered before the client is told the handle, so that a Close sent right after the
          // answer finds its object.
          g_dbus_connection_register_object(c, session.c_str(), info->interfaces[1], &vtable, p, nullptr, nullptr);
          {
            std::lock_guard g(p->m);
            p->sessions.push_back(session);
          }
          const std::string req = request_path(sender, options);
          // The reply has to go out before the Response. Messages from one connection keep their
          // order, so the client knows the request path by the time the signal comes.
          g_dbus_method_invocation_return_value(call, g_variant_new("(o)", req.c_str()));
          GVariantBuilder r;
          g_variant_builder_init(&r, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&r, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
          respond(c, sender, req, 0, g_variant_builder_end(&r));
          g_variant_unref(options);
        } else {
          const char* session = nullptr;
          GVariantIter* shortcuts = nullptr;
          GVariant* options = nullptr;
          // The session string is borrowed from params, but the iterator and the options belong to
          // this branch and are freed further down. The null pointer skips the parent window.
          g_variant_get(params, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, nullptr, &options);
          const char* id = nullptr;
          GVariant* props = nullptr;
          uint32_t answer = 0;
          bool answering = true;
          GVariantBuilder results;
          g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
          {
            std::lock_guard g(p->m);
            // Each step hands out a new reference to props, so it is dropped inside the loop,
            // after the trigger borrowed from it has been copied into the record.
            while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &props)) {
              const char* trigger = "";
              g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
              p->bound.push_back(std::string(session) + " " + id + " " + trigger);
              g_variant_unref(props);
            }
            answer = p->bind_answer;
            answering = p->answer_bindings;
            // An empty list still adds the key while an unset one leaves it out. The registry must
            // tell these apart: the first means no keys were bound, the second says nothing about
            // them.
            if (p->binds) g_variant_builder_add(&results, "{sv}", "shortcuts", listing(*p->binds));
          }
          g_variant_iter_free(shortcuts);
          const std::string req = request_path(sender, options);
          g_dbus_method_invocation_return_value(call, g_variant_new("(o)", req.c_str()));
          // Sunk here so that the results have an owner even when no answer is sent; the unref
          // below then frees them either way.
          GVariant* answered = g_variant_ref_sink(g_variant_builder_end(&results));
          // When bindings go unanswered the client still gets its request path, but no Response
          // follows, so it is left waiting.
          if (answering) respond(c, sender, req, answer, answered);
          g_variant_unref(answered);
          g_variant_unref(options);
        }
      },
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) -> GVariant* {
        // Version is the only property in the XML, so the name is not looked at.
        return g_variant_new_uint32(1);
      },
      nullptr, {}};
  portal->connection = c;
  g_dbus_connection_register_object(c, kPath, info->interfaces[0], &vtable, portal, nullptr, nullptr);
  own_name(c, "org.freedesktop.portal.Desktop");
}

// Emits Activated or Deactivated for the quick-bar id in the given session. With no destination
// the signal is broadcast, so the registry and a Witness can both hear it.
void press(Portal& p, const std::string& session, const char* signal) {
  g_dbus_connection_emit_signal(p.connection, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts", signal,
                                g_variant_new("(ost@a{sv})", session.c_str(), "quick-bar", guint64(1),
                                              g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                nullptr);
}

// The user binds other keys (or none) in the desktop's settings.
void rebind(Portal& p, const std::string& session, const Listed& shortcuts) {
  g_dbus_connection_emit_signal(p.connection, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts",
                                "ShortcutsChanged", g_variant_new("(o@a(sa{sv}))", session.c_str(), listing(shortcuts)),
                                nullptr);
}

// Counts the portal's shortcut signals as the test's own connection hears
// them, on the main context, after every subscription made before it: once
// it has heard a signal, the registry has had it too.
struct Witness {
  explicit Witness(GDBusConnection* bus) : bus(bus) {
    // The null member matches each signal of the interface, so every press() and every rebind()
    // adds one to the count.
    id = g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.freedesktop.portal.GlobalShortcuts", nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer data) {
          ++*static_cast<size_t*>(data);
        },
        &heard, nullptr);
  }
  ~Witness() { g_dbus_connection_signal_unsubscribe(bus, id); }
  // The subscription holds the address of heard, so a copy would never count anything and would
  // unsubscribe the same id a second time.
  Witness(const Witness&) = delete;
  Witness& operator=(const Witness&) = delete;
  // Turns the main context until `n` signals have been heard in all.
  bool hears(size_t n) {
    return pump_until([&] { return heard >= n; });
  }
  GDBusConnection* bus;
  guint id = 0;
  size_t heard = 0;
};

struct PortalShortcutsTest : ::testing::Test {
  void SetUp() override { ASSERT_NE(bus, nullptr) << "run under dbus-run-session"; }
  void TearDown() override { g_object_unref(bus); }
  // Opened as the fixture is built and released in TearDown, by which time the registries and
  // witnesses local to the test body are gone.
  GDBusConnection* bus = new_session_connection();
  std::vector<KeyState> keys;
  // The callback appends to keys without a lock, so it relies on presses being delivered on the
  // thread that runs the test.
  std::function<void(KeyState)> record() {
    return [this](KeyState k) { keys.push_back(k); };
  }
};

}  // namespace

TEST(PortalTrigger, SpellsModifiersAndKeyAsTheShortcutsSpecDoes) {
  EXPECT_EQ(*PortalShortcuts::trigger_of("Alt+Space"), "ALT+space");
  EXPECT_EQ(*PortalShortcuts::trigger_of("CmdOrCtrl+Shift+K"), "CTRL+SHIFT+k");
  EXPECT_EQ(*PortalShortcuts::trigger_of("Super+T"), "LOGO+t");
  // An unknown key gives no trigger at all, not one made of the modifier alone.
  EXPECT_FALSE(PortalShortcuts::trigger_of("Alt+Nothing"));
}

TEST_F(PortalShortcutsTest, BindsThroughThePortalAndItsSignalsPressAndRelease) {
  // Declared before the peer, here and in the tests below, so that it outlives the handler that
  // holds its address.
  Portal portal;
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  PortalShortcuts shortcuts(bus, std::chrono::seconds(5));
  ASSERT_TRUE(shortcuts.available());
  auto bound = shortcuts.register_shortcut("Alt+Space", record());
  ASSERT_TRUE(bound) << bound.error();
  const auto sessions = portal.get(&Portal::sessions);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(portal.get(&Portal::bound), std::vector<std::string>{sessions[0] + " quick-bar ALT+space"});

  press(portal, sessions[0], "Activated");
  press(portal, sessions[0], "Deactivated");
  EXPECT_TRUE(pump_until([&] { return keys.size() == 2; }));
  // Both signals leave one connection in this order, so the press must be recorded before the
  // release.
  EXPECT_EQ(keys, (std::vector<KeyState>{KeyState::Pressed, KeyState::Released}));
}

TEST_F(PortalShortcutsTest, GivesTheKeysThePortalSaysItBound) {
  struct Case {
    std::string name;
    std::optional<Listed> binds;
    BoundKeys keys;
  };
  // Only the entry with the quick-bar id counts, wherever it stands in the list. A description
  // that is just a space is taken as no keys, and an answer without a list falls back to the keys
  // that were asked for.
  const std::vector<Case> cases = {
      {"as asked", Listed{{"quick-bar", "Alt+Space"}}, "Alt+Space"},
      {"other keys", Listed{{"other", "Ctrl+J"}, {"quick-bar", "Ctrl+Alt+K"}}, "Ctrl+Alt+K"},
      {"in the desktop's words", Listed{{"quick-bar", "Press Super+K"}}, "Press Super+K"},
      {"none: left out", Listed{}, std::nullopt},
      {"none: no description", Listed{{"quick-bar", std::nullopt}}, std::nullopt},
      {"none: an empty description", Listed{{"quick-bar", " "}}, std::nullopt},
      {"an answer without a list", std::nullopt, "Alt+Space"},
  };
  Portal portal;
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  PortalShortcuts shortcuts(bus, std::chrono::seconds(5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The peer is already serving, so the next answer is changed under the lock. The same
      // registry takes each case, one registration over the last.
      std::lock_guard g(portal.m);
      portal.binds = c.binds;
    }
    auto bound = shortcuts.register_shortcut("Alt+Space", record());
    ASSERT_TRUE(bound) << bound.error();
    EXPECT_EQ(*bound, c.keys);
  }
}

TEST_F(PortalShortcutsTest, FollowsTheKeysTheUserBindsInTheDesktopsSettings) {
  Portal portal;
  portal.binds = Listed{{"quick-bar", "Ctrl+Alt+K"}};
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  PortalShortcuts shortcuts(bus, std::chrono::seconds(5));
  std::vector<BoundKeys> rebound;
  shortcuts.on_rebound([&](BoundKeys keys) { rebound.push_back(std::move(keys)); });
  ASSERT_TRUE(shortcuts.register_shortcut("Alt+Space", record()));
  // Registering again after this opens a second session, which leaves sessions[0] as the one no
  // longer in force.
  ASSERT_TRUE(shortcuts.unregister_all());
  ASSERT_TRUE(shortcuts.register_shortcut("Alt+Space", record()));
  const auto sessions = portal.get(&Portal::sessions);
  ASSERT_EQ(sessions.size(), 2u);

  // A session no longer in force, and other shortcuts, do not count.
  Witness witness(bus);
  rebind(portal, sessions[0], {{"quick-bar", "Ctrl+Q"}});
  rebind(portal, sessions[1], {{"other", "Ctrl+Q"}});
  rebind(portal, sessions[1], {{"quick-bar", "Press Super+K"}});
  rebind(portal, sessions[1], {{"quick-bar", ""}});
  // Of the four signals only the last two should be reported. Waiting until all four are heard
  // means the first two were delivered and ignored, not merely late.
  EXPECT_TRUE(witness.hears(4));
  EXPECT_EQ(rebound, (std::vector<BoundKeys>{"Press Super+K", std::nullopt}));

  // Once unregistered, changes go unheard.
  ASSERT_TRUE(shortcuts.unregister_all());
  rebind(portal, sessions[1], {{"quick-bar", "Ctrl+K"}});
  // The witness counts from its creation: the four signals above and this one make five.
  EXPECT_TRUE(witness.hears(5));
  EXPECT_EQ(rebound.size(), 2u);
}

TEST_F(PortalShortcutsTest, ARebindClosesTheOldSessionWhosePressesNoLongerCount) {
  Portal portal;
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  PortalShortcuts shortcuts(bus, std::chrono::seconds(5));
  ASSERT_TRUE(shortcuts.register_shortcut("Alt+Space", record()));
  ASSERT_TRUE(shortcuts.unregister_all());
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Shift+K", record()));
  const auto sessions = portal.get(&Portal::sessions);
  ASSERT_EQ(sessions.size(), 2u);
  // The Close call reaches the peer on its own time, so the record is polled and not read once.
  EXPECT_TRUE(pump_until([&] { return portal.get(&Portal::closed) == std::vector<std::string>{sessions[0]}; }));
  EXPECT_EQ(portal.get(&Portal::bound).back(), sessions[1] + " quick-bar CTRL+SHIFT+k");

  Witness witness(bus);
  // The old session is pressed first. If it still counted, keys would hold two presses by the time
  // the witness has heard both signals.
  press(portal, sessions[0], "Activated");
  press(portal, sessions[1], "Activated");
  EXPECT_TRUE(witness.hears(2));
  EXPECT_EQ(keys, std::vector<KeyState>{KeyState::Pressed});
}

TEST_F(PortalShortcutsTest, ABindingOverOneStillInForceClosesTheOlderSession) {
  Portal portal;
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  PortalShortcuts shortcuts(bus, std::chrono::seconds(5));
  ASSERT_TRUE(shortcuts.register_shortcut("Alt+Space", record()));
  // There is no unregister_all() in between, so the registration itself has to replace the earlier
  // one.
  ASSERT_TRUE(shortcuts.register_shortcut("Ctrl+Shift+K", record()));
  const auto sessions = portal.get(&Portal::sessions);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_TRUE(pump_until([&] { return portal.get(&Portal::closed) == std::vector<std::string>{sessions[0]}; }));
}

TEST_F(PortalShortcutsTest, ABindingTheUserDoesNotConfirmIsRefused) {
  Portal portal;
  portal.bind_answer = 1;
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  PortalShortcuts shortcuts(bus, std::chrono::seconds(5));
  auto bound = shortcuts.register_shortcut("Alt+Space", record());
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "the shortcut was not confirmed");
  // A refused binding must not leave its session open at the portal.
  EXPECT_TRUE(pump_until([&] { return portal.get(&Portal::closed).size() == 1; }));
}

TEST_F(PortalShortcutsTest, ARegistrationOnAnotherThreadWhileTheMainLoopRunsHearsPressesOnTheMainContext) {
  // A misuse of the main context would be a critical.
  const GLogLevelFlags fatal = g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
  Portal portal;
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  PortalShortcuts shortcuts(bus, std::chrono::seconds(5));
  EXPECT_TRUE(shortcuts.may_wait_on_user());
  // As the GTK main loop does while it runs.
  ASSERT_TRUE(g_main_context_acquire(nullptr));
  std::vector<std::thread::id> heard_on;
  auto bound = std::async(std::launch::async, [&] {
    return shortcuts.register_shortcut("Alt+Space", [&](KeyState k) {
      keys.push_back(k);
      heard_on.push_back(std::this_thread::get_id());
    });
  });
  // This thread holds the main context and has to keep turning it until the result is ready.
  // Blocking in get() at once could hang a registration that needs the context.
  ASSERT_TRUE(pump_until([&] { return bound.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto st = bound.get();
  ASSERT_TRUE(st) << st.error();
  const auto sessions = portal.get(&Portal::sessions);
  ASSERT_EQ(sessions.size(), 1u);
  press(portal, sessions[0], "Activated");
  EXPECT_TRUE(pump_until([&] { return keys.size() == 1; }));
  // The registration ran on another thread, yet its callback must be called on this one, which
  // owns the main context.
  EXPECT_EQ(heard_on, std::vector<std::thread::id>{std::this_thread::get_id()});
  g_main_context_release(nullptr);
  g_log_set_always_fatal(fatal);
}

// Registrations on another thread while the main context is taken and let
// go over and over, as a loop that turns it by hand does: the context may
// come free between the registry's look at it and its hand-over, and the
// registration must then not wait on the lock it holds itself.
TEST_F(PortalShortcutsTest, ARegistrationWhileTheMainContextComesAndGoesNeverWaitsOnItself) {
  Portal portal;
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  // Spins for about `d`: a sleep would take far longer.
  const auto spin = [](std::chrono::nanoseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
  };
  // The clash depends on timing, so one pass proves little; each round starts with a fresh
  // registry.
  for (int i = 0; i < 40; ++i) {
    PortalShortcuts shortcuts(bus, std::chrono::seconds(5));
    std::atomic<bool> done{false};
    auto bound = std::async(std::launch::async, [&] {
      auto r = shortcuts.register_shortcut("Alt+Space", record());
      done = true;
      return r;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < end) {
      // Holds the context just long enough for one non-blocking turn and a short spin, then lets
      // it go, so the other thread may find it taken at one moment and free at the next.
      if (g_main_context_acquire(nullptr)) {
        g_main_context_iteration(nullptr, FALSE);
        spin(std::chrono::microseconds(2));
        g_main_context_release(nullptr);
      }
      spin(std::chrono::microseconds(2));
    }
    if (!done) {
      // The registration's thread cannot be had back: end here.
      ADD_FAILURE() << "registration " << i << " waits on itself";
      // _Exit does not flush the streams, so the failure message is pushed out first. A normal
      // return would not do, because the destructor of a future from std::async waits for its
      // thread.
      std::fflush(stdout);
      std::_Exit(1);
    }
    auto st = bound.get();
    ASSERT_TRUE(st) << st.error();
  }
}

TEST_F(PortalShortcutsTest, AStopEndsTheWaitForTheUsersAnswerAndClosesTheSession) {
  Portal portal;
  portal.answer_bindings = false;
  PeerThread peer([&](GDBusConnection* c) { serve(c, &portal); });
  // A long limit, so that it is the stop and not the timeout that ends the wait.
  PortalShortcuts shortcuts(bus, std::chrono::seconds(60));
  std::stop_source stop;
  auto bound = std::async(std::launch::async,
                          [&] { return shortcuts.register_shortcut("Alt+Space", record(), stop.get_token()); });
  // Stops only once the binding has reached the portal, so that the registration is given up while
  // its answer is outstanding and not before it began.
  ASSERT_TRUE(pump_until([&] { return portal.get(&Portal::bound).size() == 1; }));
  stop.request_stop();
  auto st = bound.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "the registration was given up");
  // Every session that was opened must also be closed, in the same order.
  EXPECT_TRUE(pump_until([&] { return portal.get(&Portal::closed) == portal.get(&Portal::sessions); }));
  // Nothing is left to unregister, and the registry takes the next one.
  {
    std::lock_guard g(portal.m);
    portal.answer_bindings = true;
  }
  EXPECT_TRUE(shortcuts.register_shortcut("Alt+Space", record()));
}

// No peer is started, so the portal's name has no owner from this test: available() must say so,
// and a registration must return a failure.
TEST_F(PortalShortcutsTest, WithoutThePortalNothingIsOffered) {
  PortalShortcuts shortcuts(bus, std::chrono::seconds(1));
  EXPECT_FALSE(shortcuts.available());
  EXPECT_FALSE(shortcuts.register_shortcut("Alt+Space", record()));
}
