// Accelerator texts of the global shortcut ("Alt+Space", "CmdOrCtrl+Shift+K",
// "Super+T") read into an X11 keysym and modifier mask. The mask bits are
// X11's own; reading needs no X server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace morva::platform::accelerator {

inline constexpr uint32_t kShift = 1u << 0;    // ShiftMask
inline constexpr uint32_t kControl = 1u << 2;  // ControlMask
inline constexpr uint32_t kAlt = 1u << 3;      // Mod1Mask
inline constexpr uint32_t kSuper = 1u << 6;    // Mod4Mask
// AltGr, the level-3 shift: another modifier than Alt. Usually Mod5 on X11;
// a registry finds the one this keyboard gives it.
inline constexpr uint32_t kAltGr = 1u << 7;  // Mod5Mask

struct KeyCombo {
  uint32_t keysym = 0;
  uint32_t modifiers = 0;
  bool operator==(const KeyCombo&) const = default;
};

// Modifier names and one key joined by "+", case-insensitive; a failure
// carries a sentence saying what could not be read.
Result<KeyCombo> parse(std::string_view text);

// The combination as Linux desktops write it, in the form parse reads back:
// "Ctrl+Alt+AltGr+Shift+Super+K", "Alt+Space", "F5"; none for a key without
// a name.
std::optional<std::string> written(const KeyCombo& combo);
// The text written so, or none when it does not read.
std::optional<std::string> written(std::string_view text);

}  // namespace morva::platform::accelerator
