// A timer view as the service typically sends it: a running timer with a
// project, ticket and activity, the day's total, a hunter, three projects
// and a reminder, plus keys only the page reads.
#pragma once

#include <string>
#include <string_view>

inline std::string typical_view(std::string_view art = "flame-female-hunter") {
  return std::string(R"({
  "asOf": "2026-12-16T09:30:00.250Z",
  "running": {"entryId": "te_81f2", "project": {"id": "pr_12", "name": "Website relaunch"},
              "ticket": {"id": "tk_4410", "name": "Hero section"}, "activity": {"id": "ac_3", "name": "Design"},
              "personal": false, "clock": {"ms": 3905000, "rate": 1, "resetsAt": null},
              "itemClock": {"ms": 7200000, "rate": 1}},
  "paused": null,
  "today": {"ms": 19800000, "rate": 1, "resetsAt": "2026-12-17T00:00:00+01:00"},
  "dayEnds": "2026-12-17T00:00:00+01:00",
  "hunter": {"art": ")") +
         std::string(art) + R"("},
  "projects": [
    {"id": "pr_12", "month": {"tracked": {"ms": 151200000, "rate": 1}, "budgetMs": 288000000}},
    {"id": "pr_07", "month": {"tracked": {"ms": 36000000, "rate": 0}, "budgetMs": 72000000}},
    {"id": "pr_03", "month": null}
  ],
  "reminders": [{"id": "rm_1", "title": "Stand-up", "body": "Starts in 5 minutes."}],
  "windowLook": {"accent": "#6d5efc", "sleek": true},
  "weekGuidance": {"text": "You are on track this week."}
})";
}
