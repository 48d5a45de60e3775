/*
 * Reads public keys and signatures in the minisign format and checks a message against them with
 * OpenSSL. Both readers take the same path: the text is unwrapped from base64 if need be, cut into
 * lines, and its fixed-size records are decoded and copied into plain structs. Those structs go to
 * verify, which compares the key ids, then checks the signature of the message's digest, and last
 * the signature that covers the trusted comment. Nothing is kept between calls.
 */
#include "minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace morva::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Signatures of the digest; the older kind over the raw bytes ("Ed") is
// refused, so that one form is ever trusted.
constexpr std::string_view kPrehashed = "ED";
constexpr std::string_view kKeyAlgorithm = "Ed";

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of a file; a "\r" before a line end is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so its owner must outlive them. A final line end adds no empty
  // line: "a\n" gives one line, "a\n\n" gives two, and empty text gives none.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The file itself when it starts with its untrusted comment, else the
// decoding of its base64 form.
Result<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
  return base64_decode(text);
}

// A base64 line that decodes to exactly `size` bytes.
Result<std::string> decoded_line(std::string_view line, size_t size, std::string_view what) {
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != size) return fail(std::string(what) + " is not well formed");
  return bytes;
}

// Copies exactly N bytes without checking, so `from` must hold at least N. The callers' slices do,
// because decoded_line has already fixed the record's length.
template <size_t N>
void copy_into(std::array<uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 64>& sig, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 does its own hashing, so no digest may be named here, and the message has to be passed
  // in one call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Gives the 64 raw digest bytes, not hexadecimal text; they may include zeros, so the string is
// built with its size.
std::optional<std::string> blake2b512(std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

// Each character adds six bits, and a byte is taken off as soon as eight are held. "TQ==" gives 19
// and 16, so bits is 1232 with 12 held; 1232 >> 4 is 77, the byte "M", and the four bits left are
// zero. "TR==" leaves a 1 there and is refused. Empty text decodes to an empty string.
Result<std::string> base64_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return fail("not base64");
  // At most two signs count as padding; a third, or one earlier in the text, reaches the alphabet
  // lookup and fails.
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const size_t v = kAlphabet.find(text[i]);
    if (v == std::string_view::npos) return fail("not base64");
    // Older bits may shift out at the top; they have already been written to `out`.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  // The bits left over by padding must be zero, so one text has one decoding.
  if ((bits & ((1u << held) - 1)) != 0) return fail("not base64");
  return out;
}

Result<PublicKey> read_public_key(std::string_view text) {
  auto file = file_text(text);
  if (!file) return fail("the public key is not well formed");
  const auto lines = lines_of(*file);
  // The size test comes first because lines[0], lines[1] and begin() + 2 rely on it. Empty lines
  // after the key are allowed, other text is not.
  if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      std::any_of(lines.begin() + 2, lines.end(), [](std::string_view l) { return !l.empty(); })) {
    return fail("the public key is not well formed");
  }
  // Two bytes of algorithm tag, eight of key id and 32 of key make 42, which is 56 base64
  // characters.
  auto bytes = decoded_line(lines[1], 2 + 8 + 32, "the public key");
  if (!bytes) return std::move(bytes).take_error();
  if (std::string_view(*bytes).substr(0, 2) != kKeyAlgorithm) return fail("the public key is not an Ed25519 key");
  PublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  auto file = file_text(text);
  if (!file) return fail("the signature is not well formed");
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted ||
      std::any_of(lines.begin() + 4, lines.end(), [](std::string_view l) { return !l.empty(); })) {
    return fail("the signature is not well formed");
  }
  auto main = decoded_line(lines[1], 2 + 8 + 64, "the signature");
  if (!main) return std::move(main).take_error();
  if (std::string_view(*main).substr(0, 2) != kPrehashed) {
    return fail("the signature is not an Ed25519 signature of the BLAKE2b-512 digest");
  }
  auto global = decoded_line(lines[3], 64, "the trusted comment's signature");
  if (!global) return std::move(global).take_error();
  Signature sig;
  copy_into(sig.key_id, std::string_view(*main).substr(2, 8));
  copy_into(sig.signature, std::string_view(*main).substr(10, 64));
  // Only the prefix is cut off: spaces at the end of the comment belong to the signed bytes and
  // must stay.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  if (signature.key_id != key.key_id) {
    return fail("the package was signed with the key " + key_id_text(signature.key_id) + ", not " +
                key_id_text(key.key_id));
  }
  const auto digest = blake2b512(message);
  if (!digest || !ed25519_verify(key.key, signature.signature, *digest)) {
    return fail("the package's signature does not match it");
  }
  // The global signature covers the 64 signature bytes followed by the comment text, so a comment
  // cannot be moved to another signature.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature, signed_comment)) {
    return fail("the signature's trusted comment has been changed");
  }
  return ok();
}

// Works from the last byte to the first: AB 0C and six zero bytes give "0000000000000CAB", cut to
// "CAB". An id of zeros gives "0".
std::string key_id_text(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // minisign shows the id as a little-endian number, without leading zeros.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out.push_back(kHex[*it >> 4]);
    out.push_back(kHex[*it & 0xF]);
  }
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

}  // namespace morva::minisign
