// The per-second and per-reading costs of the timer view.
#include <benchmark/benchmark.h>

#include <cstring>

#include "view.h"

namespace {

const char* const kTypicalView = R"({
  "asOf": "2026-12-16T09:30:00.250Z",
  "running": {"entryId": "te_81f2", "project": {"id": "pr_12", "name": "Website relaunch"},
              "ticket": {"id": "tk_4410", "name": "Hero section"}, "activity": {"id": "ac_3", "name": "Design"},
              "personal": false, "clock": {"ms": 3905000, "rate": 1, "resetsAt": null},
              "itemClock": {"ms": 7200000, "rate": 1}},
  "paused": null,
  "today": {"ms": 19800000, "rate": 1, "resetsAt": "2026-12-17T00:00:00+01:00"},
  "dayEnds": "2026-12-17T00:00:00+01:00",
  "hunter": {"art": "fire-female-s"},
  "projects": [
    {"id": "pr_12", "month": {"tracked": {"ms": 151200000, "rate": 1}, "budgetMs": 288000000}},
    {"id": "pr_07", "month": {"tracked": {"ms": 36000000, "rate": 0}, "budgetMs": 72000000}},
    {"id": "pr_03", "month": null}
  ],
  "reminders": [{"id": "rm_1", "title": "Stand-up", "body": "Starts in 5 minutes."}],
  "windowLook": {"accent": "#6d5efc", "sleek": true},
  "weekGuidance": {"text": "You are on track this week."}
})";

void BM_TrayFaceRunning(benchmark::State& state) {
  auto view = morva::view::read_timer_view_text(kTypicalView);
  const int64_t received = 1'797'413'400'300;
  int64_t now = received;
  for (auto _ : state) {
    auto face = view->tray_face(received, now += 1000);
    benchmark::DoNotOptimize(face);
  }
}
BENCHMARK(BM_TrayFaceRunning);

void BM_ReadTimerViewFromText(benchmark::State& state) {
  for (auto _ : state) {
    auto view = morva::view::read_timer_view_text(kTypicalView);
    benchmark::DoNotOptimize(view);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::strlen(kTypicalView)));
}
BENCHMARK(BM_ReadTimerViewFromText);

}  // namespace
