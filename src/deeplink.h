// Links of the program's own scheme ("morva:") and the filter that every
// path opened on the service's behalf goes through.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace morva::deeplink {

inline constexpr std::string_view kScheme = "morva";

// What a link asks for: the quick bar, or the main window at a safe path.
struct LinkAction {
  enum class Kind { QuickBar, Open };
  Kind kind = Kind::QuickBar;
  std::string path;  // only for Open, as safe_next returned it

  static LinkAction quick_bar() { return {Kind::QuickBar, {}}; }
  static LinkAction open(std::string path) { return {Kind::Open, std::move(path)}; }
  bool operator==(const LinkAction&) const = default;
};

// Whether a second launch's arguments (the program's path first) are one
// link of the program's scheme.
bool carries_link(const std::vector<std::string>& args);

// morva://quick-bar, or morva://open?path=<a path safe_next accepts>.
std::optional<LinkAction> parse(const url::Url& link);

// The path, resolved, without "_rsc" pairs and without an empty query or
// fragment, when it stays on the service and names no sign-in page.
std::optional<std::string> safe_next(std::string_view next);

// Whether a URL path is one of the service's sign-in pages; a path that does
// not decode counts as one.
bool signs_in(std::string_view path);

}  // namespace morva::deeplink
