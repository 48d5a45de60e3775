// The fake Morva service as a program of its own, for the demo and the
// end-to-end test: it serves on 127.0.0.1 with a running timer, signs in one
// client, optionally keeps that session in the desktop keychain as the
// program would, prints one JSON line ({"url": ...}) and then takes
// commands on standard input, one a line:
//   timer <JSON>      the timer view that the service answers from now on
//   running <ms>      a running timer whose clock shows <ms> now
//   away              the next "/api/health" answers too late to count
//   seen <path>       how many requests reached the path
//   seen <path>       answers with the number of requests to that path so far
// It ends when its standard input ends.
#include <chrono>
#include <cstdio>
#include <ctime>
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
  const bool store_session = argc > 1 && std::string(argv[1]) == "--store-session";
  morva::testing::FakeService service;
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
  // Pages for the windows' navigation test: "/hostile" embeds each "frame"
  // value in an iframe and opens each "open" value with window.open once it
  // has loaded; "/landed" is a page of the service that calls a command and
  // reports what came of it as a request to "/report/" followed by "top" or
  // "frame" and "allowed", "refused" or "absent" (no bridge at all).
  service.route("GET", "/hostile", [](const morva::testing::LoggedRequest& r) {
    json frames = json::array(), opens = json::array();
    for (const auto& [name, value] : r.query_pairs()) {
      if (name == "frame") frames.push_back(value);
      if (name == "open") opens.push_back(value);
    }
    morva::testing::Answer a = morva::testing::text_answer(
        200, "<!doctype html><title>Hostile</title><script>addEventListener('load', () => {"
             "for (const u of " + frames.dump() + ") { const f = document.createElement('iframe'); f.src = u;"
             " document.body.append(f); }"
             "for (const u of " + opens.dump() + ") window.open(u); });</script><p>hostile</p>");
    a.content_type = "text/html";
    return a;
  });
  service.route("GET", "/landed", [](const morva::testing::LoggedRequest&) {
    morva::testing::Answer a = morva::testing::text_answer(
        200, "<!doctype html><title>Landed</title><p>landed</p><script>"
             "const where = window.top === window ? 'top' : 'frame';"
             "const tell = (what) => fetch('/report/' + where + '-' + what);"
             "if (!window.__MORVA__) tell('absent');"
             "else window.__MORVA__.invoke('timer_changed').then(() => tell('allowed'), () => tell('refused'));"
             "</script>");
    a.content_type = "text/html";
    return a;
  });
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
      } else if (verb == "away") {
        // The next reachability check gets no answer in time.
        morva::testing::Answer late = morva::testing::json_answer(200, {{"ok", true}});
        late.delay = std::chrono::seconds(8);
        service.script("/api/health", late);
      } else if (verb == "seen") {
        std::cout << service.requests_to(rest).size() << std::endl;
        continue;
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
