// Stands in for the status-bar item until its StatusNotifierItem lands.
#include "platform/linux/status_item.h"

namespace morva::platform::desktop {

Result<std::unique_ptr<StatusItem>> StatusItem::create(GDBusConnection*, TraySpec) {
  return fail("no status-bar item yet");
}

}  // namespace morva::platform::desktop
