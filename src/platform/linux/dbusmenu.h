// A MenuNode tree as com.canonical.dbusmenu sees it: every node numbered
// depth first (the root is 0), its properties and its layout as GVariants.
// Builds values only; the status-bar item exports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/menu_model.h"

typedef struct _GVariant GVariant;

namespace morva::platform::desktop {

class MenuExport {
 public:
  // A null root exports an empty menu.
  explicit MenuExport(MenuNodeRef root);

  // The node numbered `id`, or null.
  MenuNode* find(int32_t id) const;
  // Every node with its number, the root first.
  const std::vector<MenuNodeRef>& nodes() const { return nodes_; }

  // The node's properties (a{sv}), only those named when `names` is not empty.
  GVariant* properties(int32_t id, const std::vector<std::string>& names) const;
  // The node and its children down to `depth` levels (-1: all) as
  // (ia{sv}av); null for an unknown id.
  GVariant* layout(int32_t id, int32_t depth, const std::vector<std::string>& names) const;

 private:
  void number(const MenuNodeRef& node);
  std::optional<int32_t> id_of(const MenuNode* node) const;

  std::vector<MenuNodeRef> nodes_;
};

// A menu item's title when the program gave none: the desktop's usual one.
std::string predefined_title(Predefined item);

}  // namespace morva::platform::desktop
