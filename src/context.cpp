/*
 * Gathers the values fixed at build time into one AppContext. build() decodes the embedded icon
 * first, since that is the one step whose error it returns, and then puts the names, the window
 * record and the plugin settings beside it. The updater's address is made in two steps: the
 * settings carry the template with its placeholders, and fill_endpoint puts in the target,
 * architecture and version. The window record is a function-local static, so it is built on first
 * use and shared by reference.
 */
#include "context.h"

#include <algorithm>

#include "api.h"
#include "embed/app_icon_32.h"
#include "widget.h"

namespace morva::context {

Version package_version() {
  // MORVA_VERSION comes from the build and is always major.minor.patch.
  Version v;
  std::string_view s = kVersion;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  // A dot moves on to the next part, and a third dot stops the loop before parts would be read
  // past its end. For "1.12.3" the minor part becomes 1, then 1 * 10 + 2 = 12.
  size_t i = 0;
  for (char c : s) {
    if (c == '.') {
      if (++i == 3) break;
    } else if (c >= '0' && c <= '9') {
      *parts[i] = *parts[i] * 10 + (c - '0');
    }
  }
  return v;
}

std::string update_endpoint_template() {
  return std::string(api::built_in_server()) + "/api/v1/timer/update?target={{target}}&arch={{arch}}&version={{current_version}}";
}

std::string update_endpoint(std::string_view target, std::string_view arch, std::string_view current_version) {
  return fill_endpoint(update_endpoint_template(), target, arch, current_version);
}

std::string fill_endpoint(std::string s, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
  auto fill = [&](std::string_view placeholder, std::string_view value) {
    auto at = s.find(placeholder);
    // Only the first match is replaced, and a template without the placeholder stays as it is.
    if (at != std::string::npos) s.replace(at, placeholder.size(), value);
  };
  fill("{{target}}", target);
  fill("{{arch}}", arch);
  fill("{{current_version}}", current_version);
  return s;
}

std::string update_pubkey() { return MORVA_UPDATE_PUBKEY; }

bool WindowRecord::flag(std::string_view key) const {
  // A key listed in false_flags and a key in neither list both give false.
  return std::find(true_flags.begin(), true_flags.end(), key) != true_flags.end();
}

const WindowRecord& popover_record() {
  static const WindowRecord record{
      .label = "popover",
      .url = "index.html",
      .title = "Morva Timer",
      .width = 340.0,
      .height = 560.0,
      .title_bar_style = "Visible",
      .scroll_bar_style = "default",
      .true_flags = {"dragDropEnabled", "closable", "focusable", "alwaysOnTop", "visibleOnAllWorkspaces", "skipTaskbar",
                     "shadow", "allowLinkPreview", "generalAutofillEnabled"},
      .false_flags = {"create", "center", "resizable", "maximizable", "minimizable", "fullscreen", "focus",
                      "transparent", "maximized", "visible", "decorations", "alwaysOnBottom", "contentProtected",
                      "hiddenTitle", "acceptFirstMouse", "incognito", "zoomHotkeysEnabled", "browserExtensionsEnabled",
                      "useHttpsScheme", "javascriptDisabled", "disableInputAccessoryView"},
  };
  return record;
}

json::Json plugin_settings() {
  return json::Json{
      {"deep-link", {{"desktop", {{"schemes", json::Json::array({std::string(kLinkScheme)})}}}}},
      {"updater",
       {{"endpoints", json::Json::array({update_endpoint_template()})},
        {"pubkey", update_pubkey()},
        {"windows", {{"installMode", "passive"}}}}},
  };
}

Result<platform::Picture> window_icon() {
  auto image = widget::decode_png(embed::app_icon_32());
  if (!image) return fail("the window icon does not decode: " + image.error());
  // A picture of another size is an error; it is not scaled to fit.
  if (image->width != 32 || image->height != 32) return fail("the window icon is not 32 × 32");
  return platform::Picture{std::move(image->rgba), image->width, image->height};
}

Result<AppContext> build() {
  auto icon = window_icon();
  if (!icon) return std::move(icon).take_error();
  return AppContext{
      .product_name = std::string(kProductName),
      .version = package_version(),
      .identifier = std::string(kIdentifier),
      .windows = {popover_record()},
      .csp = std::string(kContentSecurityPolicy),
      .plugins = plugin_settings(),
      .icon = std::move(icon).value(),
      .access = std::make_shared<acl::AccessControl>(acl::AccessControl::built_in()),
  };
}

}  // namespace morva::context
