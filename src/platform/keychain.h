// The system keychain: one generic-password item named by service and
// account, read, written and deleted as a whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace morva::platform {

// The failure of a keychain that cannot be opened at all (no keychain
// service on this computer, or none reachable).
inline constexpr std::string_view kNoKeychain = "this computer has no place to keep the sign-in";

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
};

}  // namespace morva::platform
