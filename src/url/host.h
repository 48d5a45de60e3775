// The host parser of URLs: IPv6 in brackets, opaque hosts of non-special
// schemes, and domains (domain-to-ASCII, then IPv4 when they end in a number).
#pragma once

#include <string>
#include <string_view>

#include "result.h"
#include "url/url.h"

namespace morva::url::detail {

struct Host {
  HostKind kind;
  std::string text;  // serialised
};

// `in` is the host as written in the URL (still percent-encoded).
Result<Host> parse_host(std::string_view in, bool special);

// Domain-to-ASCII without strictness: UTS #46 through ICU, with the checks
// that browsers skip turned off. Empty or failed results are failures.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace morva::url::detail
