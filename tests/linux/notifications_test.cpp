// Notifications against a notification server of the test's own on a
// private session bus.
#include "platform/linux/notifications_dbus.h"

#include <gtest/gtest.h>

#include <mutex>

#include "linux/bus_helpers.h"

using namespace morva::platform::desktop;
using namespace morva::testing;

namespace {

// Checks what DbusNotifications sends by owning the notification service's name on a peer
// connection and recording each Notify call. A Server answers GetCapabilities from a list the test
// picks and appends the decoded arguments to a record under a mutex, which the test body takes as
// well when it reads the record. The first test compares that record for two capability lists; the
// second starts no Server and looks at the error text instead.
constexpr const char* kXml = R"xml(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
</interface></node>)xml";

// What the server was sent: app name, icon, desktop entry, summary, body.
struct Server {
  std::vector<std::string> capabilities;
  std::mutex m;
  std::vector<std::vector<std::string>> shown;
  // Declared last so that it is destroyed first: the handler reaches the other members through a
  // raw pointer to this Server.
  std::unique_ptr<PeerThread> peer;

  explicit Server(std::vector<std::string> caps) : capabilities(std::move(caps)) {
    peer = std::make_unique<PeerThread>([this](GDBusConnection* c) {
      static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* call, gpointer data) {
            auto* self = static_cast<Server*>(data);
            if (std::string_view(method) == "GetCapabilities") {
              std::vector<const char*> caps;
              for (const auto& cap : self->capabilities) caps.push_back(cap.c_str());
              // The ^as format reads a C array up to its null, so even an empty capability list
              // needs this entry.
              caps.push_back(nullptr);
              g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps.data()));
              return;
            }
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            GVariant* hints = nullptr;
            // The & strings are borrowed from params, while @ gives hints a reference of its own,
            // hence the one unref below. The null pointers skip the replaced id, the actions and
            // the timeout.
            g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, nullptr, &icon, &summary, &body, nullptr, &hints,
                          nullptr);
            // The lookup leaves entry alone when the hint is absent, so the record then gets an
            // empty string and not a null pointer.
            const char* entry = "";
            g_variant_lookup(hints, "desktop-entry", "&s", &entry);
            {
              std::lock_guard g(self->m);
              self->shown.push_back({app, icon, entry, summary, body});
            }
            g_variant_unref(hints);
            g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 7u));
          },
          nullptr, nullptr, {}};
      // The object is registered before the name is claimed, so a client that sees the name finds
      // the object already there.
      g_dbus_connection_register_object(c, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      own_name(c, "org.freedesktop.Notifications");
    });
  }
};

// Only the body depends on the capabilities: the summary's <soon> must arrive unescaped in both
// cases.
TEST(DbusNotifications, ServiceTextIsEscapedWhereTheServerReadsMarkup) {
  struct Case {
    std::vector<std::string> capabilities;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{"body", "body-markup"}, "&lt;b&gt;Fix&lt;/b&gt; &amp; ship"},
      {{"body"}, "<b>Fix</b> & ship"},
  };
  for (const auto& c : cases) {
    Server server(c.capabilities);
    GDBusConnection* bus = new_session_connection();
    ASSERT_NE(bus, nullptr) << "run under dbus-run-session";
    DbusNotifications notifications(bus);
    auto shown = notifications.show("Stand-up <soon>", "<b>Fix</b> & ship");
    ASSERT_TRUE(shown) << shown.error();
    // The handler stores the call before it replies, so a caller that has the reply also finds the
    // entry.
    std::lock_guard g(server.m);
    ASSERT_EQ(server.shown.size(), 1u);
    EXPECT_EQ(server.shown[0],
              (std::vector<std::string>{"Morva Timer", "morva-timer", "morva-timer", "Stand-up <soon>", c.body}));
    g_object_unref(bus);
  }
}

TEST(DbusNotifications, WithoutAServerTheFailureCarriesTheBusText) {
  GDBusConnection* bus = new_session_connection();
  ASSERT_NE(bus, nullptr);
  DbusNotifications notifications(bus);
  auto shown = notifications.show("Title", "Body");
  ASSERT_FALSE(shown);
  // The service name in the text ties the failure to the missing server and not to some other
  // fault.
  EXPECT_NE(shown.error().find("org.freedesktop.Notifications"), std::string::npos) << shown.error();
  g_object_unref(bus);
}

}  // namespace
