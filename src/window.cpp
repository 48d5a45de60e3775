/*
 * Judges whether the web engine is recent enough and builds the grant for the service's pages. The
 * version text is trimmed of Unicode white space and its first two dotted parts are read as
 * numbers. The verdict is stored in the app, so the engine is asked once. The grant is built apart
 * from this check, from the remote command list.
 */
#include "window.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"

namespace morva::window {

namespace {

// The length of the Unicode white-space character that `s` starts with
// (UTF-8), or 0.
size_t space_at(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0d)) return 1;
  auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq ? seq.size() : 0; };
  if (size_t n = is("\xc2\x85") + is("\xc2\xa0") + is("\xe1\x9a\x80") + is("\xe2\x80\xa8") + is("\xe2\x80\xa9") +
                 is("\xe2\x80\xaf") + is("\xe2\x81\x9f") + is("\xe3\x80\x80")) {
    return n;
  }
  // U+2000 to U+200A.
  if (s.size() >= 3 && b == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8a) {
    return 3;
  }
  return 0;
}

// The same for a character that `s` ends with.
size_t space_before_end(std::string_view s) {
  // The match must cover all n bytes: U+3000 (e3 80 80) gives 0 at n = 1 and 2, and 3 at n = 3.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (space_at(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (size_t n = space_at(s)) s.remove_prefix(n);
  while (size_t n = space_before_end(s)) s.remove_suffix(n);
  return s;
}

// An optional "+", then one or more decimal digits, without overflow.
std::optional<uint64_t> read_u64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps can overflow: 18446744073709551616 passes the multiplication and fails when its
    // last 6 is added.
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<uint64_t>(c - '0'), &v)) {
      return std::nullopt;
    }
  }
  return v;
}

}  // namespace

bool engine_ok(std::string_view version) {
  const std::string_view text = trim(version);
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view rest = text.substr(dot + 1);
  auto major = read_u64(text.substr(0, dot));
  // Without a second dot, substr takes all that is left, so "2.44" and "2.44.1" both give 44.
  auto minor = read_u64(rest.substr(0, rest.find('.')));
  if (!major || !minor) return false;
  // WebKitGTK: 2.44 is the engine generation of the macOS engine's 618.2.
  if (*major == 2) return *minor >= 44;
  // "19618.2.12" gives 19618 % 1000 = 618 and passes on its minor 2.
  if (*major > 9999) *major %= 1000;
  return *major > 618 || (*major == 618 && *minor >= 2);
}

bool webkit_ok(app::App& app) {
  // Callers that arrive during the first query wait here until the value is written.
  std::call_once(app.webkit_once, [&] {
    auto version = app.shell.web_engine_version();
    app.webkit_ok_value = version.ok() && engine_ok(*version);
  });
  return app.webkit_ok_value;
}

}  // namespace morva::window

namespace morva::window {

acl::Capability remote_capability(const std::vector<std::string>& origins) {
  acl::Capability c;
  c.windows = {"main", "quickbar"};
  for (const auto& name : acl::command_lists().remote) c.permissions.push_back(acl::allow_permission(name));
  c.origins = origins;
  return c;
}

}  // namespace morva::window
