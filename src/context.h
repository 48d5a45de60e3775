// The program's identity and every setting fixed when it is built.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acl.h"
#include "json/json.h"
#include "platform/shell.h"
#include "result.h"

namespace morva::context {

inline constexpr std::string_view kProductName = "Morva Timer";
inline constexpr std::string_view kVersion = MORVA_VERSION;
inline constexpr std::string_view kIdentifier = "app.morva.timer";
inline constexpr std::string_view kDescription = "Morva Timer: your Morva timer in the menu bar";
inline constexpr std::string_view kPackageName = "morva-timer";
// The program's own link scheme; deep links and the desktop registration use it.
inline constexpr std::string_view kLinkScheme = "morva";
// Where the window shell serves the embedded pages. Only pages under it count
// as the program's own.
inline constexpr std::string_view kAppScheme = "morva-app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "morva-app://localhost";
// A development build may load the front end from here; a normal build never
// does, and pages there never count as the program's own.
inline constexpr std::string_view kDevUrl = "http://localhost:1420/";
inline constexpr std::string_view kFrontendDir = "../dist";

struct Version {
  int major = 0, minor = 0, patch = 0;
  bool operator==(const Version&) const = default;
};
Version package_version();

// The updater's endpoint template (placeholders unfilled) and its filled form.
std::string update_endpoint_template();
std::string update_endpoint(std::string_view target, std::string_view arch, std::string_view current_version);
// Any endpoint template with its placeholders filled.
std::string fill_endpoint(std::string templ, std::string_view target, std::string_view arch,
                          std::string_view current_version);
// The update public key of this build; blank turns updates off.
std::string update_pubkey();

// The policy of the program's own pages: scripts, styles and fonts from their
// own origin only, pictures also from data URLs, no connections but the
// command channel, no objects, no base change, no forms, no framing. The
// asset server adds the pages' script hashes to "script-src".
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// The one window record, as the shell's window keys name it.
struct WindowRecord {
  std::string label;
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  std::string title_bar_style;
  std::string scroll_bar_style;
  std::vector<std::string> true_flags;
  std::vector<std::string> false_flags;

  bool flag(std::string_view key) const;
};
const WindowRecord& popover_record();

// Plugin settings: "deep-link" and "updater".
json::Json plugin_settings();

inline constexpr std::array<std::string_view, 5> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

// The default window icon: the app mark, 32 × 32 RGBA, straight alpha, rows
// from the top (4,096 bytes).
Result<platform::Picture> window_icon();

struct AppContext {
  std::string product_name;
  Version version;
  std::string identifier;
  std::vector<WindowRecord> windows;
  std::string csp;
  json::Json plugins;
  platform::Picture icon;
  std::shared_ptr<acl::AccessControl> access;
};

// Builds the immutable context the application is made from. It fails only
// on a build defect (a compiled-in picture that does not decode).
Result<AppContext> build();

}  // namespace morva::context
