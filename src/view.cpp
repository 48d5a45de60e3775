/*
 * Turns the service's timer view from JSON into records, and those records into what the
 * status-bar item shows. Each record reader gives read_record a shape and a lambda; the lambda
 * gets a field's position in the shape's table and stores the value in the matching member, so a
 * table and its lambda must change together. read_timer_view calls the other readers for the
 * nested records, and read_timer_view_text parses the text first. TimerView::tray_face then brings
 * the clocks to the wanted moment and builds the tooltip and digits through named, hours_minutes
 * and hms. No state is kept between calls.
 */
#include "view.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "json/fields.h"
#include "runtime/rfc3339.h"
#include "runtime/saturate.h"

namespace morva::view {

using json::FieldRule;
using json::Json;
using json::RecordShape;

namespace {

using json::read_record;

// A row's position is the index its reader's lambda gets, so moving a row without changing the
// lambda stores values in the wrong member.
constexpr std::array<FieldRule, 2> kNamed{{{"id", false, true}, {"name", true, false}}};
constexpr std::array<FieldRule, 1> kHunter{{{"art", true, false}}};
constexpr std::array<FieldRule, 2> kProject{{{"id", true, false}, {"month", false, false}}};
constexpr std::array<FieldRule, 2> kMonth{{{"tracked", true, false}, {"budgetMs", false, false}}};
constexpr std::array<FieldRule, 3> kReminder{{{"id", true, false}, {"title", true, false}, {"body", true, false}}};
// The rows project to personal take positions 1 to 5 and clock takes 6; read_running depends on
// both.
constexpr std::array<FieldRule, 7> kRunning{{
    {"entryId", true, false},
    {"project", false, false},
    {"ticket", false, false},
    {"todo", false, false},
    {"activity", false, true},
    {"personal", false, true},
    {"clock", true, false},
}};
// These rows keep the order of the middle rows of kRunning, which lets read_tracked_on serve both
// records.
constexpr std::array<FieldRule, 5> kPaused{{
    {"project", false, false},
    {"ticket", false, false},
    {"todo", false, false},
    {"activity", false, true},
    {"personal", false, true},
}};
constexpr std::array<FieldRule, 8> kTimerView{{
    {"asOf", true, false},
    {"running", false, false},
    {"paused", false, false},
    {"today", true, false},
    {"dayEnds", true, false},
    {"hunter", false, true},
    {"projects", false, true},
    {"reminders", false, true},
}};

// The element counts in these texts are literals, so a row added to a table needs its text changed
// by hand too.
constexpr RecordShape kNamedShape{"struct Named", "struct Named with 2 elements", kNamed};
constexpr RecordShape kHunterShape{"struct Hunter", "struct Hunter with 1 element", kHunter};
constexpr RecordShape kProjectShape{"struct Project", "struct Project with 2 elements", kProject};
constexpr RecordShape kMonthShape{"struct Month", "struct Month with 2 elements", kMonth};
constexpr RecordShape kReminderShape{"struct Reminder", "struct Reminder with 3 elements", kReminder};
constexpr RecordShape kRunningShape{"struct Running", "struct Running with 7 elements", kRunning};
constexpr RecordShape kPausedShape{"struct Paused", "struct Paused with 5 elements", kPaused};
constexpr RecordShape kTimerViewShape{"struct TimerView", "struct TimerView with 8 elements", kTimerView};

// The four "what is timed" rows shared by Running (from its second field)
// and Paused (from its first).
template <class R>
Status read_tracked_on(R& r, size_t i, const Json& f) {
  // Positions count from the project row, 0 to 4. The default branch is meant for personal at 4
  // and would also catch a larger index.
  switch (i) {
    case 0: return json::read_optional(f, r.project, &read_named);
    case 1: return json::read_optional(f, r.ticket, &read_named);
    case 2: return json::read_optional(f, r.todo, &read_named);
    case 3: return json::read_optional(f, r.activity, &read_named);
    default: return json::read_bool(f, r.personal);
  }
}

}  // namespace

Result<Named> read_named(const Json& v) {
  return read_record<Named>(v, kNamedShape, [](Named& r, size_t i, const Json& f) {
    return json::read_string(f, i == 0 ? r.id : r.name);
  });
}

Result<Hunter> read_hunter(const Json& v) {
  return read_record<Hunter>(v, kHunterShape, [](Hunter& r, size_t, const Json& f) { return json::read_string(f, r.art); });
}

Result<Month> read_month(const Json& v) {
  return read_record<Month>(v, kMonthShape, [](Month& r, size_t i, const Json& f) {
    return i == 0 ? json::read_required(f, r.tracked, &clock::read_clock) : json::read_optional_number(f, r.budget_ms);
  });
}

Result<Project> read_project(const Json& v) {
  return read_record<Project>(v, kProjectShape, [](Project& r, size_t i, const Json& f) {
    return i == 0 ? json::read_string(f, r.id) : json::read_optional(f, r.month, &read_month);
  });
}

Result<Reminder> read_reminder(const Json& v) {
  return read_record<Reminder>(v, kReminderShape, [](Reminder& r, size_t i, const Json& f) {
    return json::read_string(f, i == 0 ? r.id : i == 1 ? r.title : r.body);
  });
}

Result<Running> read_running(const Json& v) {
  return read_record<Running>(v, kRunningShape, [](Running& r, size_t i, const Json& f) {
    // The entry id must be handled before the subtraction below, since i - 1 would wrap at 0. The
    // ticket, row 2 here, goes on as 1.
    if (i == 0) return json::read_string(f, r.entry_id);
    if (i == 6) return json::read_required(f, r.clock, &clock::read_clock);
    return read_tracked_on(r, i - 1, f);
  });
}

Result<Paused> read_paused(const Json& v) {
  return read_record<Paused>(v, kPausedShape, [](Paused& r, size_t i, const Json& f) { return read_tracked_on(r, i, f); });
}

Result<TimerView> read_timer_view(const Json& v) {
  return read_record<TimerView>(v, kTimerViewShape, [](TimerView& r, size_t i, const Json& f) -> Status {
    // The cases follow the row order of kTimerView; reminders, row 7, falls to the default.
    switch (i) {
      case 0: return json::read_string(f, r.as_of);
      case 1: return json::read_optional(f, r.running, &read_running);
      case 2: return json::read_optional(f, r.paused, &read_paused);
      case 3: return json::read_required(f, r.today, &clock::read_clock);
      case 4: return json::read_string(f, r.day_ends);
      case 5: return json::read_optional(f, r.hunter, &read_hunter);
      case 6: return json::read_list(f, r.projects, &read_project);
      default: return json::read_list(f, r.reminders, &read_reminder);
    }
  });
}

Result<TimerView> read_timer_view_text(std::string_view text) {
  auto parsed = json::parse_checked(text);
  if (!parsed) return std::move(parsed).take_error();
  return read_timer_view(*parsed);
}

namespace {

int64_t whole_seconds(double ms) {
  // std::max with NaN as its first argument returns NaN, so NaN is caught here. Negative amounts
  // become 0, and 1999 ms gives 1 second. The conversion saturates because a plain cast of a
  // double too large for int64_t is undefined.
  if (std::isnan(ms)) return 0;
  return runtime::saturate_i64(std::floor(std::max(ms, 0.0) / 1000.0));
}

}  // namespace

std::string hms(double ms) {
  // 3,725,000 ms is 3725 seconds: 1 hour, 3725 / 60 % 60 = 2 minutes and 5 seconds, giving
  // 1:02:05. Even the largest int64_t count has just 16 hour digits, so the buffer holds it.
  const int64_t secs = whole_seconds(ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(secs / 3600),
                static_cast<long long>((secs / 60) % 60), static_cast<long long>(secs % 60));
  return buf;
}

std::string hours_minutes(double ms) {
  // Cutting at the last colon turns 1:02:59 into 1:02, so this text can never run ahead of the one
  // from hms.
  std::string t = hms(ms);
  return t.substr(0, t.rfind(':'));
}

std::string named(const std::optional<Named>& activity, bool personal, const std::optional<Named>& project,
                  const std::optional<Named>& ticket, const std::optional<Named>& todo) {
  if (activity && project) return activity->name + " \u00b7 " + project->name;
  if (activity) return activity->name;
  if (personal) return "Personal time";
  if (project) return project->name;
  if (ticket) return ticket->name;
  if (todo) return todo->name;
  return "your timer";
}

TrayFace TimerView::tray_face(int64_t received_at, int64_t now) const {
  // Clocks advance by the local time elapsed since the view arrived, read on
  // the service's time line when "asOf" tells where that is.
  int64_t base = received_at;
  // Without a readable asOf, both ends stay on the local clock, and the time elapsed is still now
  // - received_at.
  int64_t service_now = now;
  if (auto parsed = runtime::parse_rfc3339_ms(as_of)) {
    base = *parsed;
    // With a view received at 1000, asOf at 5000 and now at 1300, the offset is 4000 and
    // service_now is 5300: 300 ms after asOf, just as locally.
    service_now = runtime::sat_add(now, runtime::sat_sub(base, received_at));
  }
  auto reading = [&](const clock::Clock& c) { return c.read(base, service_now); };

  TrayFace face;
  if (hunter) face.art = hunter->art;
  // A running timer is looked at first, so it wins if the view also holds a paused one.
  if (running) {
    const double elapsed = reading(running->clock);
    face.tooltip = "Morva Timer \u00b7 " +
                   named(running->activity, running->personal, running->project, running->ticket, running->todo) +
                   " \u00b7 " + hours_minutes(elapsed);
    face.face_text = hms(elapsed);
    face.is_running = true;
    if (running->project) {
      for (const Project& p : projects) {
        if (p.id != running->project->id) continue;
        // A missing or zero budget never counts as exceeded. Reaching the budget exactly does,
        // because the comparison is <=.
        if (p.month && p.month->budget_ms && *p.month->budget_ms > 0) {
          face.over_budget = *p.month->budget_ms <= reading(p.month->tracked);
        }
        break;  // the first entry with the id decides alone
      }
    }
    return face;
  }
  // Paused or idle, the face shows the day's total; Paused carries no clock of its own.
  const double total = reading(today);
  if (paused) {
    face.tooltip = "Morva Timer \u00b7 paused \u00b7 " +
                   named(paused->activity, paused->personal, paused->project, paused->ticket, paused->todo) +
                   " \u00b7 " + hours_minutes(total) + " today";
    face.is_paused = true;
  } else {
    face.tooltip = "Morva Timer \u00b7 no timer running \u00b7 " + hours_minutes(total) + " today";
  }
  face.face_text = hms(total);
  return face;
}

}  // namespace morva::view
