/*
 * Converts pictures and plain strings into the forms that Linux desktop services and desktop files
 * expect, and reads an autostart entry back to see whether it is in force. Most functions stand
 * alone, but three form a chain: exec_arg quotes each argument, exec_value joins them and escapes
 * the line, and autostart_entry puts the result into the file's text. Each layer of escaping must
 * be applied exactly once and in that order.
 */
#include "platform/freedesktop.h"

#include <cstddef>

namespace morva::platform::freedesktop {

bool well_formed(const Picture& p) {
  return p.rgba.size() == static_cast<size_t>(p.width) * p.height * 4;
}

std::vector<uint8_t> argb32_network(const Picture& p) {
  std::vector<uint8_t> out(p.rgba.size());
  // Bytes 10 20 30 FF become FF 10 20 30. The bound skips an incomplete last pixel instead of
  // reading past the end.
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
    out[i] = p.rgba[i + 3];
    out[i + 1] = p.rgba[i];
    out[i + 2] = p.rgba[i + 1];
    out[i + 3] = p.rgba[i + 2];
  }
  return out;
}

Picture tint(const Picture& p, Rgb ink) {
  Picture out = p;
  for (size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
    out.rgba[i] = ink.r;
    out.rgba[i + 1] = ink.g;
    out.rgba[i + 2] = ink.b;
  }
  return out;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is replaced once, so the ampersands added here are not escaped again; a
  // second call on the result would escape them.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string menu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";

}  // namespace

std::string exec_arg(std::string_view arg, bool always_quote) {
  // An empty argument needs quotes, or it would vanish from the command line.
  const bool quote = always_quote || arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    // A percent sign would start a field code.
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string exec_value(std::string_view program, const std::vector<std::string>& args) {
  std::string line = exec_arg(program, true);
  for (const auto& a : args) line += ' ' + exec_arg(a);
  // This is the second layer: the argument a$b leaves exec_arg as "a\$b", and its backslash is
  // doubled here for the key file's reader to undo before the command line is split.
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Both values go in as they stand, so `name` must hold no line break and `exec_value` must already
// be escaped.
std::string autostart_entry(std::string_view name, std::string_view exec_value) {
  std::string out = "[Desktop Entry]\nType=Application\nName=";
  out += name;
  out += "\nExec=";
  out += exec_value;
  out += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return out;
}

namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

// One matching line settles it, even if a later one says otherwise. The values are compared
// case-sensitively, and text without such a line counts as in force.
bool autostart_in_force(std::string_view text) {
  bool in_entry = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header ends the entry, so Hidden=true in a later group has no effect.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_entry || eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    // GNOME's startup applications tool turns an entry off with its own key.
    if ((key == "Hidden" || key == "X-GNOME-Autostart-enabled") &&
        trim(line.substr(eq + 1)) == (key == "Hidden" ? "true" : "false")) {
      return false;
    }
  }
  return true;
}

}  // namespace morva::platform::freedesktop
