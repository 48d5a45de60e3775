/*
 * Parses and orders semantic versions, reads a release description from JSON, and checks a
 * downloaded package against its signature. The version parser serves both ends: read_release
 * refuses a description whose version it cannot parse, and check_package reaches it again through
 * newer. In check_package the signature is verified first; the fields of its trusted comment are
 * then read and held against the running program and the offered release. The functions keep no
 * state between calls, and failures come back as results whose text says which step refused.
 */
#include "release.h"

#include <array>
#include <charconv>

#include "json/fields.h"

namespace morva::release {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<uint64_t> number(std::string_view s) {
  // "0" passes but "01" does not, so one number has one spelling.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Only digits get this far, so what fails here is overflow: 18446744073709551616 is one past the
  // largest value.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Always gives at least one piece and keeps empty ones: "a..b" gives "a", "" and "b". The callers
// rely on this to notice empty identifiers and missing numbers.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    const size_t end = s.find(sep, at);
    out.push_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return out;
    at = end + 1;
  }
}

bool identifier_chars(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") == std::string_view::npos;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata comes off first because it may hold a '-': in "1.2.3+a-b" the dash would
  // otherwise start a pre-release.
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!identifier_chars(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version v;
  if (const size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // Digits that number() refuses, such as "01" or a value beyond 64 bits, fail the whole
      // version. So in a parsed version, an identifier that number() cannot read is not numeric,
      // which compare relies on.
      if (!identifier_chars(id) || (is_digits(id) && !number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  std::array<uint64_t*, 3> parts = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    auto n = number(core[i]);
    if (!n) return std::nullopt;
    *parts[i] = *n;
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
  // The first differing identifier decides. For "alpha.2" and "alpha.10" the first pair is equal,
  // then 2 < 10 gives -1, though as text "10" would sort before "2".
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto na = number(a.pre[i]), nb = number(b.pre[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers come first
    } else if (int c = a.pre[i].compare(b.pre[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the shorter list comes first: "alpha" before "alpha.1".
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

bool newer(std::string_view offered, std::string_view running) {
  auto o = parse_version(offered);
  auto r = parse_version(running);
  // A version that does not parse on either side gives false, as do equal versions.
  return o && r && compare(*o, *r) > 0;
}

namespace {

// The order of the rows is tied to the case numbers in read_release; change both together.
constexpr std::array<json::FieldRule, 5> kReleaseFields{{
    {"version", true, false},
    {"url", true, false},
    {"signature", true, false},
    {"notes", false, true},
    {"date", false, true},
}};
constexpr json::RecordShape kReleaseShape{"struct Release", "struct Release with 5 elements", kReleaseFields};

}  // namespace

Result<platform::Release> read_release(std::string_view body) {
  auto parsed = json::parse_for(body, kReleaseShape);
  if (!parsed) return fail("the release description is not JSON: " + parsed.error());
  if (!parsed->is_object()) return fail("the release description is not a JSON object");
  auto release = json::read_record<platform::Release>(
      *parsed, kReleaseShape, [](platform::Release& r, size_t i, const json::Json& f) -> Status {
        switch (i) {
          case 0: return json::read_string(f, r.version);
          case 1: return json::read_string(f, r.url);
          case 2: return json::read_string(f, r.signature);
          case 3: return json::read_optional_string(f, r.notes);
          default: return json::read_optional_string(f, r.date);
        }
      });
  if (!release) return fail("the release description is incomplete: " + release.error());
  if (!parse_version(release->version)) return fail("the release's version is not a semantic version");
  return release;
}

std::string trusted_comment(const Running& built_for) {
  return "version:" + built_for.version + " target:" + built_for.target + " arch:" + built_for.arch;
}

Result<Running> read_trusted_comment(std::string_view comment) {
  Running r;
  std::array<std::pair<std::string_view, std::string*>, 3> keys = {
      {{"version", &r.version}, {"target", &r.target}, {"arch", &r.arch}}};
  std::array<bool, 3> seen{};
  for (auto field : split(comment, ' ')) {
    // Doubled, leading or trailing spaces leave empty pieces, which are harmless.
    if (field.empty()) continue;
    const size_t colon = field.find(':');
    const auto key = field.substr(0, colon);
    for (size_t i = 0; i < keys.size(); ++i) {
      // Fields without a colon or with an unknown key are passed over, so a comment may carry more
      // than these three.
      if (colon == std::string_view::npos || key != keys[i].first) continue;
      if (seen[i]) return fail("the signed comment names its " + std::string(key) + " twice");
      seen[i] = true;
      *keys[i].second = std::string(field.substr(colon + 1));
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    // Tracked by seen rather than by an empty value: "arch:" counts as named, with an empty text.
    if (!seen[i]) return fail("the signed comment does not name its " + std::string(keys[i].first));
  }
  return r;
}

Status check_package(const minisign::PublicKey& key, const platform::Release& release, std::string_view bytes,
                     const Running& running) {
  auto signature = minisign::read_signature(release.signature);
  if (!signature) return std::move(signature).take_error();
  // Must come before the trusted comment is read, since its fields decide everything below.
  if (auto st = minisign::verify(key, *signature, bytes); !st) return st;
  // Only what the signature vouches for counts from here on.
  auto vouched = read_trusted_comment(signature->trusted_comment);
  if (!vouched) return std::move(vouched).take_error();
  if (vouched->target != running.target || vouched->arch != running.arch) {
    return fail("the package is for " + vouched->target + " " + vouched->arch + ", not " + running.target + " " +
                running.arch);
  }
  // Compared as text, not by precedence: "1.2.0+a" and "1.2.0" rank equal in compare but do not
  // match here.
  if (vouched->version != release.version) {
    return fail("the package is signed as " + vouched->version + ", not as the offered " + release.version);
  }
  if (!newer(vouched->version, running.version)) {
    return fail("the package's version " + vouched->version + " is not newer than " + running.version);
  }
  return ok();
}

}  // namespace morva::release
