// Notifications that are only recorded; one can be told to fail.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifications.h"

namespace morva::testing {

// Keeps the title and body of notifications that went through, in order; a refused one is missing
// from shown().
class FakeNotifications : public platform::Notifications {
 public:
  // Runs before each notification is recorded.
  std::function<void(std::string_view title)> on_show;

  Status show(std::string_view title, std::string_view body) override {
    // Called without the lock, so the handler may use shown() or fail_for(); a title it sets there
    // already counts for this notification.
    if (on_show) on_show(title);
    std::lock_guard g(m_);
    if (fail_title_ == title) return fail("the notification centre is closed");
    shown_.emplace_back(std::string(title), std::string(body));
    return ok();
  }
  std::vector<std::pair<std::string, std::string>> shown() const {
    std::lock_guard g(m_);
    return shown_;
  }
  void fail_for(std::string title) {
    std::lock_guard g(m_);
    fail_title_ = std::move(title);
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<std::string, std::string>> shown_;
  // Compared with the whole title, so ordinary titles pass until fail_for replaces it.
  std::string fail_title_ = "\x01";
};

}  // namespace morva::testing
