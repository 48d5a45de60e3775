/*
 * Carries out the start, stop and open-link commands. Start and stop call the service and pass the
 * outcome through `answer`, which takes it into the application's state before the page gets its
 * reply. The session's epoch is read before each call, so that an outcome can be matched to the
 * session it was asked under.
 */
#include "app/timer_commands.h"

#include <chrono>
#include <optional>
#include <variant>

#include "app/app.h"
#include "app/reading.h"
#include "app/window.h"
#include "rules.h"
#include "runtime/notifier.h"
#include "url/url.h"

namespace morva::app {

namespace {

constexpr int kMostRepeats = 3;

// Takes a call's outcome into the snapshot, then gives it to the page.
Result<api::Reply> answer(App& app, std::variant<api::Reply, api::ApiError> outcome, uint64_t epoch) {
  if (auto* reply = std::get_if<api::Reply>(&outcome)) {
    take_reply(app, *reply, epoch);
    return std::move(*reply);
  }
  return fail(take_failure(app, std::get<api::ApiError>(outcome), epoch));
}

}  // namespace

Result<api::Reply> start_timer(App& app, const Target& target, std::stop_token stop) {
  auto body = target.body();
  if (!body) return fail(std::string(kNothingToStart));
  const uint64_t epoch = session_epoch(app);
  return answer(app, app.timer().service_client->call(http::Method::Post, body, stop), epoch);
}

Result<api::Reply> stop_timer(App& app, bool pause, std::stop_token stop) {
  Timer& timer = app.timer();
  // Remembered before the first call, so that repeats name the entry that was running when the
  // stop was asked for, even if another has started since.
  const std::optional<std::string> entry = timer.shared_state.with([](Shared& s) -> std::optional<std::string> {
    if (s.timer_view && s.timer_view->running) return s.timer_view->running->entry_id;
    return std::nullopt;
  });
  const runtime::Instant seen = app.clock.now();
  json::Json base = json::Json::object();
  if (pause) base["reason"] = "paused";

  for (int repeats = 0;; ++repeats) {
    json::Json body = base;
    if (repeats > 0) {
      body["entry"] = *entry;
      // When calls fail quickly, the waits of 1, 2 and 4 seconds give about 1000, 3000 and 7000
      // here.
      body["ago"] = std::chrono::duration_cast<std::chrono::milliseconds>(app.clock.now() - seen).count();
    }
    const uint64_t epoch = session_epoch(app);
    auto outcome = timer.service_client->call(http::Method::Delete, body, stop);
    const auto* failure = std::get_if<api::ApiError>(&outcome);
    // Without a known entry nothing is repeated, so `entry` is set whenever a repeat reads it. At
    // most four calls are made: the first and three repeats.
    const bool again = failure && failure->kind == api::ApiError::Kind::Message && entry && repeats < kMostRepeats;
    if (!again) return answer(app, std::move(outcome), epoch);
    // A wait cut short by `stop` ends the repeats, and the last failure becomes the answer.
    if (!runtime::sleep_for(app.clock, std::chrono::seconds(1 << repeats), stop)) {
      return answer(app, std::move(outcome), epoch);
    }
  }
}

Status open_link(App& app, const std::string& link) {
  const Timer& timer = app.timer();
  const std::string server = timer.service_client->server().value_or(timer.base_url);
  auto parsed = url::parse(link);
  // Text that doesn't parse as a URL is refused just like a link to another origin.
  if (!parsed || !rules::same_origin(*parsed, server)) return fail(std::string(kNotMorvasLink));
  return window::show_main_url(app, link);
}

}  // namespace morva::app
