// Reads arbitrary bytes as a navigation (first line) and the page the window
// shows (second line) and puts them through the navigation rules, with the
// page's text also read as a hosts file for this computer's own names. Nothing may
// crash; the main window's rewrite must be settled after one step (or the gate
// would send a page round the opener for ever); an accepted service path must
// be accepted again as itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deeplink.h"
#include "rules.h"
#include "url/url.h"

namespace {

constexpr std::string_view kOrigin = "https://morva.app";

void require(bool ok, const char* what, std::string_view a) {
  if (ok) return;
  std::fprintf(stderr, "%s\n  input: \"%.*s\"\n", what, static_cast<int>(a.size()), a.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nl = in.find('\n');
  const std::string_view first = in.substr(0, nl);
  const std::string_view page = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);

  (void)morva::rules::decoded_path(first);
  (void)morva::rules::loopback_of(first);
  if (auto next = morva::deeplink::safe_next(first)) {
    require(morva::deeplink::safe_next(*next) == next, "an accepted path is not accepted as itself", first);
  }

  auto u = morva::url::parse(first);
  if (!u) return 0;
  static const std::vector<std::string> frames = {"https://pay.example", "https://*.cdn.example"};
  const morva::rules::LocalNames names = morva::rules::local_names(page, "vm");
  morva::rules::Context context{kOrigin, frames, page, "http://127.0.0.1:4567/callback", "code", names};
  (void)morva::rules::decide(*u, context);
  (void)morva::rules::trades_code(*u, kOrigin);
  (void)morva::rules::google_next(*u);

  const morva::url::Url once = morva::rules::main_target(*u, kOrigin);
  const morva::url::Url twice = morva::rules::main_target(once, kOrigin);
  require(once.href() == twice.href(), "the main window's rewrite is not settled after one step", first);
  require(!(morva::rules::same_origin(once, kOrigin) && morva::rules::quick_page(once.path())),
          "the main window's rewrite still shows the quick page", first);
  return 0;
}
