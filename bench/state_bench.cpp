// The per-second costs of the status-bar item and of a publish.
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "fakes/shell_fake.h"
#include "runtime/clock.h"
#include "typical_view.h"
#include "widget.h"

namespace {

using namespace morva;

constexpr int64_t kAsOf = 1'797'413'400'000;  // 2026-12-16T09:30:00Z

// A signed-in program with its tray and a running timer stored.
struct Running {
  explicit Running(const char* art, bool with_tray = true) : app(shell, clock) {
    auto first = app::first_snapshot(settings::Settings{}, std::string("https://morva.app"), "https://morva.app",
                                     false, "0.4.0");
    app.register_timer(std::make_unique<app::Timer>(nullptr, "https://morva.app", std::move(first),
                                                    settings::Settings{}, nullptr));
    if (with_tray) app.register_tray_items(*app::build_tray(app, true));
    text = typical_view(art);
    view = json::Json::parse(text);
    parsed = view::read_timer_view_text(text).value();
    app::update(app, [&](app::Shared& s) { store(s); });
    // The pictures' sources are decoded once, before the clock starts.
    widget::parts();
    widget::faces();
  }
  void store(app::Shared& s) {
    s.current_snapshot.view = view;
    s.current_snapshot.received_at = kAsOf;
    s.timer_view = parsed;
  }
  // The fake keeps what it is asked; drop it now and then.
  void forget(int64_t i) {
    if ((i & 4095) == 0) {
      shell.clear_calls();
      shell.clear_emitted();
    }
  }

  testing::ShellFake shell;
  runtime::ManualClock clock{kAsOf};
  app::App app;
  std::string text;
  json::Json view;
  view::TimerView parsed;
};

// Every tick with a running timer: face, comparison, a new label (the
// square picture stays; the time is the label's).
void BM_PaintTrayRunning(benchmark::State& state, const char* art) {
  Running r(art);
  int64_t now = kAsOf;
  int64_t i = 0;
  for (auto _ : state) {
    r.clock.set_wall_ms(now += 1000);
    app::paint_tray(r.app);
    r.forget(++i);
  }
}
BENCHMARK_CAPTURE(BM_PaintTrayRunning, plain, "no-such-hunter");
BENCHMARK_CAPTURE(BM_PaintTrayRunning, hunter, "flame-female-hunter");

// A tick that finds the face unchanged: face and comparison only.
void BM_PaintTrayUnchanged(benchmark::State& state) {
  Running r("flame-female-hunter");
  app::paint_tray(r.app);
  for (auto _ : state) app::paint_tray(r.app);
}
BENCHMARK(BM_PaintTrayUnchanged);

// A publish of a new reply with a typical view: the change under the lock,
// the snapshot copied and written as JSON, the event and the repaint (which
// without a status-bar item stops after making the face).
void BM_UpdateTypicalView(benchmark::State& state, bool with_tray) {
  Running r("flame-female-hunter", with_tray);
  int64_t i = 0;
  for (auto _ : state) {
    app::update(r.app, [&](app::Shared& s) { r.store(s); });
    r.forget(++i);
  }
}
BENCHMARK_CAPTURE(BM_UpdateTypicalView, repaint, true);
BENCHMARK_CAPTURE(BM_UpdateTypicalView, publish_only, false);

void BM_DrawPlain(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(widget::draw("1:23:45", widget::State::Running));
}
BENCHMARK(BM_DrawPlain);

void BM_DrawHunter(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(widget::draw_hunter("flame-female-hunter", "1:23:45", widget::State::Running, true));
  }
}
BENCHMARK(BM_DrawHunter);

// A change of state: the square pictures at every size hosts ask for.
void BM_SquareMarks(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(widget::square_marks(widget::State::Running));
}
BENCHMARK(BM_SquareMarks);

void BM_SquareHunters(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(widget::square_hunters("flame-female-hunter", widget::State::Running, true));
  }
}
BENCHMARK(BM_SquareHunters);

}  // namespace
