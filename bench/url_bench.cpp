// The cost of reading the URLs the program meets: service pages, the
// sign-in loopback redirect and links of its own scheme.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "url/url.h"

namespace {

const std::vector<std::string_view> kService = {
    "https://morva.app/focus?x=1",
    "https://morva.app/focus",
    "https://morva.app/quick?window=clear",
    "https://morva.app/api/v1/timer/today",
    "https://morva.app/auth/desktop?code=Zm9vYmFy&verifier=c2VjcmV0&next=%2Ffocus",
    "https://app.morva.app/admin/billing#plans",
};

const std::vector<std::string_view> kLoopback = {
    "http://127.0.0.1:53682/callback?code=AbCdEf0123456789xyz&state=Q1W2E3R4T5Y6",
    "http://127.0.0.1:53682/desktop?code=z9y8x7&state=s",
    "http://localhost:3000/focus",
};

const std::vector<std::string_view> kOwnScheme = {
    "morva://open?path=%2Ffocus",
    "morva://quick-bar",
    "morva://open/?path=%2Ffocus%3Fmove%3D12%26to%3Din%2Bprogress",
};

void parse_all(benchmark::State& state, const std::vector<std::string_view>& urls) {
  for (auto _ : state) {
    for (auto u : urls) {
      auto r = morva::url::parse(u);
      benchmark::DoNotOptimize(r);
    }
  }
  // Time per URL (an inverted rate prints as seconds).
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(urls.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UrlParseService(benchmark::State& state) { parse_all(state, kService); }
void BM_UrlParseLoopback(benchmark::State& state) { parse_all(state, kLoopback); }
void BM_UrlParseOwnScheme(benchmark::State& state) { parse_all(state, kOwnScheme); }

void BM_UrlParseMixed(benchmark::State& state) {
  std::vector<std::string_view> all = kService;
  all.insert(all.end(), kLoopback.begin(), kLoopback.end());
  all.insert(all.end(), kOwnScheme.begin(), kOwnScheme.end());
  parse_all(state, all);
}

// Resolving a page's relative path against the service origin, then writing it.
void BM_UrlResolveAndHref(benchmark::State& state) {
  auto base = morva::url::parse("https://morva.app/");
  for (auto _ : state) {
    auto r = morva::url::parse("/focus?move=12&to=in+progress", &*base);
    auto href = r->href();
    benchmark::DoNotOptimize(href);
  }
}

void BM_UrlFormParse(benchmark::State& state) {
  for (auto _ : state) {
    auto pairs = morva::url::form_parse("code=AbCdEf0123456789xyz&state=Q1W2E3R4T5Y6&redirect_uri=http%3A%2F%2F127.0.0.1");
    benchmark::DoNotOptimize(pairs);
  }
}

}  // namespace

BENCHMARK(BM_UrlParseService);
BENCHMARK(BM_UrlParseLoopback);
BENCHMARK(BM_UrlParseOwnScheme);
BENCHMARK(BM_UrlParseMixed);
BENCHMARK(BM_UrlResolveAndHref);
BENCHMARK(BM_UrlFormParse);
