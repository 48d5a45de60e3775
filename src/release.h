// What the update endpoint offers and whether a downloaded package may be
// installed: the release description, version order, and the check that
// binds a package to its signature, its version and its target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minisign.h"
#include "platform/updater.h"
#include "result.h"

namespace morva::release {

// A semantic version; build metadata is read and ignored.
struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers
};
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: negative, zero or positive.
int compare(const Version& a, const Version& b);
// True only when both parse and `offered` comes after `running`.
bool newer(std::string_view offered, std::string_view running);

// The program as it runs: its version and the target ("linux") and
// processor architecture ("x86_64", "aarch64") that a package must be for.
struct Running {
  std::string version;
  std::string target;
  std::string arch;
};

// The body of a 200 from the update endpoint: "version", "url",
// "signature" (the base64 of the signature file), optional "notes" and
// "date". The error never quotes the body.
Result<platform::Release> read_release(std::string_view body);

// The trusted comment that the release step signs with a package:
// "version:<v> target:<t> arch:<a>".
std::string trusted_comment(const Running& built_for);
// The fields of such a comment; an error when one is missing or repeated.
Result<Running> read_trusted_comment(std::string_view comment);

// The whole check of a downloaded package before anything is done with its
// bytes: signed by `key` (key id, signature and trusted comment), signed as
// the version the release offered, for this target and architecture, and
// strictly newer than the running version. A valid signature alone is not
// enough, so an older signed package cannot be offered again to downgrade.
Status check_package(const minisign::PublicKey& key, const platform::Release& release, std::string_view bytes,
                     const Running& running);

}  // namespace morva::release
