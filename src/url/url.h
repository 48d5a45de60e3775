// URLs read, resolved and written exactly as web browsers do (the WHATWG URL
// Standard), with domains brought to ASCII through ICU's UTS #46.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "url/encoding.h"

namespace morva::url {

enum class HostKind : uint8_t {
  none,    // no host at all ("mailto:x", "sc:/p")
  empty,   // an empty host ("file:///p", "sc:///p")
  domain,  // an ASCII domain after domain-to-ASCII
  ipv4,
  ipv6,    // kept with its brackets: "[::1]"
  opaque,  // the host of a non-special URL, percent-encoded
};

class Url {
 public:
  // The URL API's getters.
  std::string href() const;
  std::string protocol() const { return scheme_ + ':'; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;
  // The serialised host: "" without one, IPv6 in brackets.
  const std::string& hostname() const { return host_; }
  std::string port() const;
  const std::string& pathname() const { return path_; }
  std::string search() const;
  std::string hash() const;
  // The ASCII serialisation of the origin; "null" for opaque origins.
  std::string origin() const;

  // Raw parts.
  const std::string& scheme() const { return scheme_; }  // lower case, no ":"
  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_; }
  HostKind host_kind() const { return host_kind_; }
  bool has_host() const { return host_kind_ != HostKind::none; }
  // Absent when there is none or it is the scheme's default.
  std::optional<uint16_t> port_number() const { return port_; }
  // The serialised path: "/"-prefixed segments, or the opaque path as it is.
  const std::string& path() const { return path_; }
  // Without "?" / "#"; an empty query differs from none.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The query read as form-encoded pairs (no query gives no pairs).
  FormPairs query_pairs() const;

  // Changes in the manner of the URL API's setters.
  // pathname: ignored for opaque paths; the text is parsed as a path.
  void set_pathname(std::string_view text);
  // The query as given (percent-encoded where needed); none removes it.
  void set_query(std::optional<std::string_view> text);
  // The query written from pairs; an empty list removes it.
  void set_query_pairs(const FormPairs& pairs);
  void set_fragment(std::optional<std::string_view> text);

  bool operator==(const Url&) const = default;

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;  // serialised host; empty for none and empty
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::optional<uint16_t> port_;
  HostKind host_kind_ = HostKind::none;
  bool special_ = false;
  bool opaque_path_ = false;
};

// Parses `input` as an absolute URL, or as a reference relative to `base`.
// Any bytes are accepted; invalid UTF-8 is read as U+FFFD. A failure carries
// a short description of what is wrong.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme, if it has one.
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace morva::url
