#include "app/reading.h"

#include <algorithm>
#include <cstdio>

#include "app/app.h"
#include "app/prefs.h"
#include "app/session.h"
#include "runtime/rfc3339.h"
#include "runtime/saturate.h"
#include "settings.h"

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
    if (error_text(body) == "plan") return SetProblem{ProblemKind::Plan, kPlanText, false};
    return Nothing{};
  }
  if (status == 423) {
    std::string text = error_text(body);
    return SetProblem{ProblemKind::Closed, text.empty() ? kClosedText : text, false};
  }
  if (status == 429) return SetProblem{ProblemKind::Offline, kBreakText, true};
  if (status >= 500) return SetProblem{ProblemKind::Offline, kServerTroubleText, true};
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

// ---- Taking replies into the published state --------------------------------

namespace {

// A publish that happens only while the session the request was made under
// is still the current one.
bool publish_for(App& app, uint64_t epoch, const std::function<void(Shared&)>& change) {
  return update_if(app, [&](Shared& shared) {
    if (shared.session_epoch != epoch) return false;
    change(shared);
    return true;
  });
}

void problem_for(App& app, uint64_t epoch, const SetProblem& p) {
  publish_for(app, epoch, [&](Shared& shared) {
    shared.current_snapshot.problem = Problem{p.kind, p.text};
    if (!p.keep_view) {
      shared.current_snapshot.view = nullptr;
      shared.timer_view.reset();
    }
  });
}

// Keeps what a published reading brings: records the reminders not notified
// before and the look when it differs from the stored one, saves that once,
// then shows the new reminders (unless notifications are off), so a restart
// never shows them again.
void keep_reading(App& app, const std::vector<view::Reminder>& reminders, const json::Json* look) {
  bool off = false;
  bool look_changed = false;
  auto fresh = app.timer().prefs.with([&](settings::Settings& prefs) {
    off = prefs.notifications == false;
    if (look && !(prefs.look && *prefs.look == *look)) {
      prefs.look = *look;
      look_changed = true;
    }
    return new_reminders(prefs.shown_reminders, reminders);
  });
  if (fresh.empty() && !look_changed) return;
  save_settings(app);
  if (off || !app.notifications) return;
  for (const auto& r : fresh) {
    if (auto st = app.notifications->show(r.title, r.body); !st) {
      std::fprintf(stderr, "Morva Timer couldn't show a notification: %s\n", st.error().c_str());
    }
  }
}

void take_view(App& app, const json::Json& timer, uint64_t epoch) {
  auto read = view::read_timer_view(timer);
  std::optional<view::TimerView> parsed;
  if (read) parsed = std::move(read).value();
  std::vector<view::Reminder> reminders;
  if (parsed) reminders = parsed->reminders;
  auto it = timer.find("look");
  const json::Json* look = it != timer.end() && it->is_object() ? &*it : nullptr;
  const int64_t now = app.clock.wall_ms();
  // The publish checks the session and changes the snapshot in one step, and
  // nothing of the reading is kept before it: a reading that a sign-out
  // overtook leaves no look or reminder behind. The new look is compared
  // with the snapshot's own, so the page never stays on an older look than
  // the stored one.
  const bool published = publish_for(app, epoch, [&](Shared& shared) {
    Snapshot& s = shared.current_snapshot;
    if (look && s.look != *look) s.look = *look;
    s.phase = Phase::Ready;
    s.view = timer;
    s.received_at = now;
    s.problem.reset();
    shared.timer_view = std::move(parsed);
  });
  if (published) keep_reading(app, reminders, look);
}

}  // namespace

uint64_t session_epoch(App& app) {
  return app.timer().shared_state.with([](Shared& shared) { return shared.session_epoch; });
}

void read_timer(App& app, std::stop_token stop) {
  const uint64_t epoch = session_epoch(app);
  auto outcome = app.timer().service_client->call(http::Method::Get, std::nullopt, stop);
  if (stop.stop_requested()) return;
  if (auto* reply = std::get_if<api::Reply>(&outcome)) {
    take_reply(app, *reply, epoch);
  } else {
    (void)take_failure(app, std::get<api::ApiError>(outcome), epoch);
  }
}

void take_reply(App& app, const api::Reply& reply, uint64_t epoch) {
  ReplyEffect effect = reply_effect(reply.status, reply.body);
  if (auto* v = std::get_if<TakeView>(&effect)) {
    take_view(app, v->timer, epoch);
  } else if (auto* p = std::get_if<SetProblem>(&effect)) {
    problem_for(app, epoch, *p);
  }
}

std::string take_failure(App& app, const api::ApiError& failure, uint64_t epoch) {
  switch (failure.kind) {
    case api::ApiError::Kind::Ended:
      signed_out_for(app, Problem{ProblemKind::Ended, kEndedText}, epoch);
      return kEndedText;
    case api::ApiError::Kind::Scope:
      signed_out_for(app, Problem{ProblemKind::SignIn, kScopeText}, epoch);
      return kScopeText;
    case api::ApiError::Kind::Message:
      problem_for(app, epoch, SetProblem{ProblemKind::Offline, failure.text, true});
      return failure.text;
  }
  return failure.text;
}

}  // namespace morva::app
