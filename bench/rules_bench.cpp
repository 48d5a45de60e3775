// The cost of one navigation decision over a mix of the pages the service's
// windows meet: service pages, hand-off paths, frame origins, other sites,
// loopback hosts and odd schemes; and of reading this computer's own names
// from a hosts file the size of an ad-blocking list.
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

// A hosts file of `lines` lines as ad-blocking lists write them: a few
// machine names, then blocked names, most on 127.0.0.1 and some on 0.0.0.0,
// with comments between.
std::string blocking_hosts_file(int lines) {
  std::string text = "127.0.0.1\tlocalhost\n127.0.1.1\tvm.example.org vm\n::1 ip6-localhost ip6-loopback\n";
  for (int i = 3; i < lines; ++i) {
    if (i % 50 == 0) {
      text += "# ---- trackers, part " + std::to_string(i / 50) + "\n";
    } else {
      text += (i % 10 == 1 ? "0.0.0.0 " : "127.0.0.1 ") + std::string("ad") + std::to_string(i) + ".tracker-" +
              std::to_string(i % 97) + ".example.com\n";
    }
  }
  return text;
}

// With the names of the argument's hosts file: a lookup among 100,000 names
// costs about what one among a handful does.
void BM_RulesDecide(benchmark::State& state) {
  std::vector<morva::url::Url> urls;
  for (const auto& text : kMix) urls.push_back(*morva::url::parse(text));
  urls.push_back(*morva::url::parse("https://ad99998.tracker-88.example.com/pixel"));
  urls.push_back(*morva::url::parse("https://vm/"));
  const auto names = morva::rules::local_names(blocking_hosts_file(static_cast<int>(state.range(0))), "vm");
  const auto& frames = morva::rules::frame_origins();
  const std::string page = "https://morva.app/admin/billing/plan";
  morva::rules::Context context{"https://morva.app", frames, page, "http://127.0.0.1:53682/callback", "Zm9vYmFy",
                                names};
  for (auto _ : state) {
    for (const auto& u : urls) benchmark::DoNotOptimize(morva::rules::decide(u, context));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls.size()));
}
BENCHMARK(BM_RulesDecide)->Arg(3)->Arg(100'000);

// Reading the names of a 100,000-line hosts file, as the program does at start.
void BM_LocalNames(benchmark::State& state) {
  const std::string hosts = blocking_hosts_file(static_cast<int>(state.range(0)));
  size_t names = 0;
  for (auto _ : state) {
    auto read = morva::rules::local_names(hosts, "vm");
    names = read.size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["names"] = static_cast<double>(names);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(hosts.size()));
}
BENCHMARK(BM_LocalNames)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
