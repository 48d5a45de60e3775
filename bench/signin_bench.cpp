// The loopback listener answering one sign-in callback (accept, read, reply)
// and the filter every path from outside goes through.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "auth.h"
#include "deeplink.h"

namespace {

constexpr std::string_view kRequest =
    "GET /callback?code=AbCdEf0123456789xyz&state=Q1W2E3R4T5Y6U7I8O9P0aa&iss=https%3A%2F%2Fmorva.app HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\nUser-Agent: bench\r\nAccept: text/html\r\n\r\n";

// One listener per callback, as each sign-in binds its own. The request is
// queued before the listener runs, so one thread plays both parts. Each
// answered connection leaves a port in TIME-WAIT for a minute, so the count
// is fixed well below the machine's range of ports.
void BM_ListenerAnswersOneCallback(benchmark::State& state) {
  auto wake = morva::auth::Wake::make();
  const auto reader = morva::auth::callback_reader("Q1W2E3R4T5Y6U7I8O9P0aa", "https://morva.app");
  char answer[4096];
  for (auto _ : state) {
    auto listener = morva::auth::Listener::bind_loopback();
    if (!listener) {
      state.SkipWithError("no listener");
      break;
    }
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(listener->port());
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(client, kRequest.data(), kRequest.size(), 0) != static_cast<ssize_t>(kRequest.size())) {
      ::close(client);
      state.SkipWithError("no connection");
      break;
    }
    auto code = morva::auth::listen(std::move(*listener), reader, *wake);
    benchmark::DoNotOptimize(code);
    size_t got = 0;
    for (ssize_t n; (n = ::recv(client, answer, sizeof answer, 0)) > 0;) got += static_cast<size_t>(n);
    benchmark::DoNotOptimize(got);
    ::close(client);
  }
}
BENCHMARK(BM_ListenerAnswersOneCallback)->Iterations(1000);

void BM_SafeNextOnATypicalLink(benchmark::State& state) {
  for (auto _ : state) {
    auto safe = morva::deeplink::safe_next("/focus?tab=today&_rsc=1x2y3z&move=12&to=in+progress#notes");
    benchmark::DoNotOptimize(safe);
  }
}
BENCHMARK(BM_SafeNextOnATypicalLink);

}  // namespace
