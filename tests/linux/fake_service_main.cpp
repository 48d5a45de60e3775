// The fake Morva service as a program of its own, for the demo and the
// end-to-end test: it serves on 127.0.0.1 with a running timer, signs in one
// client, optionally keeps that session in the desktop keychain as the
// program would (--store-session), listens on a given port (--port N) or one
// of the system's, prints one JSON line ({"url": ...}) and then takes
// commands on standard input, one a line:
//   timer <JSON>      the timer view that the service answers from now on
//   running <ms>      a running timer whose clock shows <ms> now
//   seen <path>       answers with the number of requests to that path so far
//   agent <path>      answers with the user agent of the last request to that path
//   release <JSON>    the release the update endpoint offers from now on
//   serve <path> <file>  serves the file's bytes to GET <path>
// It ends when its standard input ends.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/service.h"
#include "platform/linux/keychain_secret.h"
#include "store.h"

namespace {

using nlohmann::json;

std::string rfc3339(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A timer running on "Design · Website" for `ms` milliseconds as of now.
json running(int64_t ms) {
  const auto now = std::chrono::system_clock::now();
  return {{"asOf", rfc3339(now)},
          {"today", {{"ms", ms}, {"rate", 1}}},
          {"dayEnds", rfc3339(now + std::chrono::hours(12))},
          {"running",
           {{"entryId", "e1"},
            {"project", {{"id", "p1"}, {"name", "Website"}}},
            {"activity", {{"id", "a1"}, {"name", "Design"}}},
            {"clock", {{"ms", ms}, {"rate", 1}}}}}};
}

}  // namespace

int main(int argc, char** argv) {
  bool store_session = false;
  uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--store-session") {
      store_session = true;
    } else if (arg == "--port" && i + 1 < argc) {
      port = static_cast<uint16_t>(std::stoul(argv[++i]));
    } else {
      std::fprintf(stderr, "morva-fake-service: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  morva::testing::FakeService service(port);
  service.set_expires_in(24 * 3600);
  service.set_timer(running(5'025'000));
  if (store_session) {
    const auto issued = service.sign_in();
    const int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const morva::store::Session session{service.base_url(), issued.client_id, issued.access_token, issued.refresh_token,
                                        now_ms + 24 * 3600 * 1000LL};
    morva::platform::desktop::SecretKeychain keychain;
    if (auto s = morva::store::save(keychain, session); !s) {
      std::fprintf(stderr, "morva-fake-service couldn't keep the session: %s\n", s.error().c_str());
      return 1;
    }
  }
  std::cout << json{{"url", service.base_url()}}.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    try {
      if (verb == "timer") {
        service.set_timer(json::parse(rest));
      } else if (verb == "running") {
        service.set_timer(running(std::stoll(rest)));
      } else if (verb == "seen") {
        std::cout << service.requests_to(rest).size() << std::endl;
        continue;
      } else if (verb == "agent") {
        const auto seen = service.requests_to(rest);
        std::cout << (seen.empty() ? "" : seen.back().header("user-agent").value_or("")) << std::endl;
        continue;
      } else if (verb == "release") {
        service.set_release(json::parse(rest));
      } else if (verb == "serve") {
        const auto gap = rest.find(' ');
        std::ifstream file(rest.substr(gap + 1), std::ios::binary);
        if (gap == std::string::npos || !file) {
          std::fprintf(stderr, "morva-fake-service: can't serve %s\n", rest.c_str());
          continue;
        }
        service.serve_file(rest.substr(0, gap), std::string(std::istreambuf_iterator<char>(file), {}));
      } else {
        std::fprintf(stderr, "morva-fake-service: unknown command %s\n", verb.c_str());
        continue;
      }
      std::cout << "ok" << std::endl;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "morva-fake-service: %s\n", e.what());
    }
  }
  return 0;
}
