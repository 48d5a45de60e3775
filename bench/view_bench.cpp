// The per-second and per-reading costs of the timer view.
#include <benchmark/benchmark.h>

#include <string>

#include "typical_view.h"
#include "view.h"

namespace {

const std::string kTypicalView = typical_view("fire-female-s");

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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTypicalView.size()));
}
BENCHMARK(BM_ReadTimerViewFromText);

}  // namespace
