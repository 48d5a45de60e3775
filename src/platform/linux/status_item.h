// The status-bar item: a StatusNotifierItem of our own on the session bus
// (org.kde.StatusNotifierItem), with its menu over com.canonical.dbusmenu.
// It registers with the StatusNotifierWatcher asynchronously, and again when
// a watcher appears, and tells the spec's on_host whether a host shows it
// (no watcher: none). A watcher that refuses the item is said once on
// standard error, and the program goes on. All calls come on the GTK main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/menu_model.h"
#include "platform/shell.h"
#include "result.h"

typedef struct _GDBusConnection GDBusConnection;

namespace morva::platform::desktop {

class StatusItem {
 public:
  virtual ~StatusItem() = default;

  // Exports the item described by `spec` (its menu is a tree of MenuNode;
  // its handlers run on the main thread: Activate(x, y) arrives as a left
  // click whose rect is the 1 × 1 point; a menu choice as on_menu(item id)).
  static Result<std::unique_ptr<StatusItem>> create(GDBusConnection* session_bus, TraySpec spec);
  // The same, with `notice` hearing (once) that the watcher refused the
  // item, in place of standard error.
  using Notice = std::function<void(std::string_view line)>;
  static Result<std::unique_ptr<StatusItem>> create(GDBusConnection* session_bus, TraySpec spec, Notice notice);

  // The well-known name the item holds on the bus.
  virtual const std::string& bus_name() const = 0;
  // `done` runs (once, on the main thread) when a watcher first takes the
  // item, or at once if one has already.
  virtual void on_registered(std::function<void()> done) = 0;

  virtual Status set_tooltip(std::string tooltip) = 0;
  // The picture at each size offered; a template picture (an alpha shape)
  // is tinted to suit the panel. The same picture again tells no host.
  virtual Status set_picture(std::vector<Picture> sizes, bool is_template) = 0;
  // Text beside the picture (XAyatanaLabel) and the widest text it will hold.
  virtual Status set_label(std::string label, std::string guide) = 0;
  // The last point the panel reported (Activate), as a 1 × 1 rectangle in
  // physical pixels; none before the first.
  virtual std::optional<Rect> rect() const = 0;
};

}  // namespace morva::platform::desktop
