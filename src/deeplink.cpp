#include "deeplink.h"

#include <algorithm>

#include "context.h"
#include "rules.h"
#include "url/url.h"

namespace morva::deeplink {

std::optional<std::string> safe_next(std::string_view text) {
  if (text.empty() || !text.starts_with('/') || text.starts_with("//")) return std::nullopt;
  if (std::any_of(text.begin(), text.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f || c == '\\';
      })) {
    return std::nullopt;
  }
  const url::Url& base = rules::placeholder_base();
  auto resolved = url::parse(text, &base);
  if (!resolved || resolved->origin() != base.origin() || resolved->path().starts_with("//")) return std::nullopt;
  auto decoded = rules::decoded_path(resolved->path());
  if (!decoded || rules::at_or_below(*decoded, "/login") || rules::at_or_below(*decoded, "/auth")) return std::nullopt;

  std::string out = resolved->path();
  url::FormPairs kept;
  for (auto& pair : resolved->query_pairs()) {
    if (pair.first != "_rsc") kept.push_back(std::move(pair));
  }
  if (!kept.empty()) out += "?" + url::form_serialize(kept);
  if (resolved->fragment() && !resolved->fragment()->empty()) out += "#" + *resolved->fragment();
  return out;
}

std::optional<LinkAction> parse(std::string_view link) {
  auto u = url::parse(link);
  if (!u || u->scheme() != context::kLinkScheme) return std::nullopt;
  if (!u->path().empty() && u->path() != "/") return std::nullopt;
  if (u->hostname() == "quick-bar") return QuickBar{};
  if (u->hostname() != "open") return std::nullopt;
  auto path = url::form_get(u->query_pairs(), "path");
  if (!path) return std::nullopt;
  auto safe = safe_next(*path);
  if (!safe) return std::nullopt;
  return Open{std::move(*safe)};
}

}  // namespace morva::deeplink
