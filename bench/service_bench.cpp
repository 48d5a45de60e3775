// The per-sign-in and per-refresh work that runs on the program's side.
#include <benchmark/benchmark.h>

#include "auth.h"
#include "store.h"

namespace morva {
namespace {

void BM_Pkce(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(auth::pkce());
}
BENCHMARK(BM_Pkce);

void BM_AuthorizeUrl(benchmark::State& state) {
  const auth::Pkce p = auth::pkce();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        auth::authorize_url("https://morva.example", "client-123", "http://127.0.0.1:53682/callback", p.challenge,
                            "abcdefghijklmnopqrstuv"));
  }
}
BENCHMARK(BM_AuthorizeUrl);

void BM_ReadTokens(benchmark::State& state) {
  const std::string body =
      R"({"access_token":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl","token_type":"Bearer",)"
      R"("expires_in":3600,"refresh_token":"rt-0123456789abcdef0123456789abcdef","scope":"time today"})";
  for (auto _ : state) benchmark::DoNotOptimize(auth::read_tokens(body));
}
BENCHMARK(BM_ReadTokens);

void BM_SessionRoundTrip(benchmark::State& state) {
  const store::Session s{"https://morva.example", "client-123", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2ln",
                         "rt-0123456789abcdef0123456789abcdef", 1'767'225'600'000};
  for (auto _ : state) benchmark::DoNotOptimize(store::read_session(store::to_json(s)));
}
BENCHMARK(BM_SessionRoundTrip);

}  // namespace
}  // namespace morva
