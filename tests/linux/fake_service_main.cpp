// The fake Morva service as a program of its own, for the demo and the
// end-to-end test: it serves on 127.0.0.1 with a running timer, signs in one
// client, optionally keeps that session in the desktop keychain as the
// program would (--store-session), listens on a given port (--port N) or one
// of the system's, prints one JSON line ({"url": ...}) and then takes
// commands on standard input, one a line:
//   timer <JSON>      the timer view that the service answers from now on
//   running <ms>      a running timer whose clock shows <ms> now
//   away              the next "/api/health" answers too late to count
//   late <ms>         the next "/api/health" answers after <ms> milliseconds
//   seen <path>       answers with the number of requests to that path so far
//   tally             answers with the number of requests to each path so
//                     far, as one JSON object {path: number}
//   last <path>...    answers with the one of those paths that was requested
//                     last, or with an empty line when none was
//   agent <path>      answers with the user agent of the last request to that path
//   release <JSON>    the release the update endpoint offers from now on
//   serve <path> <file>  serves the file's bytes to GET <path>
//   stall <path>      the next request to that path gets no answer while its
//                     client waits (a minute at most)
//   requests <method> <path>
//                     answers with the requests of that method to that path
//                     so far, as one JSON array of {"query", "body"} (the
//                     body parsed when it is JSON, else as text)
//   search <JSON>     the answer of the search from now on
//   quick <height>    the quick page asks the quick bar for this height
//                     ("none": a call without one) and then requests
//                     "/quick/done?n=N", N counting these commands from 1
// A DELETE of the timer stops it, as the service does: the running timer
// is gone from the answer and from every later reading, and the answer
// tells the time kept (as of the last reading set here).
// It ends when its standard input ends.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <iomanip>
#include <iterator>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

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

// Milliseconds from an RFC 3339 time in UTC ("...Z", whole seconds) to now.
int64_t elapsed_ms(const std::string& as_of, std::chrono::system_clock::time_point now) {
  std::tm tm{};
  std::istringstream in(as_of);
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
  if (in.fail()) return 0;
  const auto then = std::chrono::system_clock::from_time_t(timegm(&tm));
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count();
}

// A clock {"ms", "rate"} read `since` milliseconds after its reading.
int64_t at(const json& clock, int64_t since) {
  return clock.value("ms", int64_t{0}) + static_cast<int64_t>(clock.value("rate", 0.0) * static_cast<double>(since));
}

// A timer running on "Design · Website" for `ms` milliseconds as of now.
json running(int64_t ms) {
  const auto now = std::chrono::system_clock::now();
  return {{"asOf", rfc3339(now)},
          {"today", {{"ms", ms}, {"rate", 1}}},
          {"week", {{"ms", ms}, {"rate", 1}}},
          {"dayEnds", rfc3339(now + std::chrono::hours(12))},
          {"running",
           {{"entryId", "e1"},
            {"project", {{"id", "p1"}, {"name", "Website"}}},
            {"activity", {{"id", "a1"}, {"name", "Design"}}},
            {"clock", {{"ms", ms}, {"rate", 1}}}}}};
}

// A search answer in words: one ticket of another project.
json found() {
  return {{"read", "words"},
          {"exact", nullptr},
          {"tickets",
           {{{"id", "t9"},
             {"name", "Kiln firmware"},
             {"key", "KLN-7"},
             {"project", {{"id", "p9"}, {"name", "Pottery"}}},
             {"status", {{"name", "Doing"}, {"color", "#3366cc"}}}}}}};
}

json logged(const std::vector<morva::testing::LoggedRequest>& requests, const std::string& method) {
  json out = json::array();
  for (const auto& r : requests) {
    if (r.method != method) continue;
    json body = json::parse(r.body, nullptr, false);
    out.push_back({{"query", r.query}, {"body", body.is_discarded() ? json(r.body) : body}});
  }
  return out;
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
  // Outlive the service, whose threads read them until it stops.
  std::mutex search_mutex;
  json search_answer = found();
  std::mutex quick_mutex;
  json quick_ask = {{"n", 0}};
  morva::testing::FakeService service(port);
  service.set_expires_in(24 * 3600);
  service.set_timer(running(5'025'000));
  using morva::testing::Answer;
  using morva::testing::LoggedRequest;
  using morva::testing::json_answer;
  service.route("DELETE", "/api/v1/timer", [&service](const LoggedRequest& r) -> Answer {
    if (!service.bearer_valid(r)) return json_answer(401, {{"error", "invalid_token"}});
    json view = service.timer_view();
    const auto now = std::chrono::system_clock::now();
    const int64_t since = view.contains("asOf") ? elapsed_ms(view["asOf"].get<std::string>(), now) : 0;
    const int64_t saved = view.contains("running") ? at(view["running"]["clock"], since) : 0;
    view.erase("running");
    // The day's and the week's clocks stand still from now on.
    for (const char* sum : {"today", "week"}) {
      if (view.contains(sum)) view[sum] = {{"ms", at(view[sum], since)}, {"rate", 0}};
    }
    view["asOf"] = rfc3339(now);
    service.set_timer(view);
    view["ok"] = true;
    view["savedMs"] = saved;
    return json_answer(200, view);
  });
  service.route("GET", "/api/v1/timer/search", [&](const LoggedRequest& r) -> Answer {
    if (!service.bearer_valid(r)) return json_answer(401, {{"error", "invalid_token"}});
    std::lock_guard g(search_mutex);
    return json_answer(200, search_answer);
  });
  // Codes and tokens that occur nowhere by chance, so that a test can look
  // for them in what the program writes.
  {
    std::random_device random;
    char tag[20];
    std::snprintf(tag, sizeof tag, "-%08x%08x", random(), random());
    service.set_secret_suffix(tag);
  }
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
  // value in an iframe, opens each "open" value with window.open and clicks
  // a target=_blank link to each "blank" value once it has loaded, and opens
  // each "sized" value with window features of place and size; "/landed"
  // is a page of the service that calls a command and reports what came of
  // it as a request to "/report/" followed by "top" or "frame" and
  // "allowed", "refused" or "absent" (no bridge at all); "/landed-too" is
  // the same page at an address of its own, for a window whose requests are
  // counted apart.
  service.route("GET", "/hostile", [](const morva::testing::LoggedRequest& r) {
    json frames = json::array(), opens = json::array(), blanks = json::array(), sized = json::array();
    for (const auto& [name, value] : r.query_pairs()) {
      if (name == "frame") frames.push_back(value);
      if (name == "open") opens.push_back(value);
      if (name == "blank") blanks.push_back(value);
      if (name == "sized") sized.push_back(value);
    }
    morva::testing::Answer a = morva::testing::text_answer(
        200, "<!doctype html><title>Hostile</title><script>addEventListener('load', () => {"
             "for (const u of " + frames.dump() + ") { const f = document.createElement('iframe'); f.src = u;"
             " document.body.append(f); }"
             "for (const u of " + opens.dump() + ") window.open(u);"
             "for (const u of " + sized.dump() + ") window.open(u, '', 'left=50,top=60,width=400,height=300');"
             "for (const u of " + blanks.dump() + ") { const l = document.createElement('a'); l.href = u;"
             " l.target = '_blank'; l.textContent = u; document.body.append(l); l.click(); } });"
             "</script><p>hostile</p>");
    a.content_type = "text/html";
    return a;
  });
  const auto landed = [](const morva::testing::LoggedRequest&) {
    morva::testing::Answer a = morva::testing::text_answer(
        200, "<!doctype html><title>Landed</title><p>landed</p><script>"
             "const where = window.top === window ? 'top' : 'frame';"
             "const tell = (what) => fetch('/report/' + where + '-' + what);"
             "if (!window.__MORVA__) tell('absent');"
             "else window.__MORVA__.invoke('timer_changed').then(() => tell('allowed'), () => tell('refused'));"
             "</script>");
    a.content_type = "text/html";
    return a;
  };
  service.route("GET", "/landed", landed);
  service.route("GET", "/landed-too", landed);
  // A form the way the service's pages post one: "/form" sends it to
  // "/posted" at a press of Enter, and "/posted" answers the POST with a
  // page of its own. Each page, once it runs, requests "/form/shown" or
  // "/posted/shown".
  service.route("GET", "/form", [](const LoggedRequest&) {
    Answer a = morva::testing::text_answer(
        200, "<!doctype html><title>Morva · Form</title><body style=\"font:16px sans-serif;margin:2em\">"
             "<h1>Morva · Form</h1><form method=\"post\" action=\"/posted\"><input type=\"hidden\" name=\"note\""
             " value=\"hello\"></form><script>addEventListener('keydown', (e) => {"
             " if (e.key === 'Enter') document.forms[0].requestSubmit(); }); fetch('/form/shown');</script>");
    a.content_type = "text/html; charset=utf-8";
    return a;
  });
  service.route("POST", "/posted", [](const LoggedRequest& r) {
    Answer a = morva::testing::text_answer(
        200, "<!doctype html><title>Morva · Posted</title><body style=\"font:16px sans-serif;margin:2em\">"
             "<h1>Morva · Posted</h1><p>" + std::to_string(r.body.size()) +
                 " bytes</p><script>fetch('/posted/shown');</script>");
    a.content_type = "text/html; charset=utf-8";
    return a;
  });
  // The quick page as the quick bar shows it: a clear page with a
  // sand-coloured rounded card over all of it, whose corners the window
  // shows (clear with a compositor), and a script that asks the bar for the height the test last
  // set ("quick <height>", or "quick none" for a call without one) and
  // reports each call it made as a request to "/quick/done?n=N". It learns
  // of a new height from "/quick/ask?after=N", which the service answers
  // once there is an ask after the N-th (or after minutes without one), so
  // that the page costs nothing while nothing happens: the desktop tests and
  // tools/measure-desktop run it in every start that builds the quick bar.
  service.route("GET", "/quick", [](const LoggedRequest&) {
    Answer a = morva::testing::text_answer(
        200, "<!doctype html><html style=\"background:transparent;height:100%\"><head><meta charset=\"utf-8\">"
             "<title>Morva · Quick bar</title></head><body style=\"font:16px sans-serif;margin:0;height:100%\">"
             "<div style=\"background:#e8d8b0;border-radius:14px;height:100%;padding:0 24px;overflow:hidden\">"
             "<h1 style=\"font-size:20px;margin:22px 0\">Morva · Quick bar</h1></div><script>"
             "let done = 0;"
             "const ask = async () => {"
             "  try {"
             "    const a = await (await fetch('/quick/ask?after=' + done)).json();"
             "    if (a.n > done) {"
             "      done = a.n;"
             "      await window.__MORVA__.invoke('show_quick_bar', 'height' in a ? { height: a.height } : {});"
             "      await fetch('/quick/done?n=' + a.n);"
             "    }"
             "    ask();"
             "  } catch (e) {"
             "    setTimeout(ask, 1000);"
             "  }"
             "};"
             "ask();"
             "</script></body></html>");
    a.content_type = "text/html; charset=utf-8";
    return a;
  });
  service.route("GET", "/quick/ask", [&](const LoggedRequest& r) {
    int after = 0;
    try {
      after = std::stoi(morva::url::form_get(r.query_pairs(), "after").value_or("0"));
    } catch (const std::exception&) {
    }
    service.hold(
        r,
        [&] {
          std::lock_guard g(quick_mutex);
          return quick_ask["n"].get<int>() > after;
        },
        std::chrono::minutes(10));
    std::lock_guard g(quick_mutex);
    return json_answer(200, quick_ask);
  });
  for (const char* shown : {"/form/shown", "/posted/shown"}) {
    service.route("GET", shown, [](const LoggedRequest&) { return json_answer(200, {{"ok", true}}); });
  }
  service.route("GET", "/quick/done", [](const LoggedRequest&) { return json_answer(200, {{"ok", true}}); });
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
      } else if (verb == "quick") {
        {
          std::lock_guard g(quick_mutex);
          const int n = quick_ask["n"].get<int>() + 1;
          quick_ask = {{"n", n}};
          if (rest != "none") quick_ask["height"] = std::stod(rest);
        }
        service.wake();
      } else if (verb == "search") {
        json answer = json::parse(rest);
        std::lock_guard g(search_mutex);
        search_answer = std::move(answer);
      } else if (verb == "requests") {
        const auto blank = rest.find(' ');
        const std::string method = rest.substr(0, blank);
        const std::string path = blank == std::string::npos ? "" : rest.substr(blank + 1);
        std::cout << logged(service.requests_to(path), method).dump() << std::endl;
        continue;
      } else if (verb == "away") {
        // The next reachability check gets no answer in time.
        morva::testing::Answer late = morva::testing::json_answer(200, {{"ok", true}});
        late.delay = std::chrono::seconds(8);
        service.script("/api/health", late);
      } else if (verb == "late") {
        morva::testing::Answer late = morva::testing::json_answer(200, {{"ok", true}});
        late.delay = std::chrono::milliseconds(std::stoll(rest));
        service.script("/api/health", late);
      } else if (verb == "stall") {
        service.stall(rest);
      } else if (verb == "broken") {
        // The next request to the path gets an answer that no client can
        // read (a four-digit status): the page fails to load although the
        // service answered the check. A body cut short after the headers
        // was no sure failure: the engine sometimes showed it as an empty
        // page.
        morva::testing::Answer broken = morva::testing::text_answer(1000, "<p>never</p>");
        broken.content_type = "text/html";
        service.script(rest, broken);
      } else if (verb == "seen") {
        std::cout << service.requests_to(rest).size() << std::endl;
        continue;
      } else if (verb == "tally") {
        json counts = json::object();
        for (const auto& r : service.requests()) counts[r.path] = counts.value(r.path, 0) + 1;
        std::cout << counts.dump() << std::endl;
        continue;
      } else if (verb == "last") {
        std::istringstream paths(rest);
        const std::vector<std::string> wanted{std::istream_iterator<std::string>(paths), {}};
        std::string latest;
        for (const auto& r : service.requests()) {
          if (std::find(wanted.begin(), wanted.end(), r.path) != wanted.end()) latest = r.path;
        }
        std::cout << latest << std::endl;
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
