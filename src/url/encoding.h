// Percent-encoding, UTF-8 repair and application/x-www-form-urlencoded
// reading and writing, as web browsers do them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morva::url {

// A set of bytes that must be written as "%XX": one flag per byte value.
// Every set holds the C0 controls and all bytes above 0x7E, so encoding a
// UTF-8 text byte by byte encodes each non-ASCII code point whole.
using EncodeSet = std::array<bool, 256>;

namespace encode_set {
// C0 controls and everything above "~".
extern const EncodeSet c0_control;
// Adds space " < > `.
extern const EncodeSet fragment;
// Adds space " # < >.
extern const EncodeSet query;
// The query set and "'" (special schemes).
extern const EncodeSet special_query;
// The query set and ? ` { }.
extern const EncodeSet path;
// The path set and / : ; = @ [ \ ] ^ |.
extern const EncodeSet userinfo;
// Everything but ASCII alphanumerics and * - . _ (space is handled apart).
extern const EncodeSet form;
}  // namespace encode_set

// Appends `in` to `out`, each byte of the set as "%" and two upper-case hex digits.
void percent_encode_into(std::string& out, std::string_view in, const EncodeSet& set);
std::string percent_encode(std::string_view in, const EncodeSet& set);

// Decodes every "%" followed by two hex digits into its byte; other bytes,
// malformed escapes included, are kept as they are. The result is bytes,
// not necessarily UTF-8.
std::string percent_decode(std::string_view in);

bool is_valid_utf8(std::string_view in);
// Replaces each invalid UTF-8 sequence by U+FFFD the way browsers decode
// (maximal subparts); valid input comes back unchanged.
std::string to_valid_utf8(std::string_view in);

// application/x-www-form-urlencoded.
using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits on "&" (empty pieces skipped), name and value at the first "=",
// "+" as a space, escapes decoded, invalid UTF-8 replaced by U+FFFD.
FormPairs form_parse(std::string_view in);
// One name or value: alphanumerics and * - . _ stay, a space becomes "+",
// every other byte becomes "%XX" in upper case.
std::string form_encode(std::string_view in);
// name=value pairs joined with "&".
std::string form_serialize(const FormPairs& pairs);
// The value of the first pair whose name is exactly `name`.
std::optional<std::string> form_get(const FormPairs& pairs, std::string_view name);

}  // namespace morva::url
