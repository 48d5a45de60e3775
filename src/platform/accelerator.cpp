/*
 * Turns shortcut texts into a keysym with a modifier mask and back again. Reading lower-cases each
 * part between "+" signs and looks it up among the modifiers and the keys; writing goes through
 * the modifier bits in a fixed order and then searches the same key table by keysym. Sharing that
 * table lets a written name be read back, so a new named key needs just an entry there. The
 * functions keep no state.
 */
#include "platform/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

namespace morva::platform::accelerator {

namespace {

// tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Expects a lower-case name. Several names share a bit, so repeating a modifier or mixing its
// names changes nothing in the mask.
std::optional<uint32_t> modifier(const std::string& name) {
  static constexpr std::array<std::pair<std::string_view, uint32_t>, 14> kNames{{
      {"shift", kShift},
      {"ctrl", kControl},
      {"control", kControl},
      // The command key's place is taken by Control on Linux desktops.
      {"cmdorctrl", kControl},
      {"commandorcontrol", kControl},
      {"cmdorcontrol", kControl},
      {"commandorctrl", kControl},
      {"alt", kAlt},
      {"option", kAlt},
      {"altgr", kAltGr},
      {"altgraph", kAltGr},
      {"super", kSuper},
      {"meta", kSuper},
      {"cmd", kSuper},
  }};
  if (name == "command" || name == "win") return kSuper;
  for (const auto& [n, m] : kNames) {
    if (n == name) return m;
  }
  return std::nullopt;
}

// Named keys (X11 keysyms); the first name of a key is the one it is
// written with.
constexpr std::array<std::pair<std::string_view, uint32_t>, 52> kKeys{{
    {"Space", 0x20},        {"Enter", 0xff0d},      {"Return", 0xff0d},     {"Tab", 0xff09},
    {"Escape", 0xff1b},     {"Esc", 0xff1b},        {"Backspace", 0xff08},  {"Delete", 0xffff},
    {"Del", 0xffff},        {"Insert", 0xff63},     {"Home", 0xff50},       {"End", 0xff57},
    {"PageUp", 0xff55},     {"PageDown", 0xff56},   {"Up", 0xff52},         {"Down", 0xff54},
    {"Left", 0xff51},       {"Right", 0xff53},      {"ArrowUp", 0xff52},    {"ArrowDown", 0xff54},
    {"ArrowLeft", 0xff51},  {"ArrowRight", 0xff53}, {"Plus", 0x2b},         {"Minus", 0x2d},
    {"Equal", 0x3d},        {"Comma", 0x2c},        {"Period", 0x2e},       {"Slash", 0x2f},
    {"Backslash", 0x5c},    {"Semicolon", 0x3b},    {"Quote", 0x27},        {"Backquote", 0x60},
    {"BracketLeft", 0x5b},  {"BracketRight", 0x5d}, {",", 0x2c},            {".", 0x2e},
    {"-", 0x2d},            {"=", 0x3d},            {"/", 0x2f},            {"\\", 0x5c},
    {";", 0x3b},            {"'", 0x27},            {"`", 0x60},            {"[", 0x5b},
    {"]", 0x5d},            {"PrintScreen", 0xff61}, {"Pause", 0xff13},     {"CapsLock", 0xffe5},
    {"NumLock", 0xff7f},    {"ScrollLock", 0xff14}, {"Menu", 0xff67},       {"ContextMenu", 0xff67},
}};

// F1 to F35 have consecutive keysyms, so F5 is 0xffbe + 4 = 0xffc2.
constexpr uint32_t kF1 = 0xffbe;

// Named keys, by their lower-case names.
std::optional<uint32_t> named_key(const std::string& name) {
  for (const auto& [n, k] : kKeys) {
    if (lower(n) == name) return k;
  }
  // Letters and digits, also under their key-code names ("KeyK", "Digit1").
  std::string_view s = name;
  // The length test leaves exactly one character after the prefix: "keyk" becomes "k", while "key"
  // stays whole and matches nothing.
  if (s.size() == 4 && s.starts_with("key")) s.remove_prefix(3);
  if (s.size() == 6 && s.starts_with("digit")) s.remove_prefix(5);
  // Latin letters and digits have keysyms equal to their ASCII codes; a letter yields the
  // lower-case one, 0x6b for "K".
  if (s.size() == 1 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= '0' && s[0] <= '9'))) return uint32_t(s[0]);
  // F1 … F35.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // At most two digits get here, so stoi cannot throw; "f0" and "f36" fail the range test.
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 35) return uint32_t(kF1 + n - 1);
  }
  return std::nullopt;
}

// `text` in quotation marks followed by `rest`. (Built by appending: g++ 12
// at -O3 warns wrongly about `"\"" + std::string(...)`.)
Error quoted(std::string_view text, std::string_view rest) {
  std::string out;
  out.reserve(text.size() + rest.size() + 2);
  out += '"';
  out.append(text);
  out += '"';
  out.append(rest);
  return fail(std::move(out));
}

}  // namespace

// Takes one part per turn and stops after the part with no "+" behind it. For "Ctrl+Shift+K" the
// mask becomes 4 | 1 = 5 and the keysym 0x6b. The plus key has to be spelled "Plus", since
// "Ctrl++" produces an empty part.
Result<KeyCombo> parse(std::string_view text) {
  KeyCombo combo;
  std::optional<uint32_t> key;
  std::string_view rest = text;
  if (trim(rest).empty()) return fail("the shortcut is empty");
  while (true) {
    const auto plus = rest.find('+');
    const std::string_view part = trim(rest.substr(0, plus));
    if (part.empty()) return quoted(text, " has an empty part between its \"+\" signs");
    const std::string name = lower(part);
    // A modifier counts only with a "+" after it. In the last place, as in "Ctrl+Shift", it falls
    // through to the branch that reports a missing key, so the key has to come last.
    if (auto m = modifier(name); m && plus != std::string_view::npos) {
      combo.modifiers |= *m;
    } else if (auto k = named_key(name)) {
      if (key) return quoted(text, " names more than one key");
      key = k;
    } else if (modifier(name)) {
      return quoted(text, " names no key besides its modifiers");
    } else {
      return quoted(part, " is not a key or modifier this shortcut registry knows");
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (!key) return quoted(text, " names no key besides its modifiers");
  combo.keysym = *key;
  return combo;
}

// The order of modifiers is fixed here, so "shift+ctrl+k" comes back as "Ctrl+Shift+K".
std::optional<std::string> written(const KeyCombo& combo) {
  std::string out;
  for (const auto& [bit, name] :
       {std::pair{kControl, "Ctrl"}, {kAlt, "Alt"}, {kAltGr, "AltGr"}, {kShift, "Shift"}, {kSuper, "Super"}}) {
    if (combo.modifiers & bit) (out += name) += '+';
  }
  const uint32_t k = combo.keysym;
  if ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9')) return out += char(std::toupper(int(k)));
  if (k >= kF1 && k < kF1 + 35) return (out += 'F') += std::to_string(k - kF1 + 1);
  for (const auto& [n, key] : kKeys) {
    if (key == k) return out += n;
  }
  return std::nullopt;
}

// parse's error text is dropped, so call parse itself where the reason is needed.
std::optional<std::string> written(std::string_view text) {
  auto combo = parse(text);
  return combo ? written(*combo) : std::nullopt;
}

}  // namespace morva::platform::accelerator
