/*
 * Turns the host part of a URL into its one serialised form and kind, or an error. Brackets lead
 * to the IPv6 reader and writer. For a non-special scheme the text is checked and escaped, nothing
 * more. For a special scheme it is percent-decoded, repaired and converted to an ASCII domain,
 * with ICU used only when lower-casing is not enough. Only that final ASCII text decides whether
 * the host is an IPv4 address, so different spellings of one address end up equal.
 */
#include "url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>

#include "url/encoding.h"

namespace morva::url::detail {

namespace {

constexpr std::array<bool, 256> make_forbidden(bool domain) {
  std::array<bool, 256> set{};
  // The length is explicit because the text starts with a NUL. The 18 bytes take in the literal's
  // closing NUL, which sets flag 0 a second time.
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18)) set[static_cast<unsigned char>(c)] = true;
  if (domain) {
    for (int b = 0; b < 0x20; ++b) set[b] = true;
    set['%'] = true;
    set[0x7F] = true;
  }
  return set;
}

constexpr auto kForbiddenHost = make_forbidden(false);
constexpr auto kForbiddenDomain = make_forbidden(true);

bool contains_any(std::string_view s, const std::array<bool, 256>& set) {
  for (char c : s)
    if (set[static_cast<unsigned char>(c)]) return true;
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// ---- IPv4 ----------------------------------------------------------------

// One dotted part: decimal, "0x" hex or "0" octal. Values beyond 32 bits
// saturate, which every caller treats as too large.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  // An empty part is no number, but a bare "0x" is 0, since its prefix is removed before the digit
  // loop. "010" is 8 and "08" is none.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : s) {
    int d = radix == 16 ? hex_digit(c) : (is_digit(c) ? c - '0' : -1);
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    // The clamp keeps the next multiplication far from overflow while the value stays above 2^32,
    // the highest limit it is compared with.
    if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
  }
  return value;
}

// Splits on "." with a single trailing empty part dropped.
template <class Fn>
size_t for_each_part(std::string_view s, Fn fn) {
  // A lone "." is left alone and gives two empty parts. `fn` returns false to stop the walk, and
  // the part it stopped at is counted.
  if (s.size() > 1 && s.back() == '.') s.remove_suffix(1);
  size_t count = 0;
  while (true) {
    size_t dot = s.find('.');
    if (!fn(s.substr(0, dot), count++)) return count;
    if (dot == std::string_view::npos) return count;
    s.remove_prefix(dot + 1);
  }
}

bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    if (s.size() == 1) return false;
    s.remove_suffix(1);
  }
  std::string_view last = s.substr(s.rfind('.') == std::string_view::npos ? 0 : s.rfind('.') + 1);
  if (last.empty()) return false;
  // Digits alone are enough, even where they are no valid number. "a.09" therefore goes to the
  // IPv4 parser and fails there instead of passing as a domain.
  bool digits = true;
  for (char c : last) digits = digits && is_digit(c);
  return digits || parse_ipv4_number(last).has_value();
}

Result<Host> parse_ipv4(std::string_view s) {
  uint64_t numbers[4] = {};
  bool bad = false;
  size_t count = for_each_part(s, [&](std::string_view part, size_t i) {
    // The assignment sets the flag and its negation, false, ends the walk. This also keeps a fifth
    // part from being written past the array.
    if (i >= 4) return !(bad = true);
    auto n = parse_ipv4_number(part);
    if (!n) return !(bad = true);
    numbers[i] = *n;
    return true;
  });
  if (bad || count == 0) return fail("invalid IPv4 address");
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return fail("invalid IPv4 address");
  uint64_t address = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 255);
    if (shift > 0) text.push_back('.');
  }
  return Host{HostKind::ipv4, std::move(text)};
}

// ---- IPv6 ----------------------------------------------------------------

std::optional<std::array<uint16_t, 8>> parse_ipv6_pieces(std::string_view in) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0, p = 0;
  // The piece index just after the "::", or none. The address starts as zeros, so skipped pieces
  // need no writing.
  std::optional<size_t> compress;
  const size_t n = in.size();
  auto at = [&](size_t i) { return i < n ? in[i] : '\0'; };
  auto eof = [&] { return p >= n; };
  if (at(p) == ':' && !eof()) {
    if (at(p + 1) != ':' || p + 1 >= n) return std::nullopt;
    p += 2;
    // The colon pair stands for at least one zero piece, hence the increment before the index is
    // kept.
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    if (in[p] == ':') {
      // A second "::" would make the number of zeros ambiguous.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && !eof() && hex_digit(in[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(in[p]));
      ++p;
      ++length;
    }
    if (!eof() && in[p] == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number, so they are read again. Dotted
      // decimal fills two pieces, which is why it can start at piece 6 at the latest.
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (!eof()) {
        int v4 = -1;
        if (seen > 0) {
          if (in[p] == '.' && seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (eof() || !is_digit(in[p])) return std::nullopt;
        while (!eof() && is_digit(in[p])) {
          int d = in[p] - '0';
          if (v4 < 0)
            v4 = d;
          else if (v4 == 0)
            return std::nullopt;
          else
            v4 = v4 * 10 + d;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share a piece: 192 and 168 make 0xC0 * 0x100 + 0xA8 = 0xC0A8.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (!eof() && in[p] == ':') {
      ++p;
      // A single colon must be followed by something. In "1::" the second colon is still ahead
      // here and is handled at the top of the loop.
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, last one first. "1::2" reads as 1, 0, 2 with
    // the index at 2, so one swap puts the 2 in piece 7 and leaves zeros between.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // In the middle, the piece before has already written one colon, so one more completes the
      // "::".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (a[i] >> shift) & 15;
      if (d || started || shift == 0) {
        out.push_back(hex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- domains -------------------------------------------------------------

const UIDNA* uts46() {
  // Opened on first use and kept for the life of the process. A failure is remembered as null, and
  // then every name that needs ICU is refused.
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* u = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &err);
    return U_SUCCESS(err) ? u : nullptr;
  }();
  return idna;
}

// Errors that browsers do not enforce (CheckHyphens and VerifyDnsLength off).
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> icu_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  // The bound keeps the sizes passed to ICU within int32_t.
  if (!idna || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &info, &err);
    // On overflow ICU reports the length it needs, so the second attempt has room for the text and
    // its terminator.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(len) + 1, '\0');
      continue;
    }
    // `err` tells of a failed call, `info.errors` of faults in the name itself; both have to be
    // checked.
    if (U_FAILURE(err) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(len));
    return out;
  }
  return std::nullopt;
}

// An ASCII domain without "xn--" labels only needs lower-casing; none when
// it has to go through ICU.
std::optional<std::string> lower_ascii_domain(std::string_view domain) {
  std::string out(domain.size(), '\0');
  bool label_start = true;
  for (size_t i = 0; i < domain.size(); ++i) {
    char c = domain[i];
    if (static_cast<unsigned char>(c) >= 0x80 || (label_start && starts_with_xn(domain.substr(i))))
      return std::nullopt;
    out[i] = lower(c);
    label_start = c == '.';
  }
  return out;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  auto result = lower_ascii_domain(domain);
  if (!result) result = icu_to_ascii(domain);
  if (!result || result->empty()) return fail("invalid international domain name");
  // This must follow the mapping, which can produce forbidden ASCII: a full-width solidus becomes
  // "/". The lower-casing path checks nothing itself either.
  if (contains_any(*result, kForbiddenDomain)) return fail("invalid domain character");
  return std::move(*result);
}

Result<Host> parse_host(std::string_view in, bool special) {
  if (!in.empty() && in.front() == '[') {
    if (in.size() < 2 || in.back() != ']') return fail("invalid IPv6 address");
    auto pieces = parse_ipv6_pieces(in.substr(1, in.size() - 2));
    if (!pieces) return fail("invalid IPv6 address");
    return Host{HostKind::ipv6, serialize_ipv6(*pieces)};
  }
  if (!special) {
    if (contains_any(in, kForbiddenHost)) return fail("invalid host character");
    // "%" is in neither the forbidden set nor the encoding set, so existing escapes stay as
    // written.
    std::string text = percent_encode(in, encode_set::c0_control);
    HostKind kind = text.empty() ? HostKind::empty : HostKind::opaque;
    return Host{kind, std::move(text)};
  }
  std::string decoded;
  if (in.find('%') != std::string_view::npos) {
    decoded = percent_decode(in);
    if (!is_valid_utf8(decoded)) decoded = to_valid_utf8(decoded);
    in = decoded;
  }
  auto ascii = domain_to_ascii(in);
  if (!ascii) return std::move(ascii).take_error();
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return Host{HostKind::domain, std::move(*ascii)};
}

}  // namespace morva::url::detail
