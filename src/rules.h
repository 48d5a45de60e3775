// The program's rules about URLs, as pure functions: where each navigation of
// the service's windows goes, the tests around it, the user agent of those
// windows, the compiled-in lists, and the builders of the URLs and paths the
// program sends to the service.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "result.h"
#include "url/url.h"

namespace morva::rules {

// What the window does with a page it is about to load.
enum class Verdict {
  allow,    // loads it
  browser,  // sends it to the system browser
  refuse,   // nothing loads it
  google,   // starts the Google sign-in hand-off
};
std::string_view verdict_text(Verdict v);

// This computer's own names (as `local_names` gives them), held for a
// lookup that stays quick however many there are: a hosts file can list
// tens of thousands of names.
class LocalNames {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Set = std::unordered_set<std::string, Hash, std::equal_to<>>;

 public:
  using const_iterator = Set::const_iterator;

  LocalNames() = default;
  // Any order; a repeated name is kept once. Not explicit: a plain list of
  // names stands for them.
  LocalNames(std::vector<std::string> names);
  void insert(std::string name) { names_.insert(std::move(name)); }
  void reserve(size_t count) { names_.reserve(count); }

  // `host` as URLs write it, without a trailing dot.
  bool contains(std::string_view host) const { return names_.find(host) != names_.end(); }
  size_t size() const { return names_.size(); }
  // In no particular order.
  const_iterator begin() const { return names_.begin(); }
  const_iterator end() const { return names_.end(); }
  bool operator==(const LocalNames&) const = default;

 private:
  Set names_;
};

inline const LocalNames kNoLocalNames;

// What the gate knows about the window when a navigation starts; borrowed
// for one call.
struct Context {
  // The service origin in use.
  std::string_view origin;
  // Frame origins: exact origins, or "https://*." and a domain.
  std::span<const std::string> frames;
  // The whole URL of the page the window shows (empty when unknown). A whole
  // URL, not a path: only a page of the service itself unlocks the billing
  // exception.
  std::string_view page;
  // The loopback redirect of a running sign-in.
  std::optional<std::string_view> pending_redirect;
  // The one-time desktop code that waits to be traded.
  std::optional<std::string_view> pending_code;
  // This computer's own names, which count as loopback hosts as "localhost"
  // does.
  const LocalNames& local_names = kNoLocalNames;
};

Verdict decide(const url::Url& u, const Context& context);

// An http(s) URL whose lower-case origin equals `origin` byte for byte.
bool same_origin(const url::Url& u, std::string_view origin);
// Strict percent-decoding to UTF-8: none for a bad escape or bad UTF-8.
std::optional<std::string> decoded_path(std::string_view path);
// `path` is `prefix` or lies below it ("prefix/...").
bool at_or_below(std::string_view path, std::string_view prefix);
// Loading this URL spends the pending desktop code.
bool trades_code(const url::Url& u, std::string_view origin);
// The program's own offline page on the app origin (its own scheme, no port).
bool offline_page(const url::Url& u);
bool framed(const url::Url& u, std::span<const std::string> frames);
// "/api/integrations/<name>/connect".
bool connects(std::string_view decoded);
// "/recordings/new" or "/recordings/new/".
bool records(std::string_view decoded);
// "/quick" or "/quick/".
bool quick_page(std::string_view path);
// The URL the main window shows instead: never the quick page.
url::Url main_target(const url::Url& u, std::string_view origin);
// The safe "next" target that the first "next" pair carries.
std::optional<std::string> google_next(const url::Url& u);
// This computer's own names: the host name and every name that the hosts
// file's text (as in /etc/hosts) gives a loopback address (127/8, ::1, or
// ::ffff: and 127/8), each written as URLs write the host (IDNA, lower
// case) without a trailing dot. Names that URLs would read as addresses, or
// not at all, are left out.
LocalNames local_names(std::string_view hosts_file, std::string_view host_name);
// `local_names` of /etc/hosts and the system's host name, read now; either
// one that cannot be read counts as empty.
LocalNames read_local_names();
// The loopback redirect (http://127.0.0.1:<port>/callback) an authorize URL names.
std::optional<std::string> loopback_of(std::string_view authorize_url);
std::string desktop_google_url(std::string_view origin, std::string_view challenge, uint16_t port);
std::string desktop_sign_in_url(std::string_view origin, std::string_view code, std::string_view verifier,
                                const std::optional<std::string>& next);
// "/focus?move=<id>&to=<status>", form-encoded.
std::string move_path(std::string_view id, std::string_view status);

// A fixed https base on a reserved host, to resolve service paths against.
const url::Url& placeholder_base();

// The user agent of the windows that show the service.
std::string user_agent(std::string_view platform, std::optional<std::string_view> engine_version,
                       std::string_view program_version);
// Web engine 618.2 or later (majors of 10000 and above taken modulo 1000);
// WebKitGTK, which counts "2.minor", from 2.44, its release of that engine.
bool webkit_ok(std::string_view engine_version);

// The permissions of the service's pages, "allow-" and each "remote" command.
Result<std::vector<std::string>> remote_permissions(std::string_view commands_json);
// Reads a frame-origins document: a JSON array of texts.
Result<std::vector<std::string>> read_frame_origins(std::string_view document);
// The compiled-in frame origins, read at the first call.
const std::vector<std::string>& frame_origins();

}  // namespace morva::rules
