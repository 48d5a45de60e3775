// The menus that the shell's menu calls build, as plain data: the window
// shell turns them into GTK menus (the main window's menu bar) and the
// status-bar item exports them over com.canonical.dbusmenu. An item's
// enabled state may change later from any thread; readers take `changed` to
// hear of it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace morva::platform::desktop {

struct MenuNode;
using MenuNodeRef = std::shared_ptr<MenuNode>;

// One entry of a menu tree: an item of the program's own, a separator, a
// predefined item (whose id is the shell's own, e.g. "__quit"), or a submenu.
struct MenuNode : MenuItem, Menu {
  enum class Kind { Item, Separator, Predefined, Submenu, Root };
  Kind kind = Kind::Item;
  std::string item_id;
  std::string label;
  std::optional<std::string> accelerator;
  std::optional<Predefined> predefined;
  std::vector<MenuNodeRef> children;

  const std::string& id() const override { return item_id; }
  Status set_enabled(bool on) override {
    enabled.store(on);
    std::function<void()> notify;
    {
      std::lock_guard g(m);
      notify = changed;
    }
    if (notify) notify();
    return ok();
  }
  bool is_enabled() const { return enabled.load(); }

  // Set by whoever shows the menu; runs on the caller's thread.
  void on_changed(std::function<void()> f) {
    std::lock_guard g(m);
    changed = std::move(f);
  }

  std::atomic<bool> enabled{true};

 private:
  std::mutex m;
  std::function<void()> changed;
};

// The node behind a menu handle the shell gave out; null for a foreign one.
inline MenuNodeRef node_of(const MenuEntryRef& entry) { return std::dynamic_pointer_cast<MenuNode>(entry); }

}  // namespace morva::platform::desktop
