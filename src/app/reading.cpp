#include "app/reading.h"

#include <algorithm>

#include "runtime/rfc3339.h"
#include "runtime/saturate.h"

namespace morva::app {

std::string error_text(const json::Json& body) {
  if (body.is_object()) {
    auto it = body.find("error");
    if (it != body.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

const json::Json& timer_object(const json::Json& body) {
  if (body.is_object()) {
    auto it = body.find("timer");
    if (it != body.end()) return *it;
  }
  return body;
}

ReplyEffect reply_effect(uint16_t status, const json::Json& body) {
  if (status == 200) {
    const json::Json& timer = timer_object(body);
    if (timer.is_object() && timer.contains("asOf")) return TakeView{timer};
    return Nothing{};
  }
  if (status == 403) {
    if (error_text(body) == "plan") return SetProblem{"plan", kPlanText, false};
    return Nothing{};
  }
  if (status == 423) {
    std::string text = error_text(body);
    return SetProblem{"closed", text.empty() ? kClosedText : text, false};
  }
  if (status == 429) return SetProblem{"offline", kBreakText, true};
  if (status >= 500) return SetProblem{"offline", kServerTroubleText, true};
  return Nothing{};
}

std::vector<view::Reminder> new_reminders(std::vector<std::string>& shown, const std::vector<view::Reminder>& reminders) {
  constexpr size_t kKept = 50;
  std::vector<view::Reminder> fresh;
  for (const auto& r : reminders) {
    if (std::find(shown.begin(), shown.end(), r.id) != shown.end()) continue;
    shown.push_back(r.id);
    if (shown.size() > kKept) shown.erase(shown.begin(), shown.end() - kKept);
    fresh.push_back(r);
  }
  return fresh;
}

int64_t poll_wait_ms(const std::optional<view::TimerView>& view, int64_t received_at, int64_t now) {
  constexpr int64_t kLongest = 30'000;
  if (!view) return kLongest;
  auto day_ends = runtime::parse_rfc3339_ms(view->day_ends);
  if (!day_ends) return kLongest;
  int64_t skew = 0;
  if (auto as_of = runtime::parse_rfc3339_ms(view->as_of)) skew = runtime::sat_sub(received_at, *as_of);
  const int64_t d = runtime::sat_add(runtime::sat_add(runtime::sat_sub(*day_ends, now), skew), 2'000);
  if (d <= 0) return kLongest;
  return std::min(d, kLongest);
}

}  // namespace morva::app
