// The popover page as the program shows it: the built pages from the
// compiled-in asset table, under the program's content security policy and
// access control, in the window shell's own WebKitGTK view at the popover's
// width, with this test answering the page's commands. A script run in the
// page measures what the card shows, since text cut in this engine may well
// fit in another browser with other fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "context.h"
#include "platform/linux/gtk_shell.h"

namespace morva::platform::desktop {
namespace {

using nlohmann::json;

std::string utc_text(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Today at 22:58 in the local time zone: the widest time of day, with two
// hour digits and, in a twelve-hour locale, a day half.
std::string late_evening() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 22;
  local.tm_min = 58;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return utc_text(std::mktime(&local));
}

const std::string kLongTitle = "Migrate the billing export to the new reporting warehouse before the quarter closes";
const std::string kProject = "Northwind Consulting Group — Platform Modernisation";
const std::string kActivity = "Support and incident follow-up for enterprise accounts";

struct Card {
  std::string name;
  json paused;        // the view's paused item
  std::string title;  // the title the card shows for it
  std::string chip;   // the text of its chip: its ticket's status in today's plan, or its tag
  bool chip_cut;      // that is long enough to be cut
};

std::vector<Card> cards() {
  const std::string at = late_evening();
  const json project = {{"id", "p1"}, {"name", kProject}};
  const auto ticket = [&](const std::string& title) {
    return json{{"ticket", {{"id", "t1"}, {"name", title}, {"key", "DOS-142"}, {"url", "https://morva.test/t/1"}}},
                {"project", project},
                {"pausedAt", at}};
  };
  const json activity = {{"activity", {{"id", "a1"}, {"name", kActivity}}}, {"project", project}, {"pausedAt", at}};
  return {
      {"an ordinary status", ticket("Fix login"), "Fix login", "In progress", false},
      {"a fourteen-letter status", ticket(kLongTitle), kLongTitle, "In development", false},
      {"another ordinary status", ticket(kLongTitle), kLongTitle, "Needs approval", false},
      {"a long status", ticket(kLongTitle), kLongTitle, "Waiting for customer feedback and sign-off", true},
      {"an activity with a long name", activity, kActivity + " · " + kProject, kActivity, true},
  };
}

json snapshot_of(const Card& card, const json& look) {
  const std::time_t now = std::time(nullptr);
  const json zero = {{"ms", 0}, {"rate", 0}};
  json plan = json::array();
  if (card.paused.contains("ticket")) {
    plan.push_back({{"kind", "quest"}, {"id", "t1"}, {"title", card.title}, {"key", "DOS-142"},
                    {"url", "https://morva.test/t/1"},
                    {"status", {{"name", card.chip}, {"color", "#3366cc"}, {"role", "active"}}},
                    {"project", {{"name", kProject}}}, {"totalMs", 90 * 60'000}});
  }
  const json view = {
      {"asOf", utc_text(now)},
      {"running", nullptr},
      {"paused", card.paused},
      {"projects", json::array({{{"id", "p1"}, {"name", kProject}, {"paused", false}}})},
      {"day", utc_text(now).substr(0, 10)},
      {"plan", plan},
      {"today", zero},
      {"week", zero},
      {"links", {{"timesheet", "https://morva.test/timesheet"}, {"app", "https://morva.test/app"}}},
      {"member", {{"name", "Ana"}, {"workspace", "Acme"}}},
  };
  return {{"phase", "ready"},
          {"view", view},
          {"receivedAt", static_cast<int64_t>(now) * 1000},
          {"problem", nullptr},
          {"server", "https://morva.test"},
          {"autostart", false},
          {"notifications", true},
          {"pinned", false},
          {"mini", false},
          {"look", look},
          {"version", "0.4.0"},
          {"platform", "macos"},
          {"update", nullptr},
          {"shortcut", {{"accelerator", "Alt+Space"}, {"problem", nullptr}}}};
}

// Waits in the page until it shows the card of `title` and `chip` at the
// given size with its fonts, then reports what the card's second line shows: each part's
// text and whether it is cut (wider than its box), and the card's buttons
// that do not lie inside it.
const char* const kMeasure = R"((async (key, title, chip, width, height) => {
  const until = async (ok) => {
    for (let i = 0; i < 400 && !ok(); i++) await new Promise((r) => setTimeout(r, 25));
    return ok();
  };
  const ready = await until(() => innerWidth === width && innerHeight === height
    && document.querySelector('.current.paused .current-title')?.textContent === title
    && document.querySelector('.current.paused :is(.status, .tag) > span')?.textContent === chip);
  await document.fonts.ready;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const card = document.querySelector('.current');
  const box = card?.getBoundingClientRect();
  const part = (selector) => {
    const e = card?.querySelector(selector);
    return e ? { text: e.textContent, cut: e.scrollWidth > e.clientWidth } : null;
  };
  const slack = 0.5;
  const outside = [...(card?.querySelectorAll('button') ?? [])].filter((b) => {
    const r = b.getBoundingClientRect();
    return r.left < box.left - slack || r.right > box.right + slack || r.top < box.top - slack
      || r.bottom > box.bottom + slack;
  }).map((b) => b.getAttribute('aria-label'));
  const fonts = [...new Set([...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family))];
  window.__MORVA__.invoke('report', { key, ready, outside, fonts,
    chip: part(':is(.status, .tag) > span'), sub: part('.current-sub'), resume: part('.resume') });
}))";

std::string measure(const std::string& key, const Card& card, int width, int height) {
  return std::string(kMeasure) + "(" + json(key).dump() + ", " + json(card.title).dump() + ", " +
         json(card.chip).dump() + ", " + std::to_string(width) + ", " + std::to_string(height) + ");";
}

// Builds the popover window as the program does, showing the page at `height`.
Status build_popover(platform::Shell& shell, int height) {
  const context::WindowRecord& record = context::popover_record();
  platform::WindowSpec spec;
  spec.label = record.label;
  spec.title = record.title;
  spec.app_page = true;
  spec.url = record.url;
  spec.inner_size = platform::LogicalSize{340, static_cast<double>(height)};
  spec.decorations = record.flag("decorations");
  spec.transparent = record.flag("transparent");
  spec.visible = true;
  if (Status s = shell.build_window(std::move(spec)); !s) return s;
  return shell.round_corners(record.label, 12);
}

TEST(PopoverInWebKit, PausedCardShowsItsStatusAndPauseTimeWhole) {
  auto built = context::build();
  ASSERT_TRUE(built) << built.error();
  const context::AppContext& app = *built;
  ShellOptions options;
  options.policy = app.csp;
  options.extension_dir = MORVA_WEB_EXTENSION_DIR;
  auto made = make_gtk_shell(app, options);
  ASSERT_TRUE(made) << made.error();
  platform::Shell& shell = **made;

  // Each look wears its own font; the popover's default and least heights.
  const std::vector<std::pair<json, std::string>> looks = {{nullptr, "General Sans"},
                                                           {{{"name", "sleek"}, {"mode", "dark"}}, "Inter Variable"}};
  const std::vector<int> heights = {560, 400};
  const std::vector<Card> table = cards();

  std::mutex m;
  std::condition_variable_any cv;
  bool started = false;
  std::map<std::string, json> reports;
  shell.on_command([&](platform::CommandCall call, platform::CommandReply reply) {
    if (call.command == "snapshot") {
      {
        std::lock_guard g(m);
        started = true;
      }
      cv.notify_all();
      reply(snapshot_of(table.front(), looks.front().first).dump());
      return;
    }
    if (call.command == "report") {
      const json args = json::parse(call.args_json.value_or("{}"));
      {
        std::lock_guard g(m);
        reports[args.value("key", "")] = args;
      }
      cv.notify_all();
    }
    reply(std::string("null"));
  });

  const auto key_of = [](int height, size_t look, size_t card) {
    return std::to_string(height) + "/" + std::to_string(look) + "/" + std::to_string(card);
  };
  std::jthread driver([&](std::stop_token stop) {
    std::unique_lock lock(m);
    bool all = cv.wait_for(lock, stop, std::chrono::seconds(60), [&] { return started; });
    for (int height : heights) {
      if (!all) break;
      lock.unlock();
      (void)shell.set_size("popover", platform::LogicalSize{340, static_cast<double>(height)});
      lock.lock();
      for (size_t look = 0; all && look < looks.size(); ++look) {
        for (size_t card = 0; all && card < table.size(); ++card) {
          const std::string key = key_of(height, look, card);
          // The page listens for news only once it has shown the first
          // snapshot: what it missed is sent again.
          bool seen = false;
          for (int attempt = 0; !seen && attempt < 30 && !stop.stop_requested(); ++attempt) {
            lock.unlock();
            (void)shell.emit("timer://state", snapshot_of(table[card], looks[look].first).dump());
            (void)shell.eval("popover", measure(key, table[card], 340, height));
            lock.lock();
            seen = cv.wait_for(lock, stop, std::chrono::seconds(2), [&] { return reports.count(key) > 0; });
          }
          all = seen;
        }
      }
    }
    lock.unlock();
    shell.exit(all ? 0 : 3);
  });

  const int status = shell.run_loop([&] { return build_popover(shell, heights.front()); }, [](platform::RunEvent) {});
  driver.request_stop();
  driver.join();
  ASSERT_EQ(status, 0) << "the page did not report every card in time";

  std::lock_guard g(m);
  for (int height : heights) {
    for (size_t look = 0; look < looks.size(); ++look) {
      for (size_t c = 0; c < table.size(); ++c) {
        const Card& card = table[c];
        const json& seen = reports[key_of(height, look, c)];
        SCOPED_TRACE(card.name + ", " + (look ? "sleek look" : "default look") + ", " + std::to_string(height) +
                     " high: " + seen.dump());
        EXPECT_EQ(seen["ready"], true);
        // Measured in the look's own font, not a fallback.
        EXPECT_NE(std::find(seen["fonts"].begin(), seen["fonts"].end(), looks[look].second), seen["fonts"].end());
        ASSERT_TRUE(seen["chip"].is_object() && seen["sub"].is_object() && seen["resume"].is_object());
        EXPECT_EQ(seen["chip"]["cut"], card.chip_cut);
        EXPECT_EQ(seen["sub"]["cut"], false);
        EXPECT_TRUE(seen["sub"]["text"].get<std::string>().starts_with("Paused ")) << seen["sub"]["text"];
        EXPECT_NE(seen["sub"]["text"].get<std::string>().find("58"), std::string::npos);
        EXPECT_EQ(seen["resume"]["cut"], false);
        EXPECT_EQ(seen["outside"], json::array());
      }
    }
  }
}

// Opens shortcut capture from the More menu once no capture is on, and
// reports the menu item's label, the toast on screen and whether capture
// began.
const char* const kStartCapture = R"((async () => {
  const until = async (ok) => {
    for (let i = 0; i < 400 && !ok(); i++) await new Promise((r) => setTimeout(r, 25));
    return ok();
  };
  await until(() => !document.querySelector('.banner.capture') && document.querySelector('.more'));
  const toast = document.querySelector('.toast')?.textContent ?? null;
  document.querySelector('.more').click();
  const item = [...document.querySelectorAll('.menu [role=menuitem]')]
    .find((b) => b.textContent.startsWith('Quick bar shortcut'));
  const label = item?.getAttribute('aria-label') ?? null;
  item?.click();
  const capturing = await until(() => document.querySelector('.banner.capture') !== null);
  window.__MORVA__.invoke('report', { label, toast, capturing });
})();)";

// Keys pressed on the X server, as a user presses them: the engine reads
// Ctrl and Alt into the press's flags and Super into none of them.
TEST(PopoverInWebKit, TakesCtrlAsTheCommandKeyAndSuperAsAKeyOfItsOwn) {
  auto built = context::build();
  ASSERT_TRUE(built) << built.error();
  ShellOptions options;
  options.policy = built->csp;
  options.extension_dir = MORVA_WEB_EXTENSION_DIR;
  auto made = make_gtk_shell(*built, options);
  ASSERT_TRUE(made) << made.error();
  platform::Shell& shell = **made;

  std::mutex m;
  std::condition_variable_any cv;
  bool started = false;
  std::vector<json> calls;  // every command but the page's reading ones
  std::vector<json> reports;
  shell.on_command([&](platform::CommandCall call, platform::CommandReply reply) {
    const json args = json::parse(call.args_json.value_or("{}"));
    std::string answer = "null";
    {
      std::lock_guard g(m);
      if (call.command == "snapshot") {
        started = true;
        answer = snapshot_of(cards().front(), nullptr).dump();
      } else if (call.command == "search") {
        answer = R"({"read":"words","exact":null,"tickets":[]})";
      } else if (call.command == "report") {
        reports.push_back(args);
      } else {
        calls.push_back({{"command", call.command}, {"args", args}});
        if (call.command == "set_shortcut") answer = args["accelerator"].dump();
      }
    }
    cv.notify_all();
    reply(answer);
  });

  const auto count = [&](const std::string& command) {
    return std::count_if(calls.begin(), calls.end(), [&](const json& c) { return c["command"] == command; });
  };
  std::vector<std::string> failed;
  std::jthread driver([&](std::stop_token stop) {
    std::unique_lock lock(m);
    const auto until = [&](auto ok) { return cv.wait_for(lock, stop, std::chrono::seconds(20), ok); };
    // Runs xdotool with `args` on the test's display, unlocked.
    const auto xdotool = [&](const std::string& args) {
      lock.unlock();
      const bool ok = std::system(("xdotool " + args).c_str()) == 0;
      lock.lock();
      return ok;
    };
    // A step that the next ones need stops the run when it fails; a check
    // is noted and the run goes on, so that every check is reported.
    const auto step = [&](bool ok, const std::string& what) {
      if (!ok) failed.push_back(what);
      return ok;
    };
    const auto check = [&](bool ok, const std::string& what) { return step(ok, what) || true; };
    (void)(step(until([&] { return started; }), "the page never asked for its snapshot") &&
           step(xdotool("search --sync --onlyvisible --name '^Morva Timer$' windowfocus --sync"),
                "the popover window could not take the focus") &&
           // The first press of a key that xdotool maps may get lost.
           step(xdotool("key --delay 60 super shift ctrl alt"), "xdotool could not press keys") &&
           // Ctrl with Enter saves the find text as a note.
           step(xdotool("type --delay 60 kiln") && xdotool("key ctrl+Return"), "typing failed") &&
           check(until([&] { return count("save_note") == 1; }), "Ctrl+Return on kiln saved no note") &&
           // Super with Enter does nothing, in an empty box and on a text
           // whose row a plain Enter would start; Alt with Enter is a plain
           // Enter and starts it.
           step(xdotool("key --delay 60 super+Return") && xdotool("type --delay 60 Fix") &&
                    xdotool("key --delay 60 super+Return alt+Return ctrl+Return"),
                "typing failed") &&
           check(until([&] { return count("save_note") == 2; }), "Ctrl+Return on Fix saved no note") &&
           // Capture: Super+K, then Ctrl+Shift+K.
           step(shell.eval("popover", kStartCapture).ok(), "eval failed") &&
           step(until([&] { return reports.size() == 1; }), "capture did not start") &&
           step(xdotool("key super+k"), "xdotool failed") &&
           check(until([&] { return count("set_shortcut") == 1; }), "Super+K was not captured") &&
           step(shell.eval("popover", kStartCapture).ok(), "eval failed") &&
           step(until([&] { return reports.size() == 2; }), "capture did not start again") &&
           step(xdotool("key ctrl+shift+k"), "xdotool failed") &&
           check(until([&] { return count("set_shortcut") == 2; }), "Ctrl+Shift+K was not captured") &&
           // AltGr is a modifier of its own, not Alt.
           step(shell.eval("popover", kStartCapture).ok(), "eval failed") &&
           step(until([&] { return reports.size() == 3; }), "capture did not start a third time") &&
           step(xdotool("key ISO_Level3_Shift+k"), "xdotool failed") &&
           check(until([&] { return count("set_shortcut") == 3; }), "AltGr+K was not captured"));
    lock.unlock();
    shell.exit(0);
  });

  const int status = shell.run_loop([&] { return build_popover(shell, 560); }, [](platform::RunEvent) {});
  driver.request_stop();
  driver.join();
  ASSERT_EQ(status, 0);

  std::lock_guard g(m);
  EXPECT_EQ(failed, std::vector<std::string>{});
  EXPECT_EQ(json(calls), json::parse(R"([
    {"command": "save_note", "args": {"body": "kiln"}},
    {"command": "start", "args": {"target": {"resume": true}}},
    {"command": "save_note", "args": {"body": "Fix"}},
    {"command": "set_shortcut", "args": {"accelerator": "Super+K"}},
    {"command": "set_shortcut", "args": {"accelerator": "CmdOrCtrl+Shift+K"}},
    {"command": "set_shortcut", "args": {"accelerator": "AltGr+K"}}
  ])"));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0]["label"], "Quick bar shortcut… Alt+Space");
  EXPECT_EQ(reports[1]["toast"], "Quick bar shortcut: Super+K");
  for (const json& r : reports) EXPECT_EQ(r["capturing"], true);
}

}  // namespace
}  // namespace morva::platform::desktop
