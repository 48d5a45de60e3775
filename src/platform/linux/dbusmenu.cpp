/*
 * Flattens the menu tree into a list once, at construction, so that a node's index is its id.
 * Labels, enabled state and children are read from the shared nodes on each call, but a child
 * added later has no number and the layout leaves it out. The GVariants returned are floating, for
 * the caller to sink or pass on.
 */
#include "platform/linux/dbusmenu.h"

#include <gio/gio.h>

#include <algorithm>

#include "platform/freedesktop.h"

namespace morva::platform::desktop {

MenuExport::MenuExport(MenuNodeRef root) {
  if (!root) {
    root = std::make_shared<MenuNode>();
    root->kind = MenuNode::Kind::Root;
  }
  number(root);
}

// The node goes in before its children: a root holding a submenu of two items and then one item
// gives 0, 1, 2, 3 and 4. Null children use up no number.
void MenuExport::number(const MenuNodeRef& node) {
  nodes_.push_back(node);
  for (const auto& child : node->children) {
    if (child) number(child);
  }
}

MenuNode* MenuExport::find(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= nodes_.size()) return nullptr;
  return nodes_[static_cast<size_t>(id)].get();
}

// A linear search; a node placed twice in the tree gets its first number.
std::optional<int32_t> MenuExport::id_of(const MenuNode* node) const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].get() == node) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

std::string predefined_title(Predefined item) {
  switch (item) {
    case Predefined::About: return "About";
    case Predefined::Hide: return "Hide";
    case Predefined::Quit: return "Quit";
    case Predefined::Undo: return "Undo";
    case Predefined::Redo: return "Redo";
    case Predefined::Cut: return "Cut";
    case Predefined::Copy: return "Copy";
    case Predefined::Paste: return "Paste";
    case Predefined::SelectAll: return "Select All";
    case Predefined::Minimize: return "Minimize";
  }
  return {};
}

GVariant* MenuExport::properties(int32_t id, const std::vector<std::string>& names) const {
  const MenuNode* node = find(id);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // An unknown id gives an empty dictionary here, where layout gives null.
  if (!node) return g_variant_builder_end(&b);
  const auto wanted = [&](const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
  };
  const auto add = [&](const char* name, GVariant* value) {
    if (wanted(name)) {
      g_variant_builder_add(&b, "{sv}", name, value);
    } else {
      // Nothing else takes this floating value, so it is sunk and released here or it would leak.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  switch (node->kind) {
    case MenuNode::Kind::Separator:
      add("type", g_variant_new_string("separator"));
      break;
    case MenuNode::Kind::Root:
      add("children-display", g_variant_new_string("submenu"));
      break;
    case MenuNode::Kind::Submenu:
      add("children-display", g_variant_new_string("submenu"));
      [[fallthrough]];
    case MenuNode::Kind::Item:
    case MenuNode::Kind::Predefined: {
      std::string label = node->label;
      if (label.empty() && node->predefined) label = predefined_title(*node->predefined);
      add("label", g_variant_new_string(freedesktop::menu_label(label).c_str()));
      add("enabled", g_variant_new_boolean(node->is_enabled()));
      break;
    }
  }
  return g_variant_builder_end(&b);
}

GVariant* MenuExport::layout(int32_t id, int32_t depth, const std::vector<std::string>& names) const {
  const MenuNode* node = find(id);
  if (!node) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0) {
    for (const auto& child : node->children) {
      if (!child) continue;
      if (auto child_id = id_of(child.get())) {
        // A depth of 2 passes 1 to the children and 0 to theirs, which then list none; a negative
        // depth stays -1 and never runs out.
        g_variant_builder_add(&children, "v", layout(*child_id, depth < 0 ? -1 : depth - 1, names));
      }
    }
  }
  // The "@" takes over the finished dictionary, and "av" ends the children builder.
  return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

}  // namespace morva::platform::desktop
