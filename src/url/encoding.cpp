/*
 * Turns bytes into percent-escapes and back, repairs UTF-8 and reads and writes form data. The
 * byte sets are built at compile time as 256-entry tables, wider ones from narrower ones, so
 * encoding costs one lookup per byte. One UTF-8 walker serves both the validity test and the
 * repair. Form reading splits first, then decodes each name and value and repairs the result.
 */
#include "url/encoding.h"

#include <initializer_list>

namespace morva::url {

namespace {

constexpr EncodeSet with(EncodeSet set, std::string_view extra) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// The base of the URL sets below. 0x7F falls in the upper range, so DEL is encoded too.
constexpr EncodeSet make_c0_control() {
  EncodeSet set{};
  for (int b = 0; b < 256; ++b) set[b] = b < 0x20 || b > 0x7E;
  return set;
}

constexpr EncodeSet make_form() {
  EncodeSet set{};
  for (int b = 0; b < 256; ++b) {
    bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    set[b] = !(alnum || b == '*' || b == '-' || b == '.' || b == '_');
  }
  return set;
}

constexpr EncodeSet kC0 = make_c0_control();
constexpr EncodeSet kFragment = with(kC0, " \"<>`");
constexpr EncodeSet kQuery = with(kC0, " \"#<>");
constexpr EncodeSet kSpecialQuery = with(kQuery, "'");
constexpr EncodeSet kPath = with(kQuery, "?`{}");
constexpr EncodeSet kUserinfo = with(kPath, "/:;=@[\\]^|");
constexpr EncodeSet kForm = make_form();

constexpr char kHex[] = "0123456789ABCDEF";

// Takes either case and gives -1 for anything else, so callers must test the sign before they
// combine digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks `in` as the UTF-8 decoder of the Encoding Standard does and calls
// `valid(begin, end)` for each well-formed run and `invalid()` for each
// maximal invalid subpart.
template <class Valid, class Invalid>
void walk_utf8(std::string_view in, Valid valid, Invalid invalid) {
  // `run` is the start of the well-formed bytes not yet reported, `i` the byte being examined.
  size_t run = 0, i = 0;
  const size_t n = in.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t need = 0;
    // The bounds apply to the second byte only. The narrower ones shut out overlong forms,
    // surrogates and values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    size_t j = i + 1;
    size_t seen = 0;
    if (need > 0) {
      while (seen < need && j < n) {
        unsigned char c = static_cast<unsigned char>(in[j]);
        if (c < lo || c > hi) break;
        lo = 0x80;
        hi = 0xBF;
        ++j;
        ++seen;
      }
    }
    if (need > 0 && seen == need) {
      i = j;
      continue;
    }
    valid(run, i);
    invalid();
    // A broken sequence is skipped only as far as it was plausible: E2 82 41 gives one invalid
    // part, and 41 starts the next run. ED A0 80 gives three, since A0 already fails the bound.
    i = need == 0 ? i + 1 : j;
    run = i;
  }
  valid(run, n);
}

}  // namespace

namespace encode_set {
// The header's extern declarations give these constants external linkage.
const EncodeSet c0_control = kC0;
const EncodeSet fragment = kFragment;
const EncodeSet query = kQuery;
const EncodeSet special_query = kSpecialQuery;
const EncodeSet path = kPath;
const EncodeSet userinfo = kUserinfo;
const EncodeSet form = kForm;
}  // namespace encode_set

void percent_encode_into(std::string& out, std::string_view in, const EncodeSet& set) {
  // `start` marks the first byte not yet copied, so unescaped stretches are appended whole. `in`
  // must not view `out`, which may reallocate.
  size_t start = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (!set[b]) continue;
    out.append(in.substr(start, i - start));
    char esc[3] = {'%', kHex[b >> 4], kHex[b & 15]};
    out.append(esc, 3);
    start = i + 1;
  }
  out.append(in.substr(start));
}

std::string percent_encode(std::string_view in, const EncodeSet& set) {
  std::string out;
  out.reserve(in.size());
  percent_encode_into(out, in, set);
  return out;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie inside the input: a trailing "%4" is copied as it stands.
    if (in[i] == '%' && i + 2 < in.size()) {
      int h = hex_value(in[i + 1]), l = hex_value(in[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool is_valid_utf8(std::string_view in) {
  bool ok = true;
  walk_utf8(in, [](size_t, size_t) {}, [&] { ok = false; });
  return ok;
}

std::string to_valid_utf8(std::string_view in) {
  std::string out;
  walk_utf8(
      in, [&](size_t b, size_t e) { out.append(in.substr(b, e - b)); },
      [&] { out.append("\xEF\xBF\xBD"); });
  return out;
}

FormPairs form_parse(std::string_view in) {
  FormPairs pairs;
  auto decode = [](std::string_view s) {
    std::string plus(s);
    // "+" is replaced before the escapes are decoded, so "a+b%2B" becomes "a b+" and an escaped
    // plus survives.
    for (char& c : plus)
      if (c == '+') c = ' ';
    std::string bytes = percent_decode(plus);
    // The check follows decoding because escapes can produce invalid bytes, as "%FF" does.
    return is_valid_utf8(bytes) ? bytes : to_valid_utf8(bytes);
  };
  while (!in.empty()) {
    size_t amp = in.find('&');
    std::string_view piece = in.substr(0, amp);
    in = amp == std::string_view::npos ? std::string_view{} : in.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    // A piece without "=" is a name with an empty value.
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(decode(name), decode(value));
  }
  return pairs;
}

std::string form_encode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    unsigned char b = static_cast<unsigned char>(c);
    // A space is also in the form set, so it has to be tested first or it would come out as "%20".
    if (b == ' ') {
      out.push_back('+');
    } else if (kForm[b]) {
      char esc[3] = {'%', kHex[b >> 4], kHex[b & 15]};
      out.append(esc, 3);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string form_serialize(const FormPairs& pairs) {
  std::string out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [name, value] = pairs[i];
    if (i > 0) out.push_back('&');
    out += form_encode(name);
    out.push_back('=');
    out += form_encode(value);
  }
  return out;
}

std::optional<std::string> form_get(const FormPairs& pairs, std::string_view name) {
  for (const auto& [n, v] : pairs)
    if (n == name) return v;
  return std::nullopt;
}

}  // namespace morva::url
