// How the service's timer replies become the published state: the pure
// decisions, kept apart from the locking and publishing around them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <stop_token>

#include "api.h"
#include "app/state.h"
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
  ProblemKind kind;
  std::string text;
  bool keep_view;
};
struct Nothing {};
using ReplyEffect = std::variant<Nothing, TakeView, SetProblem>;

ReplyEffect reply_effect(uint16_t status, const json::Json& body);

// Records reminder ids not seen before (at most 50 kept, oldest dropped
// first) and returns the new reminders in list order.
std::vector<view::Reminder> new_reminders(std::vector<std::string>& shown, const std::vector<view::Reminder>& reminders);

class App;

// The session epoch to tag a request with before it is sent.
uint64_t session_epoch(App& app);

// Reads the timer (GET "/api/v1/timer") and takes the reply or the failure.
void read_timer(App& app, std::stop_token stop = {});
// Interprets a timer reply made under `epoch` into the published state.
void take_reply(App& app, const api::Reply& reply, uint64_t epoch);
// Interprets a failed call made under `epoch`; returns the text to show.
std::string take_failure(App& app, const api::ApiError& failure, uint64_t epoch);

// How long the polling task waits after a reading, in milliseconds: until two
// seconds after the view's day ends by the service's clock, at most 30 s.
int64_t poll_wait_ms(const std::optional<view::TimerView>& view, int64_t received_at, int64_t now);

}  // namespace morva::app
