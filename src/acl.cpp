/*
 * Decides whether a page may run a command, from a table that maps each command key to its grants.
 * built_in fills the manifest and the grants for the program's own pages from the embedded lists;
 * add looks permission ids up in that manifest and appends grants for web origins; check walks the
 * grants of one key. A call passes when a single grant fits both the page's origin and its window
 * or webview, and is refused otherwise. The mutex lets add, check and grants run at the same time.
 */
#include "acl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "context.h"
#include "embed/commands_json.h"
#include "json/json.h"
#include "url/url.h"

namespace morva::acl {

namespace {

std::string dashed(std::string_view command) {
  std::string s(command);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// Glob match with "*" (any run) and "?" (any one byte).
bool glob(std::string_view pattern, std::string_view text) {
  // star is the place of the last "*" met and mark the end of the text it has taken so far. For
  // "a*c" on "abcc", the star first takes nothing, then "b", then "bc", and the last "c" matches.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // A mismatch after a star gives the star one more byte and tries the rest of the pattern
      // again from there.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over here means that the text ended too soon.
  return p == pattern.size();
}

// An empty list matches nothing, so a grant with neither windows nor webviews lets nobody in.
bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob(p, text); });
}

// The origin of an http(s) page, or none: remote grants only ever name web origins.
std::optional<std::string> web_origin(std::string_view text) {
  auto u = url::parse(text);
  if (!u || (u->scheme() != "http" && u->scheme() != "https")) return std::nullopt;
  // Path and query drop out here. Both add and check pass through this function, so their strings
  // can be compared for equality.
  return u->origin();
}

}  // namespace

// "set_pinned" gives "allow-set-pinned". The ids are map keys: two names that differ only in "_"
// and "-" would share one, and built_in would keep the later.
std::string allow_permission(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission(std::string_view command) { return "deny-" + dashed(command); }
std::string refusal_text(std::string_view command_key) { return "Command " + std::string(command_key) + " not allowed by ACL"; }

bool is_app_page(std::string_view text) {
  auto u = url::parse(text);
  // The whole origin (scheme, host, no port), and no credentials: the
  // scheme's origin is opaque, so the URL's own origin() cannot tell.
  return u && u->scheme() == context::kAppScheme && u->hostname() == context::kAppHost && !u->port_number() &&
         u->username().empty() && u->password().empty();
}

Result<CommandLists> read_command_lists(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return fail("it is not JSON");
  if (!parsed->is_object()) return fail("it is not an object");
  CommandLists lists;
  // The pairs hold pointers into lists, so one loop fills both members. An empty array is
  // accepted; a missing key is refused like a value of the wrong type.
  for (auto [key, out] : {std::pair{"local", &lists.local}, std::pair{"remote", &lists.remote}}) {
    auto group = parsed->find(key);
    if (group == parsed->end() || !group->is_array()) return fail(std::string("\"") + key + "\" is not a list");
    for (const auto& name : *group) {
      if (!name.is_string()) return fail(std::string("\"") + key + "\" holds a name that is not a text");
      out->push_back(name.get<std::string>());
    }
  }
  return lists;
}

const CommandLists& command_lists() {
  // Built on the first call, once even when threads race for it; the reference stays valid for the
  // rest of the run.
  static const CommandLists lists = [] {
    auto bytes = embed::commands_json();
    auto read = read_command_lists(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!read) {
      std::fprintf(stderr, "Morva Timer couldn't read its built-in commands.json: %s\n", read.error().c_str());
      std::abort();
    }
    return std::move(read).value();
  }();
  return lists;
}

AccessControl AccessControl::built_in() {
  AccessControl acl;
  acl.manifest_.name = "__app-acl__";
  const auto& lists = command_lists();
  for (const auto* group : {&lists.local, &lists.remote}) {
    for (const auto& command : *group) {
      acl.manifest_.permissions[allow_permission(command)] = Permission{{command}, {}};
      acl.manifest_.permissions[deny_permission(command)] = Permission{{}, {command}};
    }
  }
  const GrantEntry popover{OriginKind::Local, {}, {"popover"}, {}};
  // Only the local commands are granted here. The remote ones have just their manifest entries, so
  // a web page reaches them only after add.
  for (const auto& command : lists.local) acl.grants_[command].push_back(popover);
  for (const char* shell_command : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|start_dragging"}) {
    acl.grants_[shell_command].push_back(popover);
  }
  return acl;
}

// A mutex cannot be copied, so the copy gets its own. Only the source needs locking: no other
// thread can see the new object yet.
AccessControl::AccessControl(const AccessControl& other) {
  std::lock_guard g(other.m_);
  manifest_ = other.manifest_;
  grants_ = other.grants_;
}

std::map<std::string, std::vector<GrantEntry>> AccessControl::grants() const {
  std::lock_guard g(m_);
  return grants_;
}

Status AccessControl::add(const Capability& capability) {
  std::vector<std::string> commands;
  std::vector<std::string> origins;
  for (const auto& origin : capability.origins) {
    // The origins are checked before the lock is taken, as this touches only the argument.
    auto o = web_origin(origin);
    if (!o) return fail("the origin " + origin + " is not a web origin");
    origins.push_back(*o);
  }
  // One lock spans lookup and writing, so check sees either the whole capability or none of it.
  // The commands are gathered first because an unknown id must fail before the first grant is
  // written.
  std::lock_guard g(m_);
  for (const auto& id : capability.permissions) {
    auto it = manifest_.permissions.find(id);
    if (it == manifest_.permissions.end()) return fail("Permission " + id + " not found");
    commands.insert(commands.end(), it->second.allow.begin(), it->second.allow.end());
  }
  for (const auto& command : commands) {
    // Entries are appended without a search for duplicates. With no origins the call succeeds, but
    // its entries match no page.
    grants_[command].push_back(GrantEntry{OriginKind::Remote, origins, capability.windows, {}});
  }
  return ok();
}

Status AccessControl::check(std::string_view command_key, const Caller& caller) const {
  // Sub-frames get no bridge; a call from one is refused like any other.
  if (!caller.top_frame) return fail(refusal_text(command_key));
  const bool local = is_app_page(caller.url);
  // One of the program's own pages gets no web origin, so a remote grant can't match it.
  const std::optional<std::string> origin = local ? std::nullopt : web_origin(caller.url);
  std::lock_guard g(m_);
  auto it = grants_.find(std::string(command_key));
  if (it == grants_.end()) return fail(refusal_text(command_key));
  for (const GrantEntry& e : it->second) {
    const bool kind_ok = e.kind == OriginKind::Local
                             ? local
                             : origin && std::find(e.origins.begin(), e.origins.end(), *origin) != e.origins.end();
    if (kind_ok && (any_glob(e.windows, caller.window) || any_glob(e.webviews, caller.webview))) return ok();
  }
  return fail(refusal_text(command_key));
}

}  // namespace morva::acl
