// The cost of one navigation decision over a mix of the pages the service's
// windows meet: service pages, hand-off paths, frame origins, other sites,
// loopback hosts and odd schemes.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "rules.h"
#include "url/url.h"

namespace {

const std::vector<std::string> kMix = {
    "https://morva.app/focus",
    "https://morva.app/focus?move=12&to=in+progress",
    "https://morva.app/quick?window=clear",
    "https://morva.app/tasks/123#comments",
    "https://morva.app/auth/desktop?code=Zm9vYmFy&verifier=c2VjcmV0",
    "https://morva.app/auth/google?next=%2Ffocus",
    "https://morva.app/api/integrations/calendar/connect",
    "https://morva.app/recordings/new/",
    "https://morva.app/auth%2Fgoogle",
    "https://morva.app/%zz",
    "https://js.stripe.com/v3/elements-inner.html",
    "https://m.link.com/checkout",
    "https://docs.google.com/document/d/1/preview",
    "https://bank.example/3ds/challenge",
    "http://example.org/",
    "http://127.0.0.1:53682/callback?code=AbCdEf&state=Q1W2",
    "http://[::1]:8080/",
    "morva-app://localhost/offline.html?to=https%3A%2F%2Fmorva.app%2Ffocus",
    "mailto:team@morva.app",
    "javascript:alert(1)",
};

void BM_RulesDecide(benchmark::State& state) {
  std::vector<morva::url::Url> urls;
  for (const auto& text : kMix) urls.push_back(*morva::url::parse(text));
  const auto& frames = morva::rules::frame_origins();
  const std::string page = "https://morva.app/admin/billing/plan";
  morva::rules::Context context{"https://morva.app", frames, page, "http://127.0.0.1:53682/callback", "Zm9vYmFy"};
  for (auto _ : state) {
    for (const auto& u : urls) benchmark::DoNotOptimize(morva::rules::decide(u, context));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls.size()));
}
BENCHMARK(BM_RulesDecide);

}  // namespace
