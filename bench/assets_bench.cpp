// What one request of the app origin costs: every response decompresses its
// entry afresh.
#include <benchmark/benchmark.h>

#include "context.h"
#include "assets.h"

namespace {

void serve_target(benchmark::State& state, const char* target) {
  const morva::assets::Table& table = morva::assets::embedded();
  size_t bytes = 0;
  for (auto _ : state) {
    auto response = morva::assets::serve(table, target, "morva-app://localhost",
                                         morva::context::kContentSecurityPolicy);
    bytes = response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ServePopoverPage(benchmark::State& state) { serve_target(state, "/"); }
BENCHMARK(BM_ServePopoverPage);

void BM_ServeUnknownPathFallsBack(benchmark::State& state) { serve_target(state, "/no/such/page?x=1"); }
BENCHMARK(BM_ServeUnknownPathFallsBack);

// The largest kind of entry: a portrait.
void BM_ServePortrait(benchmark::State& state) {
  std::string path;
  for (const auto& entry : morva::assets::embedded().list()) {
    if (entry.path.find("tide-female-master") != std::string_view::npos) path = entry.path;
  }
  serve_target(state, path.c_str());
}
BENCHMARK(BM_ServePortrait);

}  // namespace
