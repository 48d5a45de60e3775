// Pure pieces of the freedesktop.org conventions that the Linux adapter
// speaks: StatusNotifierItem pixmaps, dbusmenu labels, notification markup
// and XDG autostart entries. No desktop is needed to compute them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace morva::platform::freedesktop {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Whether the pixels fill the picture exactly (4 bytes a pixel).
bool well_formed(const Picture& p);

// The picture as a StatusNotifierItem pixmap: ARGB32 in network byte order
// (A, R, G, B for each pixel), straight alpha. The picture is well formed.
std::vector<uint8_t> argb32_network(const Picture& p);

// A template picture (an alpha shape) inked in one colour: every pixel takes
// `ink` and keeps its alpha.
Picture tint(const Picture& p, Rgb ink);

// Glyph colours for a template picture: dark on a light panel and light on
// a dark one.
inline constexpr Rgb kInkForLightPanel{0, 0, 0};
inline constexpr Rgb kInkForDarkPanel{255, 255, 255};

// Plain text made safe for the notification body's markup subset.
std::string escape_markup(std::string_view text);

// A dbusmenu label: an underscore marks the access key there, so a literal
// one is doubled.
std::string menu_label(std::string_view text);

// One argument of a desktop entry's Exec value, quoted when it holds a
// reserved character (the program's path is always quoted).
std::string exec_arg(std::string_view arg, bool always_quote = false);

// The Exec value as written in the file: the quoted command line with the
// key file's own escapes applied (backslash, new line, tab, return).
std::string exec_value(std::string_view program, const std::vector<std::string>& args);

// An autostart desktop entry that runs `exec_value`.
std::string autostart_entry(std::string_view name, std::string_view exec_value);

// Whether an autostart entry's text leaves it in force: its
// [Desktop Entry] group says neither Hidden=true nor
// X-GNOME-Autostart-enabled=false.
bool autostart_in_force(std::string_view entry_text);

}  // namespace morva::platform::freedesktop
