#include "rules.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "acl.h"
#include "context.h"
#include "deeplink.h"
#include "embed/frame_origins_json.h"
#include "json/json.h"
#include "text.h"
#include "url/host.h"

namespace morva::rules {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

bool web(const url::Url& u) { return u.scheme() == "http" || u.scheme() == "https"; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hosts that only ever mean this computer: "localhost" and every name below
// it (resolvers answer those with loopback, a trailing dot changes nothing),
// the computer's own names, 127/8 and ::1, and the unspecified addresses
// 0.0.0.0 and ::, which connect to this computer too. An IPv6 address that
// maps one of those IPv4 ones ("[::ffff:7f00:1]", "[::ffff:0:0]") reaches
// the same listeners.
bool loopback(const url::Url& u, const LocalNames& local_names) {
  std::string_view host = u.hostname();
  switch (u.host_kind()) {
    case url::HostKind::domain:
      if (host.ends_with('.')) host.remove_suffix(1);
      return host == "localhost" || host.ends_with(".localhost") || local_names.contains(host);
    case url::HostKind::ipv4: return host.starts_with("127.") || host == "0.0.0.0";
    case url::HostKind::ipv6:
      return host == "[::1]" || host == "[::]" || host == "[::ffff:0:0]" ||
             (host.starts_with("[::ffff:7f") && host.size() > 12 && host[12] == ':');
    default: return false;
  }
}

// The redirect of a running sign-in: scheme, host, port and path alike; the
// query (its code and state) does not count.
bool pending_redirect_matches(const url::Url& u, std::string_view pending) {
  auto r = url::parse(pending);
  return r && r->scheme() == u.scheme() && r->has_host() == u.has_host() && r->hostname() == u.hostname() &&
         r->port_number() == u.port_number() && r->path() == u.path();
}

// The window shows a billing page of the service itself.
bool on_billing_page(std::string_view page, std::string_view origin) {
  auto p = url::parse(page);
  return p && same_origin(*p, origin) && at_or_below(p->path(), "/admin/billing");
}

// A "next" value that resolves to the quick page, whatever host it names.
bool points_to_quick(std::string_view value) {
  if (value.empty() || !value.starts_with('/')) return false;
  auto r = url::parse(value, &placeholder_base());
  return r && quick_page(r->path());
}

template <class T>
std::optional<T> read_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

url::Url service_url(std::string_view origin, std::string_view path) {
  auto u = url::parse(std::string(origin) + std::string(path));
  if (!u) broken("the server is a URL");
  return std::move(u).value();
}

}  // namespace

std::string_view verdict_text(Verdict v) {
  switch (v) {
    case Verdict::allow: return "allow";
    case Verdict::browser: return "browser";
    case Verdict::refuse: return "refuse";
    case Verdict::google: return "google";
  }
  return "?";
}

Verdict decide(const url::Url& u, const Context& c) {
  const std::string& scheme = u.scheme();
  if (scheme == "tel" || scheme == "mailto") return Verdict::browser;
  if (scheme == "blob" || scheme == "data" || scheme == "about") return Verdict::allow;
  if (!web(u)) return offline_page(u) ? Verdict::allow : Verdict::refuse;
  if (offline_page(u)) return Verdict::allow;
  if (c.pending_redirect && pending_redirect_matches(u, *c.pending_redirect)) return Verdict::allow;

  if (same_origin(u, c.origin)) {
    auto d = decoded_path(u.path());
    if (!d) return Verdict::refuse;
    if (at_or_below(*d, "/auth/desktop")) {
      if (!c.pending_code) return Verdict::refuse;
      auto code = url::form_get(u.query_pairs(), "code");
      return code && *code == *c.pending_code ? Verdict::allow : Verdict::refuse;
    }
    if (at_or_below(*d, "/auth/google")) return Verdict::google;
    if (connects(*d) || records(*d)) return Verdict::browser;
    return Verdict::allow;
  }

  if (loopback(u, c.local_names)) return Verdict::refuse;
  if (scheme == "http") return Verdict::browser;
  if (framed(u, c.frames)) return Verdict::allow;
  if (on_billing_page(c.page, c.origin)) return Verdict::allow;
  return Verdict::browser;
}

bool same_origin(const url::Url& u, std::string_view origin) { return web(u) && lower(u.origin()) == origin; }

std::optional<std::string> decoded_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    int hi = hex(path[i + 1]), lo = hex(path[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!url::is_valid_utf8(out)) return std::nullopt;
  return out;
}

bool at_or_below(std::string_view path, std::string_view prefix) {
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool trades_code(const url::Url& u, std::string_view origin) {
  if (!same_origin(u, origin)) return false;
  auto d = decoded_path(u.path());
  return !d || at_or_below(*d, "/auth/desktop");
}

// Only the app origin's own scheme: the web view here never addresses it as
// "http://<scheme>.localhost", so that form would reach whatever listens on
// this computer's port 80.
bool offline_page(const url::Url& u) {
  return u.scheme() == context::kAppScheme && u.hostname() == context::kAppHost && !u.port_number() &&
         u.path() == "/offline.html";
}

bool framed(const url::Url& u, std::span<const std::string> frames) {
  const std::string o = lower(u.origin());
  constexpr std::string_view kWild = "https://*.";
  for (const auto& entry : frames) {
    if (entry.starts_with(kWild)) {
      std::string_view domain = std::string_view(entry).substr(kWild.size());
      const std::string& host = u.hostname();
      if (u.scheme() == "https" && !u.port_number() && host.size() > domain.size() + 1 && host.ends_with(domain) &&
          host[host.size() - domain.size() - 1] == '.') {
        return true;
      }
    } else if (entry == o) {
      return true;
    }
  }
  return false;
}

bool connects(std::string_view d) {
  constexpr std::string_view kPrefix = "/api/integrations/";
  if (!d.starts_with(kPrefix)) return false;
  std::string_view rest = d.substr(kPrefix.size());
  auto slash = rest.find('/');
  return slash != std::string_view::npos && slash > 0 && rest.substr(slash + 1) == "connect";
}

bool records(std::string_view d) { return d == "/recordings/new" || d == "/recordings/new/"; }

bool quick_page(std::string_view path) { return path == "/quick" || path == "/quick/"; }

url::Url main_target(const url::Url& u, std::string_view origin) {
  url::Url out = u;
  if (!same_origin(u, origin)) return out;
  if (quick_page(u.path())) {
    out.set_pathname("/focus");
    out.set_query(std::nullopt);
    out.set_fragment(std::nullopt);
    return out;
  }
  auto pairs = u.query_pairs();
  bool found = false;
  for (auto& [name, value] : pairs) {
    if (name == "next" && points_to_quick(value)) {
      value = "/focus";
      found = true;
    }
  }
  if (found) out.set_query_pairs(pairs);
  return out;
}

std::optional<std::string> google_next(const url::Url& u) {
  auto next = url::form_get(u.query_pairs(), "next");
  if (!next) return std::nullopt;
  return deeplink::safe_next(*next);
}

namespace {

// An address of a hosts file line that only ever reaches this computer:
// 127/8, ::1, and 127/8 mapped into IPv6.
bool loopback_address(const std::string& address) {
  unsigned char bytes[16] = {};
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return bytes[0] == 127;
  if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return false;
  constexpr unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(bytes, kOne, 16) == 0 || (std::memcmp(bytes, kMapped, 12) == 0 && bytes[12] == 127);
}

// The name as URLs write it as a host, when they read it as a domain.
std::optional<std::string> host_name_of(std::string_view name) {
  auto host = url::detail::parse_host(name, true);
  if (!host || host->kind != url::HostKind::domain) return std::nullopt;
  std::string text = std::move(host->text);
  if (text.ends_with('.')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

LocalNames::LocalNames(std::vector<std::string> names) {
  for (auto& name : names) insert(std::move(name));
}

LocalNames local_names(std::string_view hosts_file, std::string_view host_name) {
  LocalNames names;
  // About a name a line: the set is made once rather than grown step by step.
  names.reserve(static_cast<size_t>(std::count(hosts_file.begin(), hosts_file.end(), '\n')) + 2);
  const auto add = [&](std::string_view name) {
    if (auto host = host_name_of(name)) names.insert(std::move(*host));
  };
  if (!host_name.empty()) add(host_name);
  std::vector<std::string_view> fields;
  while (!hosts_file.empty()) {
    const size_t end = hosts_file.find('\n');
    std::string_view line = hosts_file.substr(0, end);
    hosts_file.remove_prefix(end == std::string_view::npos ? hosts_file.size() : end + 1);
    line = line.substr(0, line.find('#'));
    fields.clear();
    while (true) {
      const size_t start = line.find_first_not_of(" \t\r\f\v");
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const size_t stop = line.find_first_of(" \t\r\f\v");
      fields.push_back(line.substr(0, stop));
      line.remove_prefix(stop == std::string_view::npos ? line.size() : stop);
    }
    if (fields.size() < 2 || !loopback_address(std::string(fields[0]))) continue;
    for (size_t i = 1; i < fields.size(); ++i) add(fields[i]);
  }
  return names;
}

LocalNames read_local_names() {
  std::string hosts;
  if (std::FILE* f = std::fopen("/etc/hosts", "rb")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) hosts.append(buffer, n);
    std::fclose(f);
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return local_names(hosts, host);
}

std::optional<std::string> loopback_of(std::string_view authorize_url) {
  auto a = url::parse(authorize_url);
  if (!a) return std::nullopt;
  auto redirect = url::form_get(a->query_pairs(), "redirect_uri");
  if (!redirect) return std::nullopt;
  auto r = url::parse(*redirect);
  if (!r || r->scheme() != "http" || r->hostname() != "127.0.0.1" || !r->port_number() || r->path() != "/callback") {
    return std::nullopt;
  }
  return redirect;
}

std::string desktop_google_url(std::string_view origin, std::string_view challenge, uint16_t port) {
  url::Url u = service_url(origin, "/auth/google");
  u.set_query_pairs({{"desktop", std::string(challenge)}, {"port", std::to_string(port)}});
  return u.href();
}

std::string desktop_sign_in_url(std::string_view origin, std::string_view code, std::string_view verifier,
                                const std::optional<std::string>& next) {
  url::Url u = service_url(origin, "/auth/desktop");
  url::FormPairs pairs{{"code", std::string(code)}, {"verifier", std::string(verifier)}};
  if (next) pairs.emplace_back("next", std::string(*next));
  u.set_query_pairs(pairs);
  return u.href();
}

std::string move_path(std::string_view id, std::string_view status) {
  return "/focus?" + url::form_serialize({{"move", std::string(id)}, {"to", std::string(status)}});
}

const url::Url& placeholder_base() {
  static const url::Url base = [] {
    auto u = url::parse("https://service.invalid/");
    if (!u) broken("the base is a URL");
    return std::move(u).value();
  }();
  return base;
}

std::string user_agent(std::string_view platform, std::optional<std::string_view> engine_version,
                       std::string_view program_version) {
  std::string_view short_version = program_version;
  if (auto first = program_version.find('.'); first != std::string_view::npos) {
    auto second = program_version.find('.', first + 1);
    short_version = program_version.substr(0, second);
  }
  std::string base;
  if (platform == "windows") {
    std::string major = "120", whole = "120.0.0.0";
    std::string_view v = engine_version ? text::trim(*engine_version) : std::string_view();
    std::string_view m = v.substr(0, v.find('.'));
    if (!v.empty() && read_unsigned<uint32_t>(m)) {
      major = std::string(m);
      whole = std::string(v);
    }
    base = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + major +
           ".0.0.0 Safari/537.36 Edg/" + whole;
  } else if (platform == "macos") {
    base = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  } else {
    base = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  }
  std::string ua = base + " MorvaDesktop/" + std::string(short_version);
  std::erase_if(ua, [](char c) { return c == '\r' || c == '\n'; });
  return ua;
}

bool webkit_ok(std::string_view engine_version) {
  std::string_view v = text::trim(engine_version);
  auto dot = v.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view rest = v.substr(dot + 1);
  auto major = read_unsigned<uint64_t>(v.substr(0, dot));
  auto minor = read_unsigned<uint64_t>(rest.substr(0, rest.find('.')));
  if (!major || !minor) return false;
  if (*major == 2) return *minor >= 44;
  uint64_t m = *major > 9999 ? *major % 1000 : *major;
  return m > 618 || (m == 618 && *minor >= 2);
}

Result<std::vector<std::string>> remote_permissions(std::string_view commands_json) {
  auto doc = json::parse_strict(commands_json);
  if (!doc || !doc->is_object()) return fail("it is not a JSON object");
  auto remote = doc->find("remote");
  if (remote == doc->end() || !remote->is_array()) return fail("\"remote\" is not a list");
  std::vector<std::string> out;
  for (const auto& name : *remote) {
    if (!name.is_string()) return fail("\"remote\" holds a name that is not a text");
    out.push_back(acl::allow_permission(name.get<std::string>()));
  }
  return out;
}

Result<std::vector<std::string>> read_frame_origins(std::string_view document) {
  auto doc = json::parse_strict(document);
  if (!doc || !doc->is_array()) return fail("it is not a JSON array");
  std::vector<std::string> out;
  for (const auto& entry : *doc) {
    if (!entry.is_string()) return fail("it holds an entry that is not a text");
    out.push_back(entry.get<std::string>());
  }
  return out;
}

// config/frame-origins.json: the outside pages that the service's own pages
// embed, which must load in place rather than open in the browser:
//   js.stripe.com and its subdomains: the card fields and the 3-D Secure
//     challenge frames of the payment provider's script on the billing page;
//   hooks.stripe.com: where that provider returns from a bank's challenge;
//   link.com and its subdomains: the provider's saved-payment checkout;
//   vercel.live: the feedback bar that preview deployments of the service
//     inject into their pages;
//   docs.google.com: documents embedded in notes and tickets.
// Each entry is an exact https origin or "https://*." and a domain, never a
// bare domain with a path, so nothing else on those hosts' neighbours counts.
// Read once; a list that does not read is a build defect.
const std::vector<std::string>& frame_origins() {
  static const std::vector<std::string> origins = [] {
    auto bytes = embed::frame_origins_json();
    auto read = read_frame_origins(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!read) broken("frame-origins.json lists origins");
    return std::move(read).value();
  }();
  return origins;
}

}  // namespace morva::rules
