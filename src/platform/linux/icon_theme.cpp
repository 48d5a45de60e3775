#include "platform/linux/icon_theme.h"

#include <gtk/gtk.h>

#include <string>

namespace morva::platform::desktop {

bool has_themed_icon(std::string_view name) {
  if (name.empty()) return false;
  // A theme of its own, on no screen: hicolor alone, which needs no display
  // and takes a few milliseconds where the user's full theme takes tenths of
  // a second of the start.
  GtkIconTheme* theme = gtk_icon_theme_new();
  const bool found = gtk_icon_theme_has_icon(theme, std::string(name).c_str());
  g_object_unref(theme);
  return found;
}

}  // namespace morva::platform::desktop
