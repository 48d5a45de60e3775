/*
 * Hands one waiting update from one caller to another under a mutex, and looks for a key in
 * settings.
 */
#include "updater.h"

#include <utility>

namespace morva::updater {

void Updates::put(Ready ready) {
  std::lock_guard g(m_);
  ready_ = std::move(ready);
}

std::optional<Ready> Updates::take() {
  std::lock_guard g(m_);
  // A plain move would leave the optional engaged with a moved-from value.
  return std::exchange(ready_, std::nullopt);
}

bool configured(const json::Json& plugins) {
  if (!plugins.is_object()) return false;
  auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) return false;
  auto key = updater->find("pubkey");
  if (key == updater->end() || !key->is_string()) return false;
  return key->get_ref<const std::string&>().find_first_not_of(" \t\n\v\f\r") != std::string::npos;
}

}  // namespace morva::updater
