// Links of the program's own scheme and the service paths they may carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morva::deeplink {

// A path on the service that the program may open in its windows: it begins
// with one "/", holds no control character or "\", stays on the service once
// resolved, and leads neither to "/login" nor to "/auth" (nor below them).
// The result is the resolved path with its query (pairs named "_rsc" dropped)
// and its fragment; none for anything else.
std::optional<std::string> safe_next(std::string_view text);

struct QuickBar {
  bool operator==(const QuickBar&) const = default;
};
struct Open {
  std::string path;
  bool operator==(const Open&) const = default;
};
using LinkAction = std::variant<QuickBar, Open>;

// "morva://quick-bar" opens the quick bar; "morva://open?path=<safe path>"
// opens that path in the main window; anything else is no link of ours.
std::optional<LinkAction> parse(std::string_view link);

// Whether a second launch's arguments (the program's path first) are
// exactly one link of the program's scheme.
bool carries_link(const std::vector<std::string>& args);

}  // namespace morva::deeplink
