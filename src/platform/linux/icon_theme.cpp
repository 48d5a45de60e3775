#include "platform/linux/icon_theme.h"

#include <gtk/gtk.h>

#include <string>

namespace morva::platform::desktop {

bool has_themed_icon(std::string_view name) {
  if (name.empty()) return false;
  // A theme of its own, since the shared one needs a display; on a display
  // it follows the user's theme.
  GtkIconTheme* theme = gtk_icon_theme_new();
  if (GdkScreen* screen = gdk_screen_get_default()) gtk_icon_theme_set_screen(theme, screen);
  const bool found = gtk_icon_theme_has_icon(theme, std::string(name).c_str());
  g_object_unref(theme);
  return found;
}

}  // namespace morva::platform::desktop
