/*
 * Decides what a link of the program's scheme may open. parse accepts two hosts and passes the
 * "path" of an "open" link to safe_next, which checks the raw text, resolves it against a
 * placeholder base, checks the result and rebuilds it without the origin. Whatever fails a check
 * gives an empty result.
 */
#include "deeplink.h"

#include "rules.h"

namespace morva::deeplink {

namespace {

// Resolves relative paths; never part of a result.
const url::Url& placeholder_base() {
  static const url::Url base = *url::parse("https://placeholder.invalid/");
  return base;
}

// The character after the root must be a slash: "/login/x" is below "/login", "/loginx" is not.
bool is_or_below(std::string_view path, std::string_view root) {
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

bool carries_link(const std::vector<std::string>& args) {
  if (args.size() != 2) return false;
  auto link = url::parse(args[1]);
  return link && link->scheme() == kScheme;
}

std::optional<LinkAction> parse(const url::Url& link) {
  if (link.scheme() != kScheme) return std::nullopt;
  if (!link.path().empty() && link.path() != "/") return std::nullopt;
  if (!link.has_host()) return std::nullopt;
  if (link.hostname() == "quick-bar") return LinkAction::quick_bar();
  if (link.hostname() != "open") return std::nullopt;
  auto path = url::form_get(link.query_pairs(), "path");
  if (!path) return std::nullopt;
  auto safe = safe_next(*path);
  if (!safe) return std::nullopt;
  return LinkAction::open(std::move(*safe));
}

std::optional<std::string> safe_next(std::string_view next) {
  if (next.empty() || next[0] != '/' || next.starts_with("//")) return std::nullopt;
  // These are refused before parsing, because URL parsers commonly drop tabs and line breaks and
  // take a backslash for a slash, which could turn "/\host" into another host.
  for (const char c : next) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == '\\' || b == 0x7f) return std::nullopt;
  }
  const url::Url& base = placeholder_base();
  auto resolved = url::parse(next, &base);
  if (!resolved || resolved->origin() != base.origin()) return std::nullopt;
  const std::string& path = resolved->path();
  // Resolving dot segments can bring a leading "//" back, as in "/a/..//b", so this is checked
  // again.
  if (path.starts_with("//") || signs_in(path)) return std::nullopt;

  std::string out = path;
  if (const auto& query = resolved->query()) {
    url::FormPairs kept;
    for (auto& pair : url::form_parse(*query)) {
      if (pair.first != "_rsc") kept.push_back(std::move(pair));
    }
    if (std::string rest = url::form_serialize(kept); !rest.empty()) out += "?" + rest;
  }
  if (const auto& fragment = resolved->fragment(); fragment && !fragment->empty()) out += "#" + *fragment;
  return out;
}

bool signs_in(std::string_view path) {
  auto decoded = rules::decoded_path(path);
  if (!decoded) return true;
  return is_or_below(*decoded, "/login") || is_or_below(*decoded, "/auth");
}

}  // namespace morva::deeplink
