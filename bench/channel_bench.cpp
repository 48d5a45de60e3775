// The cost of one page call on the event-loop thread: the access check with
// the caller's URL, reading the arguments and writing the answer.
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/bodies.h"
#include "app/channel.h"
#include "fakes/shell_fake.h"
#include "runtime/clock.h"
#include "typical_view.h"

namespace {

using namespace morva;

// A signed-in program whose snapshot carries a typical view, with the
// grants of a start.
struct Served {
  Served() : app(shell, clock), bodies(app), access(acl::AccessControl::built_in()) {
    auto first = app::first_snapshot(settings::Settings{}, std::string("https://morva.app"), "https://morva.app",
                                     false, "0.4.0");
    first.view = json::Json::parse(typical_view());
    app.register_timer(std::make_unique<app::Timer>(nullptr, "https://morva.app", std::move(first),
                                                    settings::Settings{}, nullptr));
    (void)access.add(acl::Capability{{"main", "quickbar"},
                                     {"allow-timer-changed", "allow-show-quick-bar", "allow-hide-quick-bar"},
                                     {"https://morva.app"}});
  }

  void call(const char* window, const char* url, const char* command, const char* args) {
    platform::CommandCall c;
    c.window = c.webview = window;
    c.url = url;
    c.command = command;
    c.args_json = args;
    app::handle_call(access, bodies, spawn, std::move(c), [](Result<std::string> r) { benchmark::DoNotOptimize(r); });
  }

  testing::ShellFake shell;
  runtime::ManualClock clock{1'797'413'400'000};
  app::App app;
  app::AppBodies bodies;
  acl::AccessControl access;
  app::Spawn spawn = [](runtime::TaskBody task) { task(std::stop_token{}); };
};

void BM_SnapshotFromThePopover(benchmark::State& state) {
  Served s;
  for (auto _ : state) s.call("popover", "morva-app://localhost/index.html", "snapshot", "{}");
}
BENCHMARK(BM_SnapshotFromThePopover);

void BM_TimerChangedFromTheService(benchmark::State& state) {
  Served s;
  for (auto _ : state) s.call("main", "https://morva.app/focus?x=1", "timer_changed", "{}");
}
BENCHMARK(BM_TimerChangedFromTheService);

void BM_RefusedLookAlike(benchmark::State& state) {
  Served s;
  for (auto _ : state) s.call("main", "https://morva.app.evil.test/focus", "timer_changed", "{}");
}
BENCHMARK(BM_RefusedLookAlike);

}  // namespace
