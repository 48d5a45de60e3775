// The service's timer view as the native side reads it, and the status-bar
// face made from it. The raw JSON goes to the popover page unchanged; these
// records hold only what the program itself uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "json/json.h"
#include "result.h"

namespace morva::view {

struct Named {
  std::string id;
  std::string name;
};

struct Running {
  std::string entry_id;
  std::optional<Named> project;
  std::optional<Named> ticket;
  std::optional<Named> todo;
  std::optional<Named> activity;
  bool personal = false;
  clock::Clock clock;
};

struct Paused {
  std::optional<Named> project;
  std::optional<Named> ticket;
  std::optional<Named> todo;
  std::optional<Named> activity;
  bool personal = false;
};

struct Hunter {
  std::string art;
};

struct Month {
  clock::Clock tracked;
  std::optional<double> budget_ms;
};

struct Project {
  std::string id;
  std::optional<Month> month;
};

struct Reminder {
  std::string id;
  std::string title;
  std::string body;
};

struct TrayFace;

struct TimerView {
  std::string as_of;
  std::optional<Running> running;
  std::optional<Paused> paused;
  clock::Clock today;
  std::string day_ends;
  std::optional<Hunter> hunter;
  std::vector<Project> projects;
  std::vector<Reminder> reminders;

  // What the status-bar item shows at `now` for a view received at `received_at`.
  TrayFace tray_face(int64_t received_at, int64_t now) const;
};

struct TrayFace {
  std::optional<std::string> face_text;
  std::optional<std::string> art;
  std::string tooltip;
  bool is_running = false;
  bool is_paused = false;
  bool over_budget = false;

  bool operator==(const TrayFace&) const = default;
};

// Readers: all or nothing; the error text is for tests and never shown.
Result<Named> read_named(const json::Json& v);
Result<Running> read_running(const json::Json& v);
Result<Paused> read_paused(const json::Json& v);
Result<Hunter> read_hunter(const json::Json& v);
Result<Month> read_month(const json::Json& v);
Result<Project> read_project(const json::Json& v);
Result<Reminder> read_reminder(const json::Json& v);
Result<TimerView> read_timer_view(const json::Json& v);
// Reads a reply body's text as the program does: the body as the JSON map
// holds it (a key given twice counts with its last value, as the page sees
// it), then read_timer_view.
Result<TimerView> read_timer_view_text(std::string_view text);

// H:MM:SS of an amount of milliseconds (whole seconds, no wrap at a day).
std::string hms(double ms);
// h:mm of an amount of milliseconds; seconds dropped, never rounded.
std::string hours_minutes(double ms);
// What a timer is tracked on, in words.
std::string named(const std::optional<Named>& activity, bool personal, const std::optional<Named>& project,
                  const std::optional<Named>& ticket, const std::optional<Named>& todo);

}  // namespace morva::view
