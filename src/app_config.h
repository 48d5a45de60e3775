// Build-time settings of the program's own pages.
#pragma once

#include <string_view>

namespace morva::app_config {

// The policy of the program's own pages: scripts, styles and fonts from their
// own origin only, pictures also from data URLs, no connections but the
// command channel (the shell's local origin), no objects, no base change, no
// forms, no framing. The
// asset server adds the script hashes of the pages to "script-src".
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace morva::app_config
