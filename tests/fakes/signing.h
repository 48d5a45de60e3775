// Update keys and signatures made at test time by the minisign program, in
// the form of the release step (tools/sign-release): no private key is ever
// kept in the tree. Each key lives in a temporary directory of its own.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fixtures.h"

namespace morva::testing {

// This machine's processor architecture, as uname names it.
std::string machine_arch();

// Standard base64 with padding.
std::string base64(const std::string& bytes);

class SigningKey {
 public:
  // A fresh key pair without a password.
  SigningKey();
  // Two keys made once per test program: minisign takes a moment for each.
  static const SigningKey& first();
  static const SigningKey& second();

  // The two-line public-key file, and its base64 (the build setting's form).
  std::string public_file() const;
  std::string public_base64() const { return base64(public_file()); }

  struct Signed {
    nlohmann::json release;    // the release description, as the step writes it
    std::string signature;     // the signature file itself
  };
  // Signs `bytes` as `version` for `target` and `arch` as the release step
  // does, whatever the bytes, offering it at `url`.
  Signed sign(const std::string& bytes, const std::string& version, const std::string& url,
              const std::string& target = "linux", const std::string& arch = machine_arch()) const;

 private:
  TempDir dir_;
};

}  // namespace morva::testing
