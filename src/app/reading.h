// How the service's timer replies become the published state: the pure
// decisions, kept apart from the locking and publishing around them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"
#include "view.h"

namespace morva::app {

inline constexpr const char* kPlanText =
    "Your workspace's plan doesn't include Time, so there is no timer to run. An owner can add it in Morva.";
inline constexpr const char* kClosedText = "This workspace is paused.";
inline constexpr const char* kBreakText = "Morva asked for a short break. Reading the timer again in a minute.";
inline constexpr const char* kServerTroubleText = "Morva couldn't answer just now. Trying again soon.";
inline constexpr const char* kEndedText = "Your sign-in ended. Sign in again to run your timer from here.";
inline constexpr const char* kScopeText = "Morva Timer can now change your day. Sign in once more to let it.";

// The body's "error" when it is a JSON text, else empty.
std::string error_text(const json::Json& body);
// The body's "timer" when the body is an object holding that key, else the body.
const json::Json& timer_object(const json::Json& body);

// What a reply asks of the state.
struct TakeView {
  json::Json timer;  // exactly as received
};
struct SetProblem {
  std::string kind;
  std::string text;
  bool keep_view;
};
struct Nothing {};
using ReplyEffect = std::variant<Nothing, TakeView, SetProblem>;

ReplyEffect reply_effect(uint16_t status, const json::Json& body);

// Records reminder ids not seen before (at most 50 kept, oldest dropped
// first) and returns the new reminders in list order.
std::vector<view::Reminder> new_reminders(std::vector<std::string>& shown, const std::vector<view::Reminder>& reminders);

// How long the polling task waits after a reading, in milliseconds: until two
// seconds after the view's day ends by the service's clock, at most 30 s.
int64_t poll_wait_ms(const std::optional<view::TimerView>& view, int64_t received_at, int64_t now);

}  // namespace morva::app
