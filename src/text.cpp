#include "text.h"

namespace morva::text {

namespace {

// The length of the white space (Unicode White_Space, UTF-8) that starts at
// `at`, or 0.
size_t space_at(std::string_view s, size_t at) {
  static constexpr std::string_view kSpaces[] = {
      " ", "\t", "\n", "\v", "\f", "\r", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
      "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f",
      "\u205f", "\u3000"};
  for (std::string_view sp : kSpaces) {
    if (s.substr(at, sp.size()) == sp) return sp.size();
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  for (size_t n; !s.empty() && (n = space_at(s, 0)) > 0;) s.remove_prefix(n);
  bool cut = true;
  while (cut && !s.empty()) {
    cut = false;
    // White space ends in one to three bytes.
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
      if (space_at(s, s.size() - len) == len) {
        s.remove_suffix(len);
        cut = true;
        break;
      }
    }
  }
  return s;
}

}  // namespace morva::text
