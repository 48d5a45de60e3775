// Opening the popover (placement over two monitors) and a whole start.
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/popover.h"
#include "app/setup.h"
#include "fakes/keychain.h"
#include "fakes/platform_fakes.h"
#include "fakes/shell_fake.h"
#include "runtime/clock.h"

namespace {

using namespace morva;

const platform::Monitor kLeft{{0, 0, 1920, 1080}, {0, 25, 1920, 1055}, 1};
const platform::Monitor kRight{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 2};

// The placement alone: a saved place that overlaps both monitors.
void BM_ShowPopoverTwoMonitors(benchmark::State& state) {
  testing::ShellFake shell;
  runtime::ManualClock clock;
  app::App app(shell, clock);
  settings::Settings prefs;
  prefs.window_at = settings::Point{1800, 300};
  app.register_timer(std::make_unique<app::Timer>(
      nullptr, "https://morva.app", app::first_snapshot(prefs, std::nullopt, "https://morva.app", false, "0.4.0"),
      prefs, nullptr));
  shell.set_monitors({kLeft, kRight});
  shell.with_window("popover", [](testing::FakeWindow& w) { w.spec.label = "popover"; });
  int64_t i = 0;
  for (auto _ : state) {
    app::show_popover(app, std::nullopt);
    if ((++i & 4095) == 0) shell.clear_calls();
  }
}
BENCHMARK(BM_ShowPopoverTwoMonitors);

// A first start, signed out, against the fakes: the set-up step and the end
// of the application it built (its tasks stopped and joined).
void BM_WholeSetUp(benchmark::State& state) {
  const context::AppContext ctx = *context::build();
  const app::Launch launch{{"morva-timer"}, std::nullopt};
  runtime::ManualClock clock;
  for (auto _ : state) {
    testing::ShellFake shell;
    shell.set_monitors({kLeft, kRight});
    testing::FakeKeychain keychain;
    testing::FakeLinks links;
    testing::FakeShortcuts shortcuts;
    testing::FakeLoginItem login_item;
    app::App app(shell, clock);
    app.keychain = &keychain;
    app.links = &links;
    app.shortcuts = &shortcuts;
    app.login_item = &login_item;
    if (!app::setup(app, ctx, launch).ok()) state.SkipWithError("set-up failed");
  }
}
BENCHMARK(BM_WholeSetUp)->Unit(benchmark::kMicrosecond);

}  // namespace
