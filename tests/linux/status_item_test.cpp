// The status-bar item on a private session bus (dbus-run-session), with the
// headless status-notifier-watcher as the panel's side.
#include "platform/linux/status_item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "linux/bus_helpers.h"
#include "platform/linux/menu_model.h"

using namespace morva;
using namespace morva::platform;
using namespace morva::platform::desktop;
using namespace morva::testing;

namespace {

constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The id is what the menu handler receives when the entry is chosen; the label is what the panel
// shows.
MenuNodeRef node(MenuNode::Kind kind, std::string id, std::string label, bool enabled = true) {
  auto n = std::make_shared<MenuNode>();
  n->kind = kind;
  n->item_id = std::move(id);
  n->label = std::move(label);
  n->enabled = enabled;
  return n;
}

// The tray's menu as the program builds it, plus a predefined Quit.
struct TrayMenu {
  MenuNodeRef root = node(MenuNode::Kind::Root, "", "");
  MenuNodeRef open_main = node(MenuNode::Kind::Item, "open_main", "Open Morva");
  MenuNodeRef open = node(MenuNode::Kind::Item, "open", "Open Morva Timer");
  MenuNodeRef separator = node(MenuNode::Kind::Separator, "", "");
  // Starts disabled, so that one test can enable it and another can see its clicks ignored.
  MenuNodeRef sign_out = node(MenuNode::Kind::Item, "sign_out", "Sign out", false);
  // Has no label of its own: the exported layout is expected to supply "Quit", while a click still
  // reports "__quit".
  MenuNodeRef quit = node(MenuNode::Kind::Predefined, "__quit", "");
  TrayMenu() {
    quit->predefined = Predefined::Quit;
    // This order fixes the numeric menu ids the tests use: the root is 0, open_main 1, open 2, the
    // separator 3, sign_out 4 and quit 5.
    root->children = {open_main, open, separator, sign_out, quit};
  }
};

// Takes the size first for readability, while Picture wants the pixels first. Nothing is checked
// here, so a test can build a picture whose pixels don't fit its size.
Picture picture(uint32_t w, uint32_t h, std::vector<uint8_t> rgba) { return Picture{std::move(rgba), w, h}; }

// Puts the item on one connection and the panel's side on another, so calls and signals really
// cross the bus. The item's callbacks fill the vectors without a lock, which counts on their
// running on the test's thread while it pumps the loop.
struct Fixture : ::testing::Test {
  GDBusConnection* item_bus = new_session_connection();
  GDBusConnection* client = new_session_connection();
  TrayMenu menu;
  std::vector<std::string> notices;
  std::vector<std::string> chosen;
  std::vector<TrayEvent> events;
  std::vector<bool> hosts;

  // A fatal failure here keeps the test body from running, so the tests can use both connections
  // without checking them.
  void SetUp() override {
    ASSERT_NE(item_bus, nullptr) << "run under dbus-run-session";
    ASSERT_NE(client, nullptr);
  }
  void TearDown() override {
    // The item goes first, as it was created on item_bus and its callbacks write to this fixture.
    item.reset();
    g_object_unref(item_bus);
    g_object_unref(client);
  }

  std::unique_ptr<StatusItem> item;

  // Builds the item, then waits until the client sees its bus name owned; calls addressed to that
  // name would fail before that. The default picture is one black pixel with alpha 200, marked as
  // a template.
  void make(Picture icon = picture(1, 1, {0, 0, 0, 200}), bool is_template = true) {
    TraySpec spec;
    spec.id = "timer";
    spec.icon = {std::move(icon)};
    spec.icon_name = "morva-timer";
    spec.icon_is_template = is_template;
    spec.tooltip = "Morva Timer";
    // The item shares these nodes with the test, so a label changed before make() shows in the
    // layout and a later set_enabled() reaches the exported menu.
    spec.menu = menu.root;
    spec.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    spec.on_event = [this](const TrayEvent& e) { events.push_back(e); };
    spec.on_host = [this](bool shown) { hosts.push_back(shown); };
    // The line arrives as a view, so it is copied. Tests that expect silence check that notices
    // stays empty.
    auto made = StatusItem::create(item_bus, std::move(spec), [this](std::string_view l) { notices.emplace_back(l); });
    ASSERT_TRUE(made) << made.error();
    item = std::move(*made);
    ASSERT_TRUE(pump_until([&] { return has_owner(client, item->bus_name()); }));
  }

  Reply item_call(const char* method, GVariant* params) {
    return call(client, item->bus_name(), "/StatusNotifierItem", kItemIface, method, params);
  }
  // The path is the one the item gives in its Menu property.
  Reply menu_call(const char* method, GVariant* params) {
    return call(client, item->bus_name(), "/MenuBar", kMenuIface, method, params);
  }
  Reply property(const char* name) { return get_property(client, item->bus_name(), "/StatusNotifierItem", kItemIface, name); }

  // Without a watcher the query fails and the list is empty, so is_registered() can be polled
  // while a watcher is still starting or already gone.
  std::vector<std::string> registered() {
    Reply r = get_property(client, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisteredStatusNotifierItems");
    std::vector<std::string> out;
    if (!r) return out;
    GVariantIter it;
    g_variant_iter_init(&it, r.value);
    const char* s = nullptr;
    while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
    return out;
  }
  bool is_registered() {
    for (const auto& entry : registered()) {
      // A substring is enough, since an entry may hold an object path after the bus name.
      if (entry.find(item->bus_name()) != std::string::npos) return true;
    }
    return false;
  }

  // Counts a signal of the item's.
  int listen(const char* iface, const char* signal, std::function<void(GVariant*)> seen = {}) {
    // The subscription owns this pair and frees it through its destroy notify. The counter inside
    // belongs to counters instead, so count() can read it for the whole life of the fixture.
    auto* state = new std::pair<int*, std::function<void(GVariant*)>>(new int(0), std::move(seen));
    counters.push_back(state->first);
    g_dbus_connection_signal_subscribe(
        client, item->bus_name().c_str(), iface, signal, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
          auto* s = static_cast<std::pair<int*, std::function<void(GVariant*)>>*>(data);
          // The count and the callback belong to one dispatch on the test's thread, so once
          // pump_until sees the new count, whatever seen recorded is there too.
          ++*s->first;
          if (s->second) s->second(params);
        },
        state, [](gpointer data) { delete static_cast<std::pair<int*, std::function<void(GVariant*)>>*>(data); });
    // The match rule is in force once the bus has answered a later call.
    call(client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
    return int(counters.size() - 1);
  }
  int count(int which) { return *counters[size_t(which)]; }
  std::vector<int*> counters;
  ~Fixture() override {
    // Runs after TearDown has dropped the client, whose subscriptions write through these
    // pointers.
    for (int* c : counters) delete c;
  }
};

using StatusItemTest = Fixture;

TEST_F(StatusItemTest, RegistersWithTheWatcherAndSaysNothing) {
  Process watcher({"status-notifier-watcher"});
  // Waits for the watcher's name, so the item finds a watcher from the start instead of having to
  // wait for one.
  ASSERT_TRUE(pump_until([&] { return has_owner(client, kWatcher); }));
  make();
  int told = 0;
  // Registration may finish before or after this line. Since a late listener is called at once,
  // told must reach exactly 1 either way.
  item->on_registered([&] { ++told; });
  EXPECT_TRUE(pump_until([&] { return is_registered() && told == 1; }));
  EXPECT_TRUE(notices.empty());
  // A later listener hears at once.
  bool late = false;
  item->on_registered([&] { late = true; });
  // Checked without pumping the loop: the call has to come from within on_registered().
  EXPECT_TRUE(late);
}

// No watcher, or one that leaves (a panel that quits at logout before the
// program): nobody shows the item, which is no failure of the item's; the
// program hears it as such and decides what to tell.
TEST_F(StatusItemTest, WithoutAWatcherSaysNothingAndRegistersWhenOneAppears) {
  make();
  // The absence of a watcher is itself reported, as a single false.
  ASSERT_TRUE(pump_until([&] { return hosts == std::vector<bool>{false}; })) << hosts.size();

  Process watcher({"status-notifier-watcher"});
  EXPECT_TRUE(pump_until([&] { return has_owner(client, kWatcher) && is_registered(); }));
  watcher.stop();
  // Without waiting for the old name to go, the next has_owner check could be met by the watcher
  // that is just leaving.
  ASSERT_TRUE(pump_until([&] { return !has_owner(client, kWatcher); }));
  Process again({"status-notifier-watcher"});
  EXPECT_TRUE(pump_until([&] { return has_owner(client, kWatcher) && is_registered(); }));
  again.stop();
  ASSERT_TRUE(pump_until([&] { return !has_owner(client, kWatcher); }));
  // A condition that never holds simply runs the loop for 100 ms, giving a late notice the time to
  // show up before the check.
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(notices, std::vector<std::string>{});
}

TEST_F(StatusItemTest, ExportsItsFixedProperties) {
  make();
  const std::map<std::string, std::string> expected = {
      {"Category", "'ApplicationStatus'"}, {"Id", "'morva-timer'"},   {"Title", "'Morva Timer'"},
      {"Status", "'Active'"},              {"ItemIsMenu", "false"}, {"Menu", "objectpath '/MenuBar'"},
  };
  for (const auto& [name, text] : expected) {
    Reply r = property(name.c_str());
    ASSERT_TRUE(r) << name << ": " << r.error;
    // Printing with type annotations tells types apart as well as values: an object path prints as
    // objectpath '/MenuBar', a plain string just in quotes.
    char* printed = g_variant_print(r.value, TRUE);
    EXPECT_EQ(printed, text) << name;
    g_free(printed);
  }
}

// The pixmap's bytes for one pixel: a template is inked white for the dark
// panel assumed without a colour scheme; a coloured picture keeps its colours.
TEST_F(StatusItemTest, PixmapIsArgbInNetworkOrder) {
  struct Case {
    bool is_template;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> argb;
  };
  // Alpha moves to the front and colours are not multiplied by it: {1, 2, 3, 4} becomes {4, 1, 2,
  // 3}. In a template the alpha alone survives, so even the fully transparent pixel gets white
  // colour bytes, {0, 255, 255, 255}.
  const std::vector<Case> cases = {
      {true, {0, 0, 0, 200, 0, 0, 0, 0}, {200, 255, 255, 255, 0, 255, 255, 255}},
      {false, {10, 20, 30, 255, 1, 2, 3, 4}, {255, 10, 20, 30, 4, 1, 2, 3}},
  };
  make();
  const int icons = listen(kItemIface, "NewIcon");
  int expected_signals = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(item->set_picture({picture(2, 1, c.rgba)}, c.is_template));
    ++expected_signals;
    // Each change must bring one more NewIcon, and the property is read after it, as a panel would
    // do.
    EXPECT_TRUE(pump_until([&] { return count(icons) == expected_signals; }));
    Reply r = property("IconPixmap");
    ASSERT_TRUE(r) << r.error;
    ASSERT_EQ(g_variant_n_children(r.value), 1u);
    int32_t w = 0, h = 0;
    GVariant* bytes = nullptr;
    // The @ay format hands over a reference to the byte array, which is released below once its
    // bytes have been compared.
    g_variant_get_child(r.value, 0, "(ii@ay)", &w, &h, &bytes);
    gsize n = 0;
    auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(std::vector<uint8_t>(data, data + n), c.argb);
    g_variant_unref(bytes);
  }
}

// A desktop portal of the test's own that reports a colour scheme, in the
// older form that wraps the value in a second variant.
constexpr const char* kPortalXml = R"xml(<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
</interface></node>)xml";

// Gives the first four bytes, or nothing unless there is exactly one pixmap. An empty result
// equals no expected pixel, so a polling test just keeps waiting.
std::vector<uint8_t> first_pixel(GVariant* pixmaps) {
  if (g_variant_n_children(pixmaps) != 1) return {};
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", nullptr, nullptr, &bytes);
  gsize n = 0;
  auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  std::vector<uint8_t> out(data, data + std::min<gsize>(n, 4));
  g_variant_unref(bytes);
  return out;
}

TEST_F(StatusItemTest, TemplatesAreInkedForThePanelTheColourSchemeSuggests) {
  PeerThread portal([](GDBusConnection* c) {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* call, gpointer) {
          // 2: the desktop prefers light.
          g_dbus_method_invocation_return_value(call, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(2))));
        },
        nullptr, nullptr, {}};
    // The object is registered before the name is taken, so whoever sees the portal's name can
    // already call Read.
    g_dbus_connection_register_object(c, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    own_name(c, "org.freedesktop.portal.Desktop");
  });
  make(picture(1, 1, {0, 0, 0, 200}), true);
  const auto pixel = [&] {
    Reply r = property("IconPixmap");
    return r ? first_pixel(r.value) : std::vector<uint8_t>{};
  };
  // Polled, as the colour scheme may reach the item after its first picture is exported. The light
  // preference gives black ink with the alpha kept: {200, 0, 0, 0}.
  EXPECT_TRUE(pump_until([&] { return pixel() == std::vector<uint8_t>{200, 0, 0, 0}; }));

  // The user turns to a dark style: the glyph turns light.
  const int icons = listen(kItemIface, "NewIcon");
  // Here the value sits in one variant, unlike the reply to Read above, which wraps it in two; the
  // item has to understand both.
  g_dbus_connection_emit_signal(portal.connection(), nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(1)),
                                nullptr);
  EXPECT_TRUE(pump_until([&] { return count(icons) == 1; }));
  EXPECT_EQ(pixel(), (std::vector<uint8_t>{200, 255, 255, 255}));
}

TEST_F(StatusItemTest, RefusesAPictureWhosePixelsDoNotFitItsSize) {
  make();
  // A 2x2 picture needs 2 * 2 * 4 = 16 bytes and gets 4.
  EXPECT_FALSE(item->set_picture({picture(2, 2, {0, 0, 0, 255})}, true));
}

TEST_F(StatusItemTest, TooltipChangesAreSignalledAndReadable) {
  make();
  const int tips = listen(kItemIface, "NewToolTip");
  ASSERT_TRUE(item->set_tooltip("Morva Timer · signing in"));
  EXPECT_TRUE(pump_until([&] { return count(tips) == 1; }));
  Reply r = property("ToolTip");
  ASSERT_TRUE(r) << r.error;
  const char* title = nullptr;
  // ToolTip is a structure whose third field, index 2, is the title. The string is borrowed from r
  // and valid as long as r is.
  g_variant_get_child(r.value, 2, "&s", &title);
  EXPECT_STREQ(title, "Morva Timer · signing in");
}

TEST_F(StatusItemTest, ActivateIsALeftClickAtAOnePixelPoint) {
  make();
  // There is no position to give until a panel has sent one with a click.
  EXPECT_FALSE(item->rect().has_value());
  ASSERT_TRUE(item_call("Activate", g_variant_new("(ii)", 1210, 4)));
  // No pumping is needed: the event handler has run by the time the call is answered.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, TrayEvent::Kind::Click);
  EXPECT_EQ(events[0].button, MouseButton::Left);
  EXPECT_EQ(events[0].state, ButtonState::Up);
  // The protocol passes a point and no size, so the item reports a rectangle of one by one at
  // 1210, 4 and keeps it for rect().
  const Rect point{1210, 4, false, 1, 1, false};
  EXPECT_EQ(events[0].rect, point);
  EXPECT_EQ(item->rect(), point);

  // The other buttons arrive as such, which the program ignores.
  ASSERT_TRUE(item_call("ContextMenu", g_variant_new("(ii)", 5, 6)));
  ASSERT_TRUE(item_call("SecondaryActivate", g_variant_new("(ii)", 5, 6)));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].button, MouseButton::Right);
  EXPECT_EQ(events[2].button, MouseButton::Middle);
}

// Reads the exported layout as (label or type, enabled) per child of the root.
std::vector<std::pair<std::string, bool>> children_of(GVariant* reply) {
  std::vector<std::pair<std::string, bool>> out;
  // The reply is a revision followed by the root's layout, which holds an id, its properties and
  // its children. Each child is boxed in a variant, which is why it is unwrapped before its
  // properties are read.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* props = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    const char* type = nullptr;
    // A lookup leaves its target untouched when the key is missing, so an entry that doesn't
    // mention "enabled" counts as enabled.
    gboolean enabled = TRUE;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    g_variant_lookup(props, "enabled", "b", &enabled);
    // The type wins over the label, so a separator reads as "separator".
    out.emplace_back(type ? std::string(type) : std::string(label ? label : ""), enabled);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return out;
}

TEST_F(StatusItemTest, MenuLayoutFollowsTheTree) {
  // In dbusmenu labels a single underscore marks the access key, so a literal one must be exported
  // doubled: "Morva_Timer" becomes "Morva__Timer".
  menu.open->label = "Open Morva_Timer";
  make();
  // Asks from the root, id 0, with depth -1 for the whole tree and an empty list of names for
  // every property.
  Reply r = menu_call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(r) << r.error;
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Open Morva", true}, {"Open Morva__Timer", true}, {"separator", true}, {"Sign out", false}, {"Quit", true},
  };
  EXPECT_EQ(children_of(r.value), expected);

  // An id that is not in the tree is answered with an error, not with an empty layout.
  EXPECT_FALSE(menu_call("GetLayout", g_variant_new("(ii@as)", 99, -1, g_variant_new_strv(nullptr, 0))));
  Reply version = get_property(client, item->bus_name(), "/MenuBar", kMenuIface, "Version");
  ASSERT_TRUE(version);
  EXPECT_EQ(g_variant_get_uint32(version.value), 3u);
}

TEST_F(StatusItemTest, EnablingAnItemFromAnyThreadUpdatesItsProperty) {
  make();
  std::vector<std::pair<int32_t, bool>> updates;
  // The signal's first argument lists the changed items with their new properties; entries that
  // carry "enabled" are recorded as id and value.
  const int changed = listen(kMenuIface, "ItemsPropertiesUpdated", [&](GVariant* params) {
    GVariant* updated = g_variant_get_child_value(params, 0);
    for (gsize i = 0; i < g_variant_n_children(updated); ++i) {
      int32_t id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(updated, i, "(i@a{sv})", &id, &props);
      gboolean on = FALSE;
      if (g_variant_lookup(props, "enabled", "b", &on)) updates.emplace_back(id, on);
      g_variant_unref(props);
    }
    g_variant_unref(updated);
  });
  // The thread is joined before the loop runs again, so set_enabled() has to return without
  // waiting for the test's thread; otherwise this would hang.
  std::thread([&] { ASSERT_TRUE(menu.sign_out->set_enabled(true)); }).join();
  ASSERT_TRUE(pump_until([&] { return count(changed) == 1; }));
  // The fourth entry below the root, counted depth first.
  const int32_t sign_out_id = 4;
  ASSERT_EQ(updates, (std::vector<std::pair<int32_t, bool>>{{sign_out_id, true}}));

  // The property must have changed too, not just have been signalled. The 4 is the size in bytes
  // of one id in the array.
  Reply r = menu_call("GetGroupProperties", g_variant_new("(@ai@as)",
                                                          g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &sign_out_id, 1, 4),
                                                          g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(r) << r.error;
  GVariant* props = nullptr;
  int32_t id = 0;
  GVariant* list = g_variant_get_child_value(r.value, 0);
  ASSERT_EQ(g_variant_n_children(list), 1u);
  g_variant_get_child(list, 0, "(i@a{sv})", &id, &props);
  gboolean on = FALSE;
  EXPECT_TRUE(g_variant_lookup(props, "enabled", "b", &on));
  EXPECT_TRUE(on);
  g_variant_unref(props);
  g_variant_unref(list);

  // No ids asks for every item: the root, the four items and the separator.
  Reply all = menu_call("GetGroupProperties", g_variant_new("(@ai@as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, nullptr, 0, 4),
                                                            g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(all) << all.error;
  GVariant* every = g_variant_get_child_value(all.value, 0);
  std::vector<int32_t> ids;
  for (size_t i = 0; i < g_variant_n_children(every); ++i) {
    g_variant_get_child(every, i, "(i@a{sv})", &id, &props);
    ids.push_back(id);
    g_variant_unref(props);
  }
  g_variant_unref(every);
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(StatusItemTest, ClickedEventsReachTheMenuHandler) {
  make();
  // Sends an event as a panel does: the item's id, the kind of event, a value and a timestamp.
  const auto click = [&](int32_t id) {
    return menu_call("Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  };
  // Ids follow the tree depth first: the root 0, then the five entries.
  ASSERT_TRUE(click(2));
  ASSERT_TRUE(click(4));  // "Sign out" is disabled: nothing happens
  ASSERT_TRUE(click(3));  // a separator does nothing
  ASSERT_TRUE(click(5));
  // Another kind of event on a known entry is accepted, but chooses nothing.
  ASSERT_TRUE(menu_call("Event", g_variant_new("(isvu)", 1, "hovered", g_variant_new_int32(0), 0u)));
  EXPECT_FALSE(click(42));
  // Of the calls above just ids 2 and 5 leave a trace. The predefined entry is reported by its id
  // like an ordinary one.
  EXPECT_EQ(chosen, (std::vector<std::string>{"open", "__quit"}));

  GVariantBuilder group;
  g_variant_builder_init(&group, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&group, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0u);
  // An unknown id doesn't fail the group: the reply lists it, here [77], while the click on entry
  // 1 still goes through.
  g_variant_builder_add(&group, "(isvu)", 77, "clicked", g_variant_new_int32(0), 0u);
  Reply r = menu_call("EventGroup", g_variant_new("(a(isvu))", &group));
  ASSERT_TRUE(r) << r.error;
  char* errors = g_variant_print(r.value, FALSE);
  EXPECT_STREQ(errors, "([77],)");
  g_free(errors);
  EXPECT_EQ(chosen.back(), "open_main");

  Reply shown = menu_call("AboutToShow", g_variant_new("(i)", 0));
  ASSERT_TRUE(shown) << shown.error;
}

}  // namespace

TEST_F(StatusItemTest, HearsWhetherAHostShowsItAsWatchersComeAndGo) {
  make();
  // No watcher: nobody shows the item; a watcher without a host: still nobody.
  ASSERT_TRUE(pump_until([&] { return hosts == std::vector<bool>{false}; })) << hosts.size();
  Process watcher({"status-notifier-watcher"});
  ASSERT_TRUE(pump_until([&] { return has_owner(client, kWatcher) && is_registered(); }));
  // Leaves time for a wrong report. The list must stay at one false, as a watcher without a host
  // changes nothing for the item.
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(hosts, std::vector<bool>{false});

  // A panel registers as the watcher's host.
  const std::string host = "org.kde.StatusNotifierHost-test";
  // The client connection plays the panel: it takes a host's name and then registers it with the
  // watcher.
  own_name(client, host.c_str());
  Reply r = call(client, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierHost",
                 g_variant_new("(s)", host.c_str()));
  ASSERT_TRUE(r) << r.error;
  EXPECT_TRUE(pump_until([&] { return hosts == std::vector<bool>{false, true}; })) << hosts.size();

  watcher.stop();
  // A watcher that leaves takes its hosts with it, so the item reports false again.
  EXPECT_TRUE(pump_until([&] { return hosts == std::vector<bool>{false, true, false}; })) << hosts.size();
}

// A watcher of the test's own that takes its bus name before it offers its
// object, as status-notifier-watcher does: until it is ready, every call to
// it is answered with the error `refusal`.
constexpr const char* kWatcherXml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)xml";

// Stays on the bus under the watcher's name and refuses calls until ready is set. Its handlers are
// dispatched by the test's loop, so the plain counters and flags need no lock.
struct SlowWatcher {
  explicit SlowWatcher(std::string refusal) : refusal(std::move(refusal)) {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // No get_property: Properties calls come to the method handler.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char* iface, const char*, GVariant*,
           GDBusMethodInvocation* call, gpointer data) {
          auto* w = static_cast<SlowWatcher*>(data);
          const bool is_get = std::string_view(iface) == "org.freedesktop.DBus.Properties";
          // The totals include refused calls, so registrations > refused_registrations means that
          // at least one registration was accepted.
          ++(is_get ? w->asked : w->registrations);
          if (!w->ready) {
            ++(is_get ? w->refused_asks : w->refused_registrations);
            g_dbus_method_invocation_return_dbus_error(call, w->refusal.c_str(), "not yet");
          } else if (is_get) {
            g_dbus_method_invocation_return_value(call, g_variant_new("(v)", g_variant_new_boolean(w->host)));
          } else {
            // A null value answers with an empty reply, which fits a method that returns nothing.
            g_dbus_method_invocation_return_value(call, nullptr);
          }
        },
        nullptr, nullptr, {}};
    // The handler gets this as its data, so the destructor unregisters the object before the
    // members go.
    object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                               nullptr, nullptr);
    own_name(bus, kWatcher);
  }
  ~SlowWatcher() {
    g_dbus_connection_unregister_object(bus, object);
    // Closing the connection gives up the watcher's name at once, so the next case can take it
    // with a watcher of its own.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  void host_came() {
    // The flag is set before the signal goes out, so an item that asks on hearing it is told true.
    host = true;
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", kWatcher, "StatusNotifierHostRegistered",
                                  nullptr, nullptr);
  }

  GDBusConnection* bus = new_session_connection();
  std::string refusal;
  guint object = 0;
  bool ready = false;
  bool host = false;
  int asked = 0, registrations = 0, refused_asks = 0, refused_registrations = 0;
};

TEST_F(StatusItemTest, AWatcherNotReadyYetIsNoHostAndIsAskedAgainOnceItTakesTheItem) {
  struct Case {
    const char* refusal;
    // What the item says of hosts while the watcher refuses.
    std::vector<bool> while_refused;
  };
  const Case cases[] = {
      {"org.freedesktop.DBus.Error.UnknownObject", {}},
      {"org.freedesktop.DBus.Error.UnknownMethod", {}},
      {"org.freedesktop.DBus.Error.UnknownInterface", {}},
      // A watcher that cannot say otherwise is taken at its word.
      {"org.freedesktop.DBus.Error.Failed", {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    hosts.clear();
    SlowWatcher watcher(c.refusal);
    make();
    // Both the question about hosts and the registration must have been refused at least once
    // before the reports are checked.
    ASSERT_TRUE(pump_until([&] { return watcher.refused_asks >= 1 && watcher.refused_registrations >= 1; }));
    // Nothing to wait for when the item must say nothing: a while then.
    const auto limit = std::chrono::milliseconds(c.while_refused.empty() ? 300 : 5000);
    // When no report is expected the condition never holds and the loop runs for the full 300 ms;
    // otherwise the wait ends as soon as the report is there.
    pump_until([&] { return !c.while_refused.empty() && hosts == c.while_refused; }, limit);
    EXPECT_EQ(hosts, c.while_refused);

    // The watcher is ready: the item's next try registers it, and then it
    // asks again.
    watcher.ready = true;
    // Nothing is dispatched between setting ready and this line, so a question counted beyond this
    // number gets a real answer.
    const int asked_before = watcher.asked;
    ASSERT_TRUE(pump_until([&] { return watcher.registrations > watcher.refused_registrations; }));
    ASSERT_TRUE(pump_until([&] { return watcher.asked > asked_before; }));
    // The accepted registration leads to a new question, answered with no host. After Failed the
    // reports run {true}, {true, false} and then {true, false, true}; after the other errors {},
    // {false} and {false, true}.
    std::vector<bool> expected = c.while_refused;
    expected.push_back(false);
    EXPECT_TRUE(pump_until([&] { return hosts == expected; })) << hosts.size();

    watcher.host_came();
    expected.push_back(true);
    EXPECT_TRUE(pump_until([&] { return hosts == expected; })) << hosts.size();
    EXPECT_EQ(notices, std::vector<std::string>{});
    // The item must go before this case's watcher does; otherwise it would see the watcher leave
    // and report to hosts again.
    item.reset();
  }
}

TEST_F(StatusItemTest, SignalsOnlyRealChangesOfPictureAndLabel) {
  make();
  // Subscribed after make(), so the item's first picture is not counted.
  const int icons = listen(kItemIface, "NewIcon");
  std::vector<std::string> labels;
  const int label_signals = listen(kItemIface, "XAyatanaNewLabel", [&](GVariant* params) {
    const char* label = nullptr;
    const char* guide = nullptr;
    g_variant_get(params, "(&s&s)", &label, &guide);
    labels.push_back(std::string(label) + "|" + guide);
  });
  // An error comes back in parentheses as text, so a failed read shows its reason in the
  // comparison.
  const auto text = [&](const char* name) {
    Reply r = property(name);
    return r ? std::string(g_variant_get_string(r.value, nullptr)) : "(" + r.error + ")";
  };
  // The plain mark goes by its installed name as well.
  EXPECT_EQ(text("IconName"), "morva-timer");
  EXPECT_EQ(text("XAyatanaLabel"), "");

  const Picture running = picture(2, 2, std::vector<uint8_t>(16, 255));
  // Setting the same pictures twice must signal once, and likewise for the label below: three
  // calls with two different texts give two signals.
  ASSERT_TRUE(item->set_picture({running, running}, false));
  ASSERT_TRUE(item->set_picture({running, running}, false));
  ASSERT_TRUE(item->set_label("1:02:03", "0:00:00"));
  ASSERT_TRUE(item->set_label("1:02:03", "0:00:00"));
  ASSERT_TRUE(item->set_label("1:02:04", "0:00:00"));
  // D-Bus keeps the order of one sender's messages. With the second label signal here, a NewIcon
  // sent before it has arrived as well, so the count of icons can be checked without a further
  // wait.
  ASSERT_TRUE(pump_until([&] { return count(label_signals) == 2; }));
  EXPECT_EQ(count(icons), 1);
  EXPECT_EQ(labels, (std::vector<std::string>{"1:02:03|0:00:00", "1:02:04|0:00:00"}));
  EXPECT_EQ(text("XAyatanaLabel"), "1:02:04");
  EXPECT_EQ(text("XAyatanaLabelGuide"), "0:00:00");
  // A state's picture is not the plain mark: hosts that prefer the name
  // must show the pixmaps.
  EXPECT_EQ(text("IconName"), "");
  Reply pixmaps = property("IconPixmap");
  ASSERT_TRUE(pixmaps) << pixmaps.error;
  // The two pictures are equal, yet both are exported: comparison is against the previous set, not
  // within one.
  EXPECT_EQ(g_variant_n_children(pixmaps.value), 2u);

  // Going back to the picture make() started with is a real change again, and brings the installed
  // name back.
  ASSERT_TRUE(item->set_picture({picture(1, 1, {0, 0, 0, 200})}, true));
  EXPECT_TRUE(pump_until([&] { return count(icons) == 2; }));
  EXPECT_EQ(text("IconName"), "morva-timer");
}
