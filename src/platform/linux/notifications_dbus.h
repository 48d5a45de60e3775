// Desktop notifications over org.freedesktop.Notifications. The body is
// service text: where the notification server reads markup in bodies, it
// is escaped so that it shows as written.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/notifications.h"

typedef struct _GDBusConnection GDBusConnection;

namespace morva::platform::desktop {

class DbusNotifications final : public Notifications {
 public:
  // `bus` null: the session bus, reached on first use. Callable from any thread.
  explicit DbusNotifications(GDBusConnection* bus = nullptr, std::string app_name = "Morva Timer");
  ~DbusNotifications() override;

  Status show(std::string_view title, std::string_view body) override;

 private:
  Result<bool> reads_markup(GDBusConnection* bus);

  GDBusConnection* given_;
  std::string app_name_;
  std::mutex m_;
  // Asked once of the server that answers.
  std::optional<bool> markup_;
};

}  // namespace morva::platform::desktop
