// The keychain over the desktop's Secret Service (gnome-keyring, KWallet),
// through libsecret. Items are found by the attributes "service" and
// "account" in the default collection.
#pragma once

#include <functional>
#include <memory>
#include <mutex>  // std::once_flag
#include <string_view>

#include "platform/keychain.h"

typedef struct _SecretService SecretService;

namespace morva::platform::desktop {

struct SecretServiceUnref {
  void operator()(SecretService* s) const;
};
using SecretServiceRef = std::unique_ptr<SecretService, SecretServiceUnref>;

class SecretKeychain final : public Keychain {
 public:
  using Notice = std::function<void(std::string_view line)>;

  // `notice` hears, once, that no Secret Service could be reached; by
  // default it goes to standard error.
  explicit SecretKeychain(Notice notice = {});

  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
  Status write(std::string_view service, std::string_view account, std::string_view value) override;
  Status remove(std::string_view service, std::string_view account) override;
  Status unlock(std::string_view service, std::string_view account) override;
  Result<std::optional<std::chrono::system_clock::time_point>> written_at(std::string_view service,
                                                                          std::string_view account) override;

 private:
  // The service, or kNoKeychain after saying once that there is none.
  Result<SecretServiceRef> open();

  // No lock of its own: a call may wait for an unlock prompt as long as the
  // user leaves it open, and must not hold up the calls of other threads
  // (libsecret's synchronous calls each run in a main context of their own).
  Notice notice_;
  std::once_flag noticed_;
};

// Said once when the sign-in can only be kept in memory.
inline constexpr std::string_view kMemoryOnly =
    "Morva Timer can't reach a keychain (no Secret Service is running), so the sign-in is kept in memory only "
    "and ends when Morva Timer quits.";

}  // namespace morva::platform::desktop
