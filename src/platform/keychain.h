// The system keychain: one generic-password item named by service and
// account, read, written and deleted as a whole.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace morva::platform {

// The failure of a keychain that cannot be opened at all (no keychain
// service on this computer, or none reachable).
inline constexpr std::string_view kNoKeychain = "this computer has no place to keep the sign-in";

// Keychains keep whole seconds: a value counts as written after `moment`
// only from the second after moment's own, so one written in that second
// counts as before it.
inline bool written_after(std::chrono::system_clock::time_point written, std::chrono::system_clock::time_point moment) {
  return std::chrono::floor<std::chrono::seconds>(written) > std::chrono::floor<std::chrono::seconds>(moment);
}

class Keychain {
 public:
  virtual ~Keychain() = default;

  // The item's value; none when there is no item. Fails when the keychain
  // cannot be opened (kNoKeychain), refuses, or the value is not text.
  virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its value. Fails with kNoKeychain when the
  // keychain cannot be opened, else with the keychain's own text.
  virtual Status write(std::string_view service, std::string_view account, std::string_view value) = 0;
  // Deletes the item; succeeds when there was none. A locked keychain is
  // asked to unlock it (the user may be asked); an item that stays is a
  // failure, never a success.
  virtual Status remove(std::string_view service, std::string_view account) = 0;
  // Unlocks the item where it is locked (the user may be asked); succeeds
  // when there is none, fails when it stays locked. It tells nothing of the
  // item: a keychain that hid its times while locked may show them to the
  // next written_at, never to the unlock itself.
  virtual Status unlock(std::string_view service, std::string_view account) = 0;
  // When the item's value was last written, asking nobody (no unlock
  // prompt); none when there is no item, or when the keychain cannot tell
  // without being unlocked. Fails when the keychain cannot be opened.
  virtual Result<std::optional<std::chrono::system_clock::time_point>> written_at(std::string_view service,
                                                                                   std::string_view account) = 0;
};

}  // namespace morva::platform
