// Signatures in the minisign format: Ed25519 over the BLAKE2b-512 digest of
// the signed bytes ("ED"), a key id that names the signing key, and a trusted
// comment bound to the signature by a second, global signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace morva::minisign {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  KeyId key_id{};
  std::array<uint8_t, 64> signature{};
  // The text after "trusted comment: ".
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// From the two-line public-key file, or from the base64 of that file (the
// form the build setting takes). Leading and trailing white space is ignored.
Result<PublicKey> read_public_key(std::string_view text);
// From the four-line signature file, or from the base64 of that file.
Result<Signature> read_signature(std::string_view text);

// Succeeds only when the signature names this key, is a valid signature of
// `message` by it, and its trusted comment is the one signed with it. The
// error says which check failed.
Status verify(const PublicKey& key, const Signature& signature, std::string_view message);

// The key id as minisign shows it: 16 upper-case hexadecimal digits.
std::string key_id_text(const KeyId& id);

// Standard base64 with padding; none for anything else.
Result<std::string> base64_decode(std::string_view text);

}  // namespace morva::minisign
