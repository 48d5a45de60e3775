// Reads arbitrary bytes as everything the updater takes from the network: a
// release description, a signature file (and its base64 form), a trusted
// comment and a version. Nothing may crash; a version that parses must
// compare equal to itself and order consistently against the running one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "minisign.h"
#include "release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)morva::release::read_release(text);
  (void)morva::minisign::read_public_key(text);
  if (auto sig = morva::minisign::read_signature(text)) {
    (void)morva::minisign::verify(morva::minisign::PublicKey{}, *sig, text);
  }
  (void)morva::release::read_trusted_comment(text);
  if (auto v = morva::release::parse_version(text)) {
    if (morva::release::compare(*v, *v) != 0) std::abort();
    const auto running = *morva::release::parse_version("0.4.0");
    if (morva::release::compare(*v, running) != -morva::release::compare(running, *v)) std::abort();
  }
  return 0;
}
