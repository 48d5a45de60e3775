// A stand-in status-bar host for the end-to-end tests: it registers with the
// watcher as a host, reads the first item the way panels do (IconName before
// IconPixmap, the XAyatanaLabel and its signal, NewIcon), and draws it into
// panel strips. Like the AppIndicator extension, waybar, swaybar and Plasma
// it shows a name that its icon theme has (a symbolic one inked for the
// panel) instead of the pixmaps, and the pixmaps otherwise.
// It also plays the desktop's settings portal, so that the item inks its
// template pictures for the panel's colour.
//
//   morva-standin-host OUT_DIR
//   morva-standin-host --notifications LOG   (a notification server only:
//                                             a line "notify TITLE" a call)
//
// OUT_DIR/host.log gets a line per event:
//   icon 16x16 22x22 ...     the item's pixmaps after a NewIcon (or at start)
//   source name NAME FILE    then what it shows: the named icon, found there
//   source pixmaps           (in the theme on XDG_DATA_DIRS), or the pixmaps
//   label TEXT GUIDE         an XAyatanaNewLabel
//   scheme dark|light        the panel's colour, announced to the portal
// OUT_DIR/panel-SIZE-SCHEME.png is the item as a panel of that cell size
// draws it now (and panel-SIZE-SCHEME@4.png four times larger), for SIZE
// 16, 22 and 32. SIGUSR1 turns the panel between dark and light.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";

constexpr const char* kPortalXml = R"xml(<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>)xml";

struct Pixmap {
  int width = 0, height = 0;
  std::vector<uint8_t> argb;  // network order
};

struct Host {
  GDBusConnection* bus = nullptr;
  std::string out;
  std::string item_bus, item_path = "/StatusNotifierItem";
  std::vector<Pixmap> pixmaps;
  // The item's IconName while the theme has it, and the theme it came from.
  std::string icon_name;
  GtkIconTheme* theme = nullptr;
  std::string label;
  bool dark = true;
  FILE* log = nullptr;

  void note(const std::string& line) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
  }

  GVariant* get(const char* name) {
    GVariant* r = g_dbus_connection_call_sync(bus, item_bus.c_str(), item_path.c_str(), "org.freedesktop.DBus.Properties",
                                              "Get", g_variant_new("(ss)", kItemIface, name), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  }

  std::string get_string(const char* name) {
    std::string out;
    if (GVariant* v = get(name)) {
      if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
      g_variant_unref(v);
    }
    return out;
  }

  // The panel's ink: the label's colour, and a symbolic icon's.
  GdkRGBA ink() const { return dark ? GdkRGBA{0.95, 0.95, 0.95, 1} : GdkRGBA{0.1, 0.1, 0.1, 1}; }

  // The name first: looked up afresh, as an icon may have been installed.
  void read_name() {
    icon_name.clear();
    if (theme) g_object_unref(theme);
    theme = gtk_icon_theme_new();
    const std::string path = get_string("IconThemePath");
    if (!path.empty()) gtk_icon_theme_append_search_path(theme, path.c_str());
    const std::string name = get_string("IconName");
    GtkIconInfo* info = name.empty() ? nullptr : gtk_icon_theme_lookup_icon(theme, name.c_str(), 22, GtkIconLookupFlags(0));
    if (!info) {
      note("source pixmaps");
      return;
    }
    icon_name = name;
    const char* file = gtk_icon_info_get_filename(info);
    note("source name " + name + " " + (file ? file : "-"));
    g_object_unref(info);
  }

  // The named icon drawn for a cell, inked for the panel when symbolic.
  GdkPixbuf* named(int size) const {
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, icon_name.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) return nullptr;
    const GdkRGBA fg = ink();
    GdkPixbuf* pixbuf = gtk_icon_info_is_symbolic(info)
                            ? gtk_icon_info_load_symbolic(info, &fg, nullptr, nullptr, nullptr, nullptr, nullptr)
                            : gtk_icon_info_load_icon(info, nullptr);
    g_object_unref(info);
    return pixbuf;
  }

  void read_icon() {
    GVariant* v = get("IconPixmap");
    if (!v) return;
    pixmaps.clear();
    std::string line = "icon";
    GVariantIter it;
    g_variant_iter_init(&it, v);
    int32_t w = 0, h = 0;
    GVariant* bytes = nullptr;
    while (g_variant_iter_next(&it, "(ii@ay)", &w, &h, &bytes)) {
      gsize n = 0;
      auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
      Pixmap p{w, h, std::vector<uint8_t>(data, data + n)};
      g_variant_unref(bytes);
      char size[32];
      std::snprintf(size, sizeof size, " %dx%d", w, h);
      line += size;
      // swaybar's rule: a pixmap that is not square is no icon at all.
      if (w == h && n == size_t(w) * h * 4) pixmaps.push_back(std::move(p));
    }
    g_variant_unref(v);
    note(line);
    read_name();
  }

  void read_label() {
    if (GVariant* v = get("XAyatanaLabel")) {
      label = g_variant_get_string(v, nullptr);
      g_variant_unref(v);
    }
  }

  // The pixmap a panel takes for a cell: the smallest at least as large,
  // else the largest.
  const Pixmap* pick(int size) const {
    const Pixmap* best = nullptr;
    for (const auto& p : pixmaps) {
      if (p.width >= size && (!best || p.width < best->width)) best = &p;
    }
    if (best) return best;
    for (const auto& p : pixmaps) {
      if (!best || p.width > best->width) best = &p;
    }
    return best;
  }

  void draw() {
    for (int size : {16, 22, 32}) {
      const int pad = 4, height = size + 2 * pad;
      const int font_px = size <= 16 ? 12 : size <= 22 ? 14 : 20;
      const int width = 200;
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
      cairo_t* cr = cairo_create(s);
      if (dark) {
        cairo_set_source_rgb(cr, 0.16, 0.16, 0.17);
      } else {
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.93);
      }
      cairo_paint(cr);
      GdkPixbuf* by_name = icon_name.empty() ? nullptr : named(size);
      if (by_name) {
        gdk_cairo_set_source_pixbuf(cr, by_name, pad, pad);
        cairo_paint(cr);
        g_object_unref(by_name);
      } else if (const Pixmap* p = pick(size)) {
        cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p->width, p->height);
        cairo_surface_flush(icon);
        unsigned char* dst = cairo_image_surface_get_data(icon);
        const int stride = cairo_image_surface_get_stride(icon);
        for (int y = 0; y < p->height; ++y) {
          for (int x = 0; x < p->width; ++x) {
            const uint8_t* q = &p->argb[(size_t(y) * p->width + x) * 4];
            const uint32_t a = q[0];
            auto* px = reinterpret_cast<uint32_t*>(dst + y * stride) + x;
            *px = (a << 24) | ((q[1] * a / 255) << 16) | ((q[2] * a / 255) << 8) | (q[3] * a / 255);
          }
        }
        cairo_surface_mark_dirty(icon);
        cairo_save(cr);
        cairo_translate(cr, pad, pad);
        cairo_scale(cr, double(size) / p->width, double(size) / p->height);
        cairo_set_source_surface(cr, icon, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(icon);
      }
      if (!label.empty()) {
        const GdkRGBA fg = ink();
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Sans");
        pango_font_description_set_absolute_size(font, font_px * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, label.c_str(), -1);
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        gdk_cairo_set_source_rgba(cr, &fg);
        cairo_move_to(cr, pad + size + 6, (height - th) / 2.0);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(font);
        g_object_unref(layout);
      }
      cairo_destroy(cr);
      const std::string base = out + "/panel-" + std::to_string(size) + "-" + (dark ? "dark" : "light");
      cairo_surface_write_to_png(s, (base + ".png").c_str());
      cairo_surface_t* big = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * 4, height * 4);
      cairo_t* bc = cairo_create(big);
      cairo_scale(bc, 4, 4);
      cairo_set_source_surface(bc, s, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(bc), CAIRO_FILTER_NEAREST);
      cairo_paint(bc);
      cairo_destroy(bc);
      cairo_surface_write_to_png(big, (base + "@4.png").c_str());
      cairo_surface_destroy(big);
      cairo_surface_destroy(s);
    }
  }

  void announce_scheme() {
    note(std::string("scheme ") + (dark ? "dark" : "light"));
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(dark ? 1 : 2)),
                                  nullptr);
    draw();
  }
};

Host host;

bool find_item() {
  GVariant* r = g_dbus_connection_call_sync(
      host.bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, nullptr);
  if (!r) return false;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  bool found = false;
  if (g_variant_n_children(v) > 0) {
    const char* entry = nullptr;
    g_variant_get_child(v, 0, "&s", &entry);
    std::string e = entry;
    const auto slash = e.find('/');
    host.item_bus = e.substr(0, slash);
    if (slash != std::string::npos) host.item_path = e.substr(slash);
    found = true;
  }
  g_variant_unref(v);
  return found;
}

void on_item_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* params,
                    gpointer) {
  if (host.item_bus.empty()) return;
  const std::string name = signal;
  if (name == "NewIcon") {
    host.read_icon();
  } else if (name == "XAyatanaNewLabel") {
    const char* label = nullptr;
    const char* guide = nullptr;
    g_variant_get(params, "(&s&s)", &label, &guide);
    host.label = label;
    host.note(std::string("label ") + label + " " + guide);
  } else {
    return;
  }
  host.draw();
}

}  // namespace

// Serves until the test ends it.
int run_until_term(GMainLoop* loop) {
  g_unix_signal_add(SIGTERM, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  return 0;
}

constexpr const char* kNotificationsXml = R"xml(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
</interface></node>)xml";

int notifications(const char* log_path) {
  host.log = std::fopen(log_path, "w");
  host.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!host.log || !host.bus) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
         GDBusMethodInvocation* call, gpointer) {
        const std::string m = method;
        if (m == "Notify") {
          const char* summary = nullptr;
          g_variant_get_child(params, 3, "&s", &summary);
          host.note(std::string("notify ") + summary);
          g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
        } else if (m == "GetCapabilities") {
          const char* caps[] = {"body", nullptr};
          g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
        } else {
          g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "stand-in", "morva", "1", "1.2"));
        }
      },
      nullptr, nullptr, {}};
  g_dbus_connection_register_object(host.bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(host.bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                               nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  return run_until_term(loop);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--notifications") return notifications(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: morva-standin-host OUT_DIR\n");
    return 2;
  }
  host.out = argv[1];
  host.log = std::fopen((host.out + "/host.log").c_str(), "w");
  if (!host.log) return 1;
  host.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!host.bus) return 1;

  // The settings portal: the panel's colour scheme.
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, GDBusMethodInvocation* call,
         gpointer) {
        g_dbus_method_invocation_return_value(call, g_variant_new("(v)", g_variant_new_uint32(host.dark ? 1 : 2)));
      },
      nullptr, nullptr, {}};
  g_dbus_connection_register_object(host.bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(host.bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                               nullptr, nullptr, nullptr);

  // A host of the watcher's: items now know that someone shows them.
  const std::string name = "org.kde.StatusNotifierHost-" + std::to_string(getpid());
  g_bus_own_name_on_connection(host.bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  for (int i = 0; i < 200; ++i) {
    GVariant* r = g_dbus_connection_call_sync(host.bus, kWatcher, "/StatusNotifierWatcher", kWatcher,
                                              "RegisterStatusNotifierHost", g_variant_new("(s)", name.c_str()),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) {
      g_variant_unref(r);
      break;
    }
    g_usleep(50000);
  }
  host.note("host registered");

  g_dbus_connection_signal_subscribe(host.bus, nullptr, kItemIface, nullptr, nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_item_signal, nullptr, nullptr);
  g_timeout_add(100, [](gpointer) -> gboolean {
    if (!find_item()) return G_SOURCE_CONTINUE;
    host.note("item " + host.item_bus + host.item_path);
    host.read_icon();
    host.read_label();
    host.draw();
    return G_SOURCE_REMOVE;
  }, nullptr);
  g_unix_signal_add(SIGUSR1, [](gpointer) -> gboolean {
    host.dark = !host.dark;
    host.announce_scheme();
    return G_SOURCE_CONTINUE;
  }, nullptr);
  return run_until_term(loop);
}
