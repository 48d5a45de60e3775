/*
 * Launches the default handler for a URL; a path becomes a file URI first and takes the same
 * route.
 */
#include "platform/linux/opener_gio.h"

#include <gio/gio.h>

#include <string>

#include "platform/linux/gobject_util.h"

namespace morva::platform::desktop {

Status DesktopOpener::open_url(std::string_view url) {
  // GIO needs a terminated string, which a view doesn't promise.
  const std::string target(url);
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &raw)) {
    return fail(message_of(raw, "no application opens this address"));
  }
  return ok();
}

Status DesktopOpener::open_path(const std::filesystem::path& path) {
  GError* raw = nullptr;
  GOwned<char> uri(g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &raw));
  if (!uri) return fail(message_of(raw, "the path cannot be written as an address"));
  return open_url(uri.get());
}

}  // namespace morva::platform::desktop
