// Reads arbitrary bytes as a loopback request line and as a path from
// outside. Nothing may crash; a path that the filter lets through must start
// with one slash, name no sign-in page and pass the filter again unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "auth.h"
#include "deeplink.h"
#include "require.h"

using morva::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto outcome = morva::auth::read_callback(in, "st4te", "https://morva.app");
  if (outcome.kind == morva::auth::CallbackOutcome::Kind::Code) require(!outcome.code.empty(), "an empty code", in, "");
  if (auto code = morva::auth::read_desktop_code(in, "ch")) require(!code->empty(), "an empty desktop code", in, "");

  if (auto safe = morva::deeplink::safe_next(in)) {
    require(safe->starts_with("/") && !safe->starts_with("//"), "a result that is not one path", in, *safe);
    const std::string path = safe->substr(0, safe->find_first_of("?#"));
    require(!morva::deeplink::signs_in(path), "a sign-in page let through", in, *safe);
    auto again = morva::deeplink::safe_next(*safe);
    require(again == safe, "the filter changes its own result", *safe, again.value_or("(refused)"));
  }
  return 0;
}
