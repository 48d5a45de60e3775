// Reads arbitrary bytes as a URL, as a reference against a fixed base and
// (after a newline) against the first line, and as form-encoded pairs.
// Nothing may crash, what is written must read back as itself, and form
// pairs must survive a round trip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "require.h"
#include "url/url.h"

namespace {

using morva::fuzz::require;

void check_url(const morva::url::Url& u) {
  const std::string href = u.href();
  auto again = morva::url::parse(href);
  require(again.ok(), "the href of a parsed URL does not parse", href, again ? "" : again.error());
  require(again->href() == href, "the href does not read back as itself", href, again->href());
  require(*again == u, "the href reads back as a different URL", href, again->href());
  // The getters and the origin must hold up for any URL.
  (void)u.origin();
  (void)u.host();
  (void)u.search();
  (void)u.hash();
  (void)u.query_pairs();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  if (auto u = morva::url::parse(in)) {
    check_url(*u);
    // The setters must leave a URL that reads back as itself too.
    morva::url::Url v = *u;
    v.set_pathname(in.substr(in.size() / 2));
    v.set_query(in.substr(in.size() / 3));
    v.set_fragment(in.substr(in.size() / 4));
    check_url(v);
    v.set_query_pairs(v.query_pairs());
    v.set_query(std::nullopt);
    v.set_fragment(std::nullopt);
    check_url(v);
  }
  static const auto placeholder = morva::url::parse("https://placeholder.invalid/a/b?c#d");
  if (auto u = morva::url::parse(in, &*placeholder)) check_url(*u);

  size_t nl = in.find('\n');
  if (nl != std::string_view::npos) {
    if (auto base = morva::url::parse(in.substr(0, nl))) {
      if (auto u = morva::url::parse(in.substr(nl + 1), &*base)) check_url(*u);
    }
  }

  auto pairs = morva::url::form_parse(in);
  std::string written = morva::url::form_serialize(pairs);
  require(morva::url::form_parse(written) == pairs, "form pairs change in a round trip", in, written);
  return 0;
}
