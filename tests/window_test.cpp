/*
 * Drives the window layer of the app against fakes of the shell, the opener and the clock, and
 * checks which page loads where, when windows show, and what is printed on failure. A test builds
 * a fixture, sets state on the app or the fake shell, calls a window function or a handler taken
 * from a built window's spec, then compares the shell's recorded calls and the opener's URLs with
 * what it expects. Opening a window leaves work pending, so tests call settle before looking at
 * the outcome. The gate, the opener and the quick bar share flags on the timer, such as
 * main_offline, quick_page_gone and pending_desktop_code, and several tests set these directly to
 * reach a state. Tests that need a real answer to the health check use ServiceApp; with the plain
 * AppFixture that check fails and the main window ends on the offline page.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/bodies.h"
#include "app/window.h"
#include "fakes/app_fixture.h"
#include "fakes/fixtures.h"
#include "fakes/platform_fakes.h"
#include "fakes/service_app.h"
#include "settings.h"

namespace morva::testing {
namespace {

using platform::Area;
using platform::Monitor;


// Parses an address the test relies on. A failed parse is recorded as a test failure with the
// text, and an empty Url is returned, so the test runs on to its other checks instead of reading a
// result that holds no value.
url::Url parsed(const std::string& text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u.ok()) << text;
  return u ? *u : url::Url{};
}

// Both rectangles are the same, so no test built on this helper can tell a monitor's full area
// from its work area. A test about space taken by a panel or dock has to fill in a Monitor itself.
Monitor monitor(int32_t x, int32_t y, uint32_t w, uint32_t h) { return Monitor{{x, y, w, h}, {x, y, w, h}, 1}; }

// Changes the server address in the shared snapshot, which later opens read to build their target.
// Call it before the open or the gate check that should see the new address.
void set_server(app::App& app, const std::string& server) {
  app.timer().shared_state.with([&](app::Shared& s) { s.current_snapshot.server = server; });
}

// ---- Identity and permissions ----

TEST(WindowRemoteCapability, GrantsThreeCommandsOnEachServer) {
  // The origins come back unchanged and in the order given, one of them plain http with a port.
  // Pop-outs are missing from the window list on purpose: the next test relies on that to see them
  // refused.
  auto c = window::remote_capability({"https://a.example", "http://127.0.0.1:9"});
  EXPECT_EQ(c.origins, (std::vector<std::string>{"https://a.example", "http://127.0.0.1:9"}));
  EXPECT_EQ(c.windows, (std::vector<std::string>{"main", "quickbar"}));
  EXPECT_EQ(c.permissions,
            (std::vector<std::string>{"allow-timer-changed", "allow-show-quick-bar", "allow-hide-quick-bar"}));
}

TEST(WindowRemoteCapability, PopoutsAndTheOfflinePageGetNothing) {
  AppFixture f;
  auto access = std::make_shared<acl::AccessControl>(acl::AccessControl::built_in());
  ASSERT_TRUE(access->add(window::remote_capability({kBaseUrl})).ok());
  const acl::Caller main_page{"main", "main", std::string(kBaseUrl) + "/focus", true};
  // The positive check comes first, so the refusals below can't pass merely because the capability
  // was never added. The start command is refused even to this page, since it isn't among the
  // three granted commands.
  EXPECT_TRUE(access->check("timer_changed", main_page).ok());
  EXPECT_FALSE(access->check("start", main_page).ok());
  // Each caller breaks a different condition: the first has the right page but a pop-out's label,
  // the second has the right window but the offline page's origin, and the third has the right
  // window on a foreign origin.
  for (const auto& caller : {acl::Caller{"popout-1", "popout-1", std::string(kBaseUrl) + "/focus", true},
                             acl::Caller{"main", "main", "morva-app://localhost/offline.html?to=x", true},
                             acl::Caller{"main", "main", "https://evil.example/", true}}) {
    for (const char* command : {"timer_changed", "show_quick_bar", "hide_quick_bar"}) {
      EXPECT_FALSE(access->check(command, caller).ok()) << caller.window << " " << caller.url << " " << command;
    }
  }
}

TEST(WebkitOk, AsksTheShellOnceAndKeepsTheAnswer) {
  AppFixture fx;
  fx.shell.set_web_engine_version(std::string("2.50.6"));
  EXPECT_TRUE(window::webkit_ok(fx.app));
  // The version changes between the two calls, but the call count below is the real proof: one
  // question to the shell means that the second answer came from the stored one.
  fx.shell.set_web_engine_version(std::string("2.40.0"));
  EXPECT_TRUE(window::webkit_ok(fx.app));
  EXPECT_EQ(fx.shell.count("web_engine_version"), 1u);
}

TEST(WebkitOk, AnUnreadableVersionCountsAsTooOld) {
  AppFixture fx;
  // The shell's failure is turned into a plain false, so a caller of webkit_ok gets no error to
  // handle and takes the same path as with an old engine.
  fx.shell.fail("web_engine_version", "no engine");
  EXPECT_FALSE(window::webkit_ok(fx.app));
}

// ---- The navigation gate ----

struct GateCase {
  std::string label;
  std::string url;
  // The window's current page; none when it cannot be read.
  std::optional<std::string> page = std::string(kBaseUrl) + "/focus";
  // The sign-in redirect that is pending when the load is tried. Without it, the same loopback
  // callback address is refused, as the pair of rows for port 4567 shows.
  std::optional<std::string> redirect = std::nullopt;
  // The desktop sign-in code that is pending. A load of /auth/desktop passes only if its code
  // equals this one: C1 against C1 loads, C2 against C1 doesn't.
  std::optional<std::string> code = std::nullopt;
  bool quick_visible = false;
  bool offline = false;
  // This computer's own names.
  std::vector<std::string> names = {};
  // Expected:
  bool loads = false;
  // The exact list of addresses handed to the opener, in order. An empty list is a check too: the
  // load must be dropped without the browser getting it.
  std::vector<std::string> browser = {};
  bool main_opened = false;
  // Expected value of quick_page_gone, the flag that makes the next reveal of the quick bar load
  // its page again.
  bool left_page = false;
  // Counts only in rows that set a code. It turns false when the matching load spends the code; a
  // refused load or one of an ordinary page must leave the code pending.
  bool code_kept = true;
  bool quick_hidden = false;
  // The Google hand-off starts: the browser gets the service's start page.
  bool google = false;
};

TEST(WindowGate, Table) {
  const std::string b = kBaseUrl;
  const std::vector<GateCase> cases = {
      // Main window: the quick page goes through the opener, rewritten.
      {.label = "main", .url = b + "/quick?window=clear", .main_opened = true},
      {.label = "main", .url = b + "/login?next=%2Fquick", .main_opened = true},
      {.label = "main", .url = b + "/focus", .loads = true},
      // Offline: the service goes through the opener; other origins to the rules.
      {.label = "main", .url = b + "/focus", .offline = true, .main_opened = true},
      {.label = "main", .url = "https://evil.example/", .offline = true, .browser = {"https://evil.example/"}},
      {.label = "main", .url = "morva-app://localhost/offline.html?to=x", .offline = true, .loads = true},
      // Quick bar: other service pages leave it.
      {.label = "quickbar", .url = b + "/tasks/1", .quick_visible = true, .main_opened = true, .left_page = true,
       .quick_hidden = true},
      {.label = "quickbar", .url = b + "/tasks/1", .left_page = true},
      {.label = "quickbar", .url = b + "/quick/", .quick_visible = true, .loads = true},
      {.label = "quickbar", .url = b + "/quick?window=clear&x=1", .loads = true},
      {.label = "quickbar", .url = "https://evil.example/", .browser = {"https://evil.example/"}},
      // Any window: the offline page loads.
      {.label = "popout-1", .url = "morva-app://localhost/offline.html", .loads = true},
      {.label = "popout-1", .url = "http://morva-app.localhost/offline.html"},
      {.label = "popout-1", .url = b + "/quick", .loads = true},
      // The rules with the state of the sign-in.
      {.label = "main", .url = "http://127.0.0.1:4567/callback?code=a&state=b",
       .redirect = "http://127.0.0.1:4567/callback", .loads = true},
      {.label = "main", .url = "http://127.0.0.1:4567/callback?code=a&state=b"},
      {.label = "main", .url = b + "/auth/desktop?code=C1", .code = "C1", .loads = true, .code_kept = false},
      {.label = "main", .url = b + "/auth/desktop?code=C2", .code = "C1"},
      {.label = "main", .url = b + "/focus", .code = "C1", .loads = true},
      {.label = "main", .url = b + "/auth/google?next=%2Ffocus", .google = true},
      {.label = "main", .url = b + "/auth/google?next=%2F%2Fevil", .google = true},
      {.label = "main", .url = b + "/recordings/new", .browser = {b + "/recordings/new"}},
      {.label = "main", .url = "mailto:a@b.example", .browser = {"mailto:a@b.example"}},
      {.label = "main", .url = "javascript:alert(1)"},
      {.label = "main", .url = "not a url"},
      // The billing exception: only a billing page of the service unlocks it.
      {.label = "popout-1", .url = "https://bank.example/3ds", .page = b + "/admin/billing/plan", .loads = true},
      {.label = "popout-1", .url = "https://bank.example/3ds", .page = "https://pay.example/admin/billing",
       .browser = {"https://bank.example/3ds"}},
      {.label = "popout-1", .url = "https://bank.example/3ds", .page = b + "/focus",
       .browser = {"https://bank.example/3ds"}},
      // An unreadable page falls back to the last load that started.
      {.label = "popout-1", .url = "https://bank.example/3ds", .page = std::nullopt, .loads = true},
      // This computer's own names are loopback hosts: neither the billing
      // window nor the browser gets them.
      {.label = "popout-1", .url = "https://VM./3ds", .page = b + "/admin/billing", .names = {"vm"}},
      {.label = "main", .url = "http://vm:8080/", .names = {"vm"}},
      {.label = "main", .url = "http://vm.example:8080/", .names = {"vm"}, .browser = {"http://vm.example:8080/"}},
  };
  // Each row gets its own fixture, because the gate changes state that would leak into the next
  // row: it spends codes, sets flags and starts opens.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.url);
    AppFixture f;
    FakeOpener opener;
    f.app.opener = &opener;
    f.timer().pending_redirect_uri.set(c.redirect);
    f.timer().pending_desktop_code.set(c.code);
    f.timer().main_offline.store(c.offline);
    f.app.local_names = c.names;
    // A row without a page creates no window here, so the shell has nothing to read the current
    // address from and the gate must use the last started load instead.
    if (c.page) f.shell.with_window(c.label, [&](FakeWindow& w) { w.url = *c.page; });
    if (c.quick_visible || c.label == "quickbar") {
      f.shell.with_window("quickbar", [&](FakeWindow& w) { w.visible = c.quick_visible; });
    }
    // The fallback is a billing page in every row, which unlocks foreign pages in a pop-out. The
    // row with page /focus therefore also proves that a readable page wins: bank.example goes to
    // the browser there, although the fallback alone would have let it load.
    auto last = std::make_shared<app::Guarded<std::string>>(b + "/admin/billing");
    // The setup above may have added calls of its own; from here on the log holds just what the
    // gate causes.
    f.shell.clear_calls();

    EXPECT_EQ(window::allowed(f.app, c.label, last, c.url), c.loads);
    if (c.google) {
      // The hand-off then waits for the browser's code in a task of its own,
      // which ends with the application.
      EXPECT_TRUE(wait_until([&] { return !opener.urls().empty(); }));
      ASSERT_EQ(opener.urls().size(), 1u);
      EXPECT_TRUE(opener.urls()[0].starts_with(std::string(kBaseUrl) + "/auth/google?desktop=")) << opener.urls()[0];
      // Leaves before settle, since the task started here doesn't end by itself while the
      // application lives. For the same reason the checks on flags and windows below don't run for
      // these rows.
      continue;
    }
    settle(f.app);
    EXPECT_EQ(opener.urls(), c.browser);
    // An open of the main window is recognised by its question to the shell whether that window
    // exists. A visible quick bar that leaves for /tasks/1 causes this; a hidden one only gets its
    // flag set and opens nothing.
    EXPECT_EQ(f.shell.count("has_window main") > 0, c.main_opened);
    EXPECT_EQ(f.timer().quick_page_gone.load(), c.left_page);
    // A code is expected afterwards only if the row set one and doesn't spend it. Rows without a
    // code thus also check that the gate doesn't create one.
    EXPECT_EQ(f.timer().pending_desktop_code.get().has_value(), c.code.has_value() && c.code_kept);
    EXPECT_EQ(f.shell.count("hide quickbar") > 0, c.quick_hidden);
  }
}

TEST(WindowGate, SpentCodeRefusesTheSameLoad) {
  AppFixture f;
  f.timer().pending_desktop_code.set("C1");
  auto last = std::make_shared<app::Guarded<std::string>>();
  const std::string u = std::string(kBaseUrl) + "/auth/desktop?code=C1";
  // The first load clears the pending code, so the same address has nothing left to match on the
  // second try. Both the window and the server address are unchanged, which leaves the spent code
  // as the only difference.
  EXPECT_TRUE(window::allowed(f.app, "main", last, u));
  EXPECT_FALSE(window::allowed(f.app, "main", last, u));
}

TEST(WindowGate, RemoteWindowWiresTheHandlers) {
  AppFixture f;
  auto spec = window::remote_window(f.app, "main", std::string(kBaseUrl) + "/focus", std::nullopt);
  EXPECT_EQ(spec.user_agent, rules::user_agent("linux", "619.1.26", "0.4.0"));
  EXPECT_TRUE(spec.handlers.download());
  // The page-load handler keeps the page the gate falls back to.
  f.shell.fail("current_url");
  spec.handlers.page_load(std::string(kBaseUrl) + "/admin/billing", platform::PageLoad::Started);
  // A Finished event must not replace the stored page. Had it done so, /focus would now be the
  // fallback and the bank page in the next line would be refused.
  spec.handlers.page_load(std::string(kBaseUrl) + "/focus", platform::PageLoad::Finished);
  EXPECT_TRUE(spec.handlers.navigation("https://bank.example/3ds"));
  // A Started event does replace it: the billing page is forgotten and the same bank address is
  // now refused. The refused address goes to the browser, so an opener has to be in place before
  // the call.
  spec.handlers.page_load(std::string(kBaseUrl) + "/focus", platform::PageLoad::Started);
  FakeOpener opener;
  f.app.opener = &opener;
  EXPECT_FALSE(spec.handlers.navigation("https://bank.example/3ds"));
}

// ---- Pop-outs ----

TEST(WindowNewWindow, PopoutsForTheServiceTheBrowserForTheRest) {
  AppFixture f;
  FakeOpener opener;
  f.app.opener = &opener;
  // Stands for the engine's own setup data. The later comparison is between pointers, so the very
  // same object has to reach the window's spec, not an equal copy.
  auto setup = std::make_shared<int>(7);
  platform::NewWindowRequest request{std::string(kBaseUrl) + "/notes/1", platform::LogicalPosition{10, 20},
                                     platform::LogicalSize{400, 300}, setup};
  EXPECT_EQ(window::new_window(f.app, request.url, request).created_label, "popout-1");
  auto w = f.shell.window("popout-1");
  ASSERT_TRUE(w);
  // The spec starts at about:blank even though the request asked for /notes/1, so a change that
  // puts the requested address into the spec would be noticed here.
  EXPECT_EQ(w->spec.url, "about:blank");
  EXPECT_EQ(w->spec.title, "Morva");
  EXPECT_EQ(w->spec.engine_setup, setup);
  EXPECT_EQ(w->spec.inner_size, (platform::LogicalSize{400, 300}));
  EXPECT_EQ(w->spec.position, (platform::LogicalPosition{10, 20}));
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(window::new_window(f.app, std::string(kBaseUrl) + "/x", {}).created_label, "popout-2");
  // Without a size of its own: one to work in, at the shell's place.
  EXPECT_EQ(f.shell.window("popout-2")->spec.inner_size, (platform::LogicalSize{960, 720}));
  EXPECT_EQ(f.shell.window("popout-2")->spec.position, std::nullopt);

  // None of these gets a window, but they split in two: the https, mailto and tel addresses go on
  // to the browser, while about, data, javascript and blob addresses are dropped. The blob stays
  // out even though it names the service's host.
  for (const char* other : {"https://evil.example/", "mailto:a@b.example", "tel:+1", "about:blank",
                            "data:text/html,x", "javascript:alert(1)", "blob:https://morva.app/1"}) {
    EXPECT_EQ(window::new_window(f.app, other, {}).created_label, "") << other;
  }
  EXPECT_EQ(opener.urls(), (std::vector<std::string>{"https://evil.example/", "mailto:a@b.example", "tel:+1"}));

  f.shell.fail("build_window");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(window::new_window(f.app, std::string(kBaseUrl) + "/x", {}).created_label, "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Morva Timer couldn't open a window: the shell refused\n");
  // The failed build still used up number 3, so a label is never handed out twice. The seven
  // refused addresses used none, or the count would be higher.
  EXPECT_EQ(f.timer().popout_count.load(), 3u);
}

// ---- Main window with the fake service ----

TEST(WindowMain, FirstOpenChecksBuildsAndReveals) {
  ServiceApp s;
  window::open_main(s.app(), std::nullopt);
  settle(s.app());
  // One health request comes before the window is shown; its answer decides between the service's
  // page and the offline page.
  EXPECT_EQ(s.svc.requests_to("/api/health").size(), 1u);
  auto w = s.fx.shell.window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, s.svc.base_url() + "/focus");
  EXPECT_EQ(w->spec.title, "Morva");
  EXPECT_EQ(w->spec.inner_size, (platform::LogicalSize{1200, 820}));
  EXPECT_EQ(w->spec.min_inner_size, (platform::LogicalSize{720, 520}));
  EXPECT_TRUE(w->spec.centered);
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->focused);
  EXPECT_EQ(s.fx.shell.policy(), platform::ActivationPolicy::Regular);
  EXPECT_FALSE(s.timer().main_offline.load());

  // Open again without a URL: only revealed.
  s.svc.clear_log();
  window::open_main(s.app(), std::nullopt);
  settle(s.app());
  // With the window there and not offline, a plain open needs no check. Asking the service again
  // would delay the reveal, and navigating would throw away the page the user was on.
  EXPECT_TRUE(s.svc.requests().empty());
  EXPECT_EQ(s.fx.shell.count("navigate main"), 0u);

  // With a URL: checked and navigated, the quick page rewritten.
  window::open_main(s.app(), parsed(s.svc.base_url() + "/quick?window=clear#x"));
  settle(s.app());
  EXPECT_EQ(s.svc.requests_to("/api/health").size(), 1u);
  EXPECT_EQ(s.fx.shell.window("main")->url, s.svc.base_url() + "/focus");
}

// What a hostile page in the main window can reach through the handlers
// the built window carries, as the web engine would call them.
TEST(WindowMain, HostilePageReachesOnlyWhatTheRulesAllow) {
  ServiceApp s;
  FakeOpener opener;
  // The opener has to be set before the handlers run, as refused web addresses are passed to it
  // from inside the navigation handler.
  s.app().opener = &opener;
  window::open_main(s.app(), std::nullopt);
  settle(s.app());
  auto main = s.fx.shell.window("main");
  ASSERT_TRUE(main);
  const auto& h = main->spec.handlers;
  const std::string b = s.svc.base_url();

  struct Try {
    std::string url;
    bool loads;
  };
  // Several rows imitate the service's address without being it: the host continued after the
  // service's port, the service's address used as a path, and a user name before a foreign host. A
  // comparison by prefix or substring would let some of these through.
  const std::vector<Try> navigations = {
      {b + "/tasks/1", true},
      {"https://evil.example/", false},
      {b + ".evil.example/", false},
      {"https://evil.example/" + b, false},
      {"http://x@evil.example/", false},
      {"http://127.0.0.1:1/callback?code=stolen", false},
      {"http://localhost/", false},
      {"javascript:alert(document.cookie)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", true},
      {"morva-app://localhost/index.html", false},
      {b + "/api/integrations/calendar/connect", false},
      {"https://js.stripe.com/v3/", true},
      {"https://docs.google.com/document/d/1", true},
  };
  for (const auto& t : navigations) EXPECT_EQ(h.navigation(t.url), t.loads) << t.url;
  settle(s.app());
  // (b + ".evil.example" does not even parse: its port is no number.)
  EXPECT_EQ(opener.urls(), (std::vector<std::string>{"https://evil.example/", "https://evil.example/" + b, "http://x@evil.example/",
                                                     b + "/api/integrations/calendar/connect"}));

  // window.open and target=_blank both arrive as new-window requests.
  EXPECT_EQ(h.new_window({b + "/notes/2", std::nullopt, std::nullopt, nullptr}).created_label, "popout-1");
  EXPECT_EQ(h.new_window({"https://evil.example/x", std::nullopt, std::nullopt, nullptr}).created_label, "");
  EXPECT_EQ(h.new_window({"javascript:alert(1)", std::nullopt, std::nullopt, nullptr}).created_label, "");
  EXPECT_EQ(opener.urls().back(), "https://evil.example/x");
  // The pop-out has its own gate, under the same rules.
  auto popout = s.fx.shell.window("popout-1");
  ASSERT_TRUE(popout);
  EXPECT_TRUE(popout->spec.handlers.navigation(b + "/notes/2"));
  EXPECT_FALSE(popout->spec.handlers.navigation("http://127.0.0.1:1/"));
}

TEST(WindowMain, A503StillCountsAsReachable) {
  ServiceApp s;
  // The check asks whether the service answers at all, not whether it is well. With a 503 the
  // window still goes to the service's page, which can then show its own message.
  s.svc.script("/api/health", text_answer(503, "busy"));
  window::open_main(s.app(), std::nullopt);
  settle(s.app());
  EXPECT_EQ(s.fx.shell.window("main")->url, s.svc.base_url() + "/focus");
  EXPECT_FALSE(s.timer().main_offline.load());
}

TEST(WindowMain, NoAnswerShowsTheOfflinePageUntilTheServiceIsBack) {
  ServiceApp s;
  // An address on this computer with no listener behind it, so the connection is refused quickly
  // and the test doesn't depend on a network.
  const std::string away = "http://127.0.0.1:" + std::to_string(closed_port());
  set_server(s.app(), away);
  window::open_main(s.app(), std::nullopt);
  settle(s.app());
  // The wanted page travels in the query of the offline page, form-encoded so that its own colon
  // and slashes survive as one value. That is how the page knows what to try again.
  const std::string offline = "morva-app://localhost/offline.html?to=" + url::form_encode(away + "/focus");
  EXPECT_EQ(s.fx.shell.window("main")->url, offline);
  EXPECT_TRUE(s.timer().main_offline.load());

  // "Try again" on the offline page: the gate hands it to the opener.
  set_server(s.app(), s.svc.base_url());
  auto last = std::make_shared<app::Guarded<std::string>>();
  // The gate answers false although the address is the service's own: while main_offline is set,
  // the load is handed to the opener, which checks the service first and then navigates. The flag
  // is cleared only once that has worked.
  EXPECT_FALSE(window::allowed(s.app(), "main", last, s.svc.base_url() + "/focus"));
  settle(s.app());
  EXPECT_EQ(s.fx.shell.window("main")->url, s.svc.base_url() + "/focus");
  EXPECT_FALSE(s.timer().main_offline.load());
}

// The check found the service, then its page failed to load: the offline
// page for that page, whose "Try again" checks again.
TEST(WindowMain, AFailedLoadAfterTheCheckShowsTheOfflinePage) {
  ServiceApp s;
  const std::string b = s.svc.base_url();
  window::open_main(s.app(), std::nullopt);
  settle(s.app());
  auto main = s.fx.shell.window("main");
  ASSERT_TRUE(main);
  const auto& h = main->spec.handlers;

  // Pages of other origins keep the engine's page; so does a pop-out.
  EXPECT_FALSE(h.load_failed("https://bank.example/3ds"));
  // Puts the main window on the same page as the pop-out below. If the pop-out's failure were
  // wrongly applied to the main window, its address would change and the check would see it.
  window::open_main(s.app(), parsed(b + "/notes/2"));
  settle(s.app());
  auto popout = h.new_window({b + "/notes/2", std::nullopt, std::nullopt, nullptr});
  ASSERT_EQ(popout.created_label, "popout-1");
  EXPECT_FALSE(s.fx.shell.window("popout-1")->spec.handlers.load_failed(b + "/notes/2"));
  settle(s.app());
  EXPECT_EQ(s.fx.shell.window("main")->url, b + "/notes/2");
  EXPECT_FALSE(s.timer().main_offline.load());

  EXPECT_TRUE(h.load_failed(b + "/tasks/1?tab=2"));
  settle(s.app());
  // The failed page is kept whole, with its query: "Try again" must return to /tasks/1?tab=2 and
  // not just to the start page.
  EXPECT_EQ(s.fx.shell.window("main")->url,
            "morva-app://localhost/offline.html?to=" + url::form_encode(b + "/tasks/1?tab=2"));
  EXPECT_TRUE(s.timer().main_offline.load());

  // "Try again".
  auto last = std::make_shared<app::Guarded<std::string>>();
  EXPECT_FALSE(window::allowed(s.app(), "main", last, b + "/tasks/1?tab=2"));
  settle(s.app());
  EXPECT_EQ(s.fx.shell.window("main")->url, b + "/tasks/1?tab=2");
  EXPECT_FALSE(s.timer().main_offline.load());
}

TEST(WindowMain, OfflinePageEncodesTheTarget) {
  AppFixture f;
  auto page = window::offline_for(f.app, parsed("https://morva.app/a-b.c_d*e?x=1&y=%25#f"));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->href(),
            "morva-app://localhost/offline.html?to=https%3A%2F%2Fmorva.app%2Fa-b.c_d*e%3Fx%3D1%26y%3D%2525%23f");
}

TEST(WindowMain, FailedNavigationNamesTheUrlWithoutItsQuery) {
  ServiceApp s;
  window::open_main(s.app(), std::nullopt);
  settle(s.app());
  s.fx.shell.fail("navigate", "the page is gone");
  ::testing::internal::CaptureStderr();
  window::open_main(s.app(), parsed(s.svc.base_url() + "/auth/desktop?code=SECRET&verifier=V3R#frag"));
  settle(s.app());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The query and the fragment of a sign-in address carry the code and the verifier, which must
  // not end up in a log. The printed address therefore stops after the path.
  EXPECT_EQ(err, "Morva Timer couldn't open " + s.svc.base_url() + "/auth/desktop: the page is gone\n");
  // A failed navigation doesn't cancel the reveal: the user still gets the window with whatever
  // page it had.
  EXPECT_TRUE(s.fx.shell.window("main")->visible);
}

// The window seen before the check is gone by the time the page is shown:
// it is built anew at the page instead of ending the program.
TEST(WindowMain, AWindowGoneDuringTheCheckIsBuiltAgain) {
  ServiceApp s;
  window::open_main(s.app(), std::nullopt);
  settle(s.app());
  ASSERT_TRUE(s.fx.shell.window("main"));
  window::open_main(s.app(), parsed(s.svc.base_url() + "/tasks/1"));
  // Waits, for about ten seconds at most, until no background task runs, and deliberately not with
  // settle. The health check is then over, but the step that shows its result is still waiting,
  // which is the moment at which the window has to vanish.
  for (int i = 0; i < 10000 && s.app().tasks.running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.fx.shell.remove_window("main");
  ::testing::internal::CaptureStderr();
  settle(s.app());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  auto w = s.fx.shell.window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, s.svc.base_url() + "/tasks/1");
  EXPECT_TRUE(w->visible);
}

// Two opens close behind each other whose checks end in the other order
// (the first one's answer comes late): the window ends where the later open
// asked, and no page is loaded in it only to be left at once.
TEST(WindowMain, TheLaterOfTwoOpensWins) {
  struct Case {
    std::string name;
    bool window_before = false;
    bool offline_before = false;
    // Paths on the service; none opens without a page.
    std::optional<std::string> first = std::nullopt;
    std::optional<std::string> second = std::nullopt;
    std::string ends_on;
    // The pages the window was built at or sent to during the two opens.
    std::optional<std::vector<std::string>> loads = std::nullopt;
  };
  const std::vector<Case> cases = {
      {.name = "two links, no window yet", .first = "/one", .second = "/two", .ends_on = "/two",
       .loads = std::vector<std::string>{"/two"}},
      {.name = "two links, a window there", .window_before = true, .first = "/one", .second = "/two",
       .ends_on = "/two", .loads = std::vector<std::string>{"/two"}},
      {.name = "a plain open, then a link, the window offline", .window_before = true, .offline_before = true,
       .second = "/two", .ends_on = "/two", .loads = std::vector<std::string>{"/two"}},
      {.name = "a plain open, then a link, no window yet", .second = "/two", .ends_on = "/two",
       .loads = std::vector<std::string>{"/two"}},
      // A plain open only asks for the window: it leaves an earlier link be.
      {.name = "a link, then a plain open", .first = "/one", .ends_on = "/one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceApp s;
    const std::string b = s.svc.base_url();
    auto at = [&](const std::optional<std::string>& path) {
      return path ? std::optional<url::Url>(parsed(b + *path)) : std::nullopt;
    };
    if (c.window_before) {
      window::open_main(s.app(), std::nullopt);
      settle(s.app());
      // Only the flag is changed, the window stays on its page. That is enough to make a plain
      // open check the service again instead of just revealing the window, so the first open has a
      // check that can come in late.
      s.timer().main_offline.store(c.offline_before);
      s.svc.clear_log();
    }
    s.fx.shell.clear_calls();
    Answer late = json_answer(200, {{"ok", true}});
    // The delay must be long enough for the second open's check to overtake the first one. The
    // script covers one answer; the second request gets the service's normal, prompt one.
    late.delay = std::chrono::milliseconds(400);
    s.svc.script("/api/health", late);
    window::open_main(s.app(), at(c.first));
    // The late answer goes to the first open's check.
    ASSERT_TRUE(wait_until([&] { return s.svc.requests_to("/api/health").size() == 1; }));
    window::open_main(s.app(), at(c.second));
    settle(s.app());

    auto w = s.fx.shell.window("main");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->url, b + c.ends_on);
    EXPECT_TRUE(w->visible);
    EXPECT_FALSE(s.timer().main_offline.load());
    if (!c.loads) continue;
    std::vector<std::string> loads;
    // A window that is built at a page never gets a navigate call for it, so that first page is
    // taken from the spec. Cutting off the base address leaves a path: the base plus /two becomes
    // /two.
    if (!c.window_before) loads.push_back(w->spec.url.substr(b.size()));
    const std::string navigate = "navigate main " + b;
    for (const auto& call : s.fx.shell.calls()) {
      // Only navigations to the service match the prefix. For two links with a window there, the
      // list must be just /two: an entry /one before it would mean that the overtaken open still
      // loaded its page.
      if (call.starts_with(navigate)) loads.push_back(call.substr(navigate.size()));
    }
    EXPECT_EQ(loads, *c.loads);
  }
}

TEST(WindowMain, FailedBuildIsOneLine) {
  AppFixture f;
  f.shell.fail("build_window");
  ::testing::internal::CaptureStderr();
  window::open_main(f.app, std::nullopt);
  // The fixture has no service to reach, so the open gets as far as building the window for the
  // offline page and fails there. The error is printed once and doesn't stop the program.
  settle(f.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Morva Timer couldn't open its window: the shell refused\n");
}

TEST(WindowMain, OldEngineOpensTheBrowser) {
  AppFixture f;
  FakeOpener opener;
  f.app.opener = &opener;
  f.shell.set_web_engine_version(std::string("605.1.15"));
  window::open_main(f.app, std::nullopt);
  // With an old engine the quick page isn't rewritten to /focus, as the list below shows: the
  // browser gets the address as it was given. The plain open before it falls back to /focus.
  window::open_main(f.app, parsed("https://morva.app/quick"));
  EXPECT_EQ(window::show_main_url(f.app, "https://morva.app/oauth/authorize?x=1").ok(), true);
  // The fake opener still records an address it fails to open, so /x is in the list below. The
  // relative address is missing from it: it is refused before the opener is asked.
  opener.fail_open = "no browser";
  EXPECT_EQ(window::show_main_url(f.app, "https://morva.app/x").error(), "no browser");
  EXPECT_EQ(window::show_main_url(f.app, "/relative").ok(), false);
  settle(f.app);
  EXPECT_FALSE(f.shell.has_window("main"));
  EXPECT_EQ(opener.urls(), (std::vector<std::string>{"https://morva.app/focus", "https://morva.app/quick",
                                                     "https://morva.app/oauth/authorize?x=1",
                                                     "https://morva.app/x"}));
}

struct FrameCase {
  settings::Frame frame;
  bool restored;
};

// Pins how far a saved frame may lie outside a monitor and still be restored. The monitor spans
// 100 to 1100 across and 50 to 850 down. The frame's left edge may be 40 beyond the left side (60
// passes, 59 doesn't) and must be more than 80 short of the right (1019, not 1020). Its top may be
// 20 above (30, not 29) and must be more than 40 short of the bottom (809, not 810).
TEST(WindowMain, FrameRestoreEdges) {
  const Monitor m = monitor(100, 50, 1000, 800);  // X=100 Y=50 W=1000 H=800
  const std::vector<FrameCase> cases = {
      {{60, 300, 900, 700}, true},     {{59, 300, 900, 700}, false},  {{500, 30, 900, 700}, true},
      {{500, 29, 900, 700}, false},    {{1019, 300, 900, 700}, true}, {{1020, 300, 900, 700}, false},
      {{500, 809, 900, 700}, true},    {{500, 810, 900, 700}, false}, {{500, 300, 0, 700}, false},
      {{500, 300, 900, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame.x) + "," + std::to_string(c.frame.y) + " " + std::to_string(c.frame.width));
    settings::Settings prefs;
    prefs.main_frame = c.frame;
    AppFixture f(prefs);
    // The matching monitor is second, behind a tiny one far away, so a lookup that stops at the
    // first monitor would fail the restorable rows.
    f.shell.set_monitors({monitor(-5000, -5000, 10, 10), m});
    ASSERT_TRUE(window::build_main(f.app, parsed("https://morva.app/focus")).ok());
    auto w = f.shell.window("main");
    if (c.restored) {
      EXPECT_EQ(w->position, (platform::Position{c.frame.x, c.frame.y}));
      EXPECT_EQ(w->inner, (platform::PhysicalSize{c.frame.width, c.frame.height}));
    } else {
      // A refused frame is dropped as a whole: no position is set and the window keeps its default
      // size, rather than being moved to the nearest valid place.
      EXPECT_EQ(f.shell.count("set_position"), 0u);
      EXPECT_EQ(w->inner, (platform::PhysicalSize{1200, 820}));
    }
  }
}

TEST(WindowMain, FrameRestoreDoesNotOverflowOnExtremeValues) {
  // The sums overflow 32 bits; the frame comes from an editable file.
  settings::Settings prefs;
  // With 80 added, the left edge 2147483600 becomes 2147483680, beyond the 32-bit maximum of
  // 2147483647. In 32-bit arithmetic it would wrap or be undefined, and the frame would be judged
  // wrongly although it lies on the first monitor.
  prefs.main_frame = settings::Frame{2147483600, 2147483600, 800, 600};
  AppFixture f(prefs);
  f.shell.set_monitors({monitor(2147483000, 2147483000, 4000000000u, 4000000000u),
                        monitor(-2147483648, -2147483648, 10, 10)});
  ASSERT_TRUE(window::build_main(f.app, parsed("https://morva.app/focus")).ok());
  EXPECT_EQ(f.shell.window("main")->position, (platform::Position{2147483600, 2147483600}));

  settings::Settings low;
  // The same at the other end: 40 less than the monitor's left edge of -2147483648 doesn't fit in
  // 32 bits either. The monitor's width also exceeds the signed range.
  low.main_frame = settings::Frame{-2147483648, -2147483648, 800, 600};
  AppFixture g(low);
  g.shell.set_monitors({monitor(-2147483648, -2147483648, 4000000000u, 4000000000u)});
  ASSERT_TRUE(window::build_main(g.app, parsed("https://morva.app/focus")).ok());
  EXPECT_EQ(g.shell.window("main")->position, (platform::Position{-2147483648, -2147483648}));
}

TEST(WindowMain, MovesAreStoredAndSavedOnceAfterAQuietSpell) {
  // The process id keeps test runs that overlap out of each other's directory. It is emptied
  // first, so a settings file left from an earlier run can't satisfy the checks.
  auto dir = std::filesystem::temp_directory_path() / ("morva-window-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  AppFixture f({}, std::nullopt, dir);
  ASSERT_TRUE(window::build_main(f.app, parsed("https://morva.app/focus")).ok());
  for (int i = 1; i <= 5; ++i) {
    // The fake window is moved before the event is delivered, as a real shell would do it. The
    // stored frame also holds the size 1200 by 820, which the Moved event doesn't carry.
    f.shell.with_window("main", [&](FakeWindow& w) { w.position = {i * 10, i * 20}; });
    f.shell.deliver("main", platform::Moved{{i * 10, i * 20}});
    EXPECT_EQ(f.timer().prefs.get().main_frame, (settings::Frame{i * 10, i * 20, 1200, 820}));
  }
  f.shell.with_window("main", [](FakeWindow& w) { w.minimized = true; });
  // A minimised window may report a meaningless size or place. Such an event must not touch the
  // stored frame, or the next start would restore a window of 1 by 1.
  f.shell.deliver("main", platform::Resized{{1, 1}});
  EXPECT_EQ(f.timer().prefs.get().main_frame, (settings::Frame{50, 100, 1200, 820}));
  // The save sleeps on the fake clock. Advancing before it has begun to wait could let the time
  // pass unnoticed, and the save would then never come due.
  ASSERT_TRUE(f.clock.wait_for_waiters(1));
  // The five moves are already in the preferences in memory, but nothing is on disk before the
  // quiet spell has passed.
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
  f.clock.advance(std::chrono::milliseconds(600));
  settle(f.app);
  auto loaded = settings::load(dir);
  EXPECT_EQ(loaded.main_frame, (settings::Frame{50, 100, 1200, 820}));
  std::filesystem::remove_all(dir);
}

TEST(WindowMain, CloseHidesAndReturnsToAccessory) {
  AppFixture f;
  ASSERT_TRUE(window::build_main(f.app, parsed("https://morva.app/focus")).ok());
  window::reveal(f.app, "main");
  EXPECT_EQ(f.shell.policy(), platform::ActivationPolicy::Regular);
  // The close is refused to the shell and turned into a hide, so the window and its page live on
  // and the next reveal is immediate.
  EXPECT_EQ(f.shell.deliver("main", platform::CloseRequested{}), platform::EventAnswer::PreventClose);
  EXPECT_FALSE(f.shell.window("main")->visible);
  EXPECT_EQ(f.shell.policy(), platform::ActivationPolicy::Accessory);
  // Revealing again un-minimises and installs a fresh menu.
  f.shell.with_window("main", [](FakeWindow& w) { w.minimized = true; });
  auto before = f.shell.app_menu_installed();
  window::reveal(f.app, "main");
  EXPECT_FALSE(f.shell.window("main")->minimized);
  // Compares the menu objects, not their content: the reveal has to install a newly made menu
  // rather than keep the one from before.
  EXPECT_NE(f.shell.app_menu_installed(), before);
}

// ---- Commands and links ----

TEST(WindowCommands, ShowMainOnlyForServicePaths) {
  AppFixture f;
  app::AppBodies bodies(f.app);
  // An address that starts with two slashes looks like a path but names another host. A test for a
  // leading slash alone would accept it.
  EXPECT_EQ(bodies.show_main("//evil.example/focus").error(), "That page isn't Morva's.");
  EXPECT_EQ(bodies.show_main("https://evil.example/").error(), "That page isn't Morva's.");
  settle(f.app);
  EXPECT_FALSE(f.shell.has_window("main"));
  EXPECT_TRUE(bodies.show_main("/focus").ok());
  settle(f.app);
  // No service client here: the check fails and the offline page names the target.
  EXPECT_EQ(f.shell.window("main")->url,
            "morva-app://localhost/offline.html?to=" + url::form_encode("https://morva.app/focus"));
}

TEST(WindowLinks, RouteLink) {
  AppFixture f;
  // Neither the unknown target nor the known one under another scheme may set link_arrived, so
  // both the scheme and the target have to match before a link counts.
  app::route_link(f.app, "morva://nowhere");
  app::route_link(f.app, "https://quick-bar");
  EXPECT_FALSE(f.timer().link_arrived.load());
  app::route_link(f.app, "morva://quick-bar");
  settle(f.app);
  EXPECT_TRUE(f.timer().link_arrived.load());
  EXPECT_TRUE(f.shell.window("quickbar")->visible);
  // The path arrives percent-encoded and is decoded once before it is joined to the server:
  // %2Ftasks%2F3 becomes /tasks/3.
  app::route_link(f.app, "morva://open?path=%2Ftasks%2F3");
  settle(f.app);
  EXPECT_EQ(f.shell.window("main")->url,
            "morva-app://localhost/offline.html?to=" + url::form_encode("https://morva.app/tasks/3"));
}

// ---- Quick bar ----

TEST(WindowQuickBar, Placement) {
  // The bar is centred across and sits 22 percent down the area. Across: (1440 - 1360) / 2 = 40.
  // Down: 25 + 0.22 * 875 = 217.5, rounded to 218.
  EXPECT_EQ(window::quick_bar_place({0, 25, 1440, 875}, 1360), (platform::Position{40, 218}));
  // A bar wider than the area sticks out equally on both sides: (100 - 1001) / 2 = -450.5, which
  // rounds away from zero to -451.
  EXPECT_EQ(window::quick_bar_place({0, 0, 100, 100}, 1001), (platform::Position{-451, 22}));
  // Results beyond the range of a 32-bit position are held at its ends instead of wrapping round
  // to the other side of the desktop.
  EXPECT_EQ(window::quick_bar_place({2147483647, 2147483647, 4294967295u, 4294967295u}, 0),
            (platform::Position{2147483647, 2147483647}));
  EXPECT_EQ(window::quick_bar_place({-2147483648, 0, 0, 0}, 4294967295u), (platform::Position{-2147483648, 0}));
}

TEST(WindowQuickBar, HeightsAreClamped) {
  struct Case {
    double in, out;
  };
  // The range is 72 to 460. NaN needs its own row because it compares false with everything, so a
  // clamp written the wrong way round would pass it on as a window height.
  for (auto c : std::vector<Case>{{40, 72}, {1000, 460}, {300, 300}, {NAN, 72}, {-INFINITY, 72}, {INFINITY, 460}}) {
    EXPECT_EQ(window::quick_bar_height(c.in), c.out) << c.in;
  }
  AppFixture f;
  // Without a window the call does nothing and doesn't build one. With a window, a height only
  // resizes the bar, to 680 by the clamped height, and leaves it hidden.
  window::show_quick_bar(f.app, 300);
  EXPECT_FALSE(f.shell.has_window("quickbar"));
  ASSERT_TRUE(window::build_quick_bar(f.app).ok());
  window::show_quick_bar(f.app, 1000);
  EXPECT_EQ(f.shell.window("quickbar")->inner, (platform::PhysicalSize{680, 460}));
  EXPECT_FALSE(f.shell.window("quickbar")->visible);
}

TEST(WindowQuickBar, BuiltHiddenBorderlessOnTop) {
  AppFixture f;
  ASSERT_TRUE(window::build_quick_bar(f.app).ok());
  auto w = f.shell.window("quickbar");
  EXPECT_EQ(w->spec.url, "https://morva.app/quick?window=clear");
  EXPECT_EQ(w->spec.title, "Morva quick bar");
  EXPECT_EQ(w->spec.inner_size, (platform::LogicalSize{680, 72}));
  EXPECT_FALSE(w->spec.visible);
  EXPECT_FALSE(w->spec.resizable);
  EXPECT_FALSE(w->spec.decorations);
  EXPECT_FALSE(w->spec.shadow);
  EXPECT_TRUE(w->spec.always_on_top);
  EXPECT_TRUE(w->spec.visible_on_all_workspaces);
  EXPECT_TRUE(w->spec.user_agent.has_value());
  // The corners are rounded in work posted to the shell, not during the build itself, so it has to
  // run before the call can be counted.
  f.shell.run_posted();
  EXPECT_EQ(f.shell.count("round_corners quickbar 14"), 1u);
  // There can be one quick bar at a time: a second build under the same label reports an error.
  EXPECT_FALSE(window::build_quick_bar(f.app).ok());
}

TEST(WindowQuickBar, RevealPlacesOnTheMainWindowsMonitorAndReloadsOnlyWhenNeeded) {
  AppFixture f;
  const Monitor first = monitor(0, 0, 1440, 900), second = monitor(1440, 0, 2000, 1000);
  f.shell.set_monitors({first, second});
  window::toggle_quick_bar(f.app);
  settle(f.app);
  auto w = f.shell.window("quickbar");
  EXPECT_TRUE(w->visible);
  EXPECT_TRUE(w->focused);
  // There is no main window yet, so the first monitor is used. The bar was built at its page just
  // now, which is why no navigation follows.
  EXPECT_EQ(w->position, window::quick_bar_place(first.work, 680));
  EXPECT_EQ(f.shell.count("navigate quickbar"), 0u);

  // Main window visible on the second monitor.
  f.shell.with_window("main", [&](FakeWindow& m) {
    m.visible = true;
    m.monitor = second;
  });
  window::toggle_quick_bar(f.app);  // hides: it is visible
  EXPECT_FALSE(f.shell.window("quickbar")->visible);
  // The main window is still visible, and hiding the application would take it away along with the
  // bar.
  EXPECT_EQ(f.shell.count("hide_application"), 0u);
  window::toggle_quick_bar(f.app);
  EXPECT_EQ(f.shell.window("quickbar")->position, window::quick_bar_place(second.work, 680));
  EXPECT_EQ(f.shell.count("navigate quickbar"), 0u);

  // After a departure to the main window, the quick page loads again.
  f.timer().quick_page_gone.store(true);
  window::show_quick_bar(f.app, std::nullopt);
  EXPECT_EQ(f.shell.count("navigate quickbar https://morva.app/quick?window=clear"), 1u);
  EXPECT_FALSE(f.timer().quick_page_gone.load());
  // On another path it loads again too.
  f.shell.with_window("quickbar", [](FakeWindow& q) { q.url = "https://morva.app/tasks/1"; });
  window::show_quick_bar(f.app, std::nullopt);
  // The count runs over the whole test, so 2 means one more navigation since the check above. It
  // comes from the address check, since the flag was cleared by then.
  EXPECT_EQ(f.shell.count("navigate quickbar"), 2u);

  f.shell.fail("navigate", "gone");
  f.shell.with_window("quickbar", [](FakeWindow& q) { q.url = "about:blank"; });
  ::testing::internal::CaptureStderr();
  window::show_quick_bar(f.app, std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Morva Timer couldn't load the quick bar: gone\n");
}

// The engine keeps the failed address as the view's: the reveal must not
// take its error page for the quick page, and must not loop either.
TEST(WindowQuickBar, AFailedLoadLeavesTheNextRevealToLoadTheQuickPage) {
  AppFixture f;
  window::toggle_quick_bar(f.app);
  settle(f.app);
  const std::string quick = "https://morva.app/quick?window=clear";
  auto bar = f.shell.window("quickbar");
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->url, quick);
  const auto& handlers = bar->spec.handlers;
  ::testing::internal::CaptureStderr();
  // Unlike the main window, the quick bar never switches to the offline page. The handler answers
  // false and only remembers the failure, without navigating, as a retry from here could fail and
  // repeat forever.
  EXPECT_FALSE(handlers.load_failed(quick));  // the engine's error page stays
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Morva Timer couldn't load the quick bar's page; its next reveal loads it again\n");
  EXPECT_EQ(f.shell.count("navigate quickbar"), 0u);

  window::show_quick_bar(f.app, std::nullopt);
  // The bar's address already equals the quick page, so comparing paths would find nothing to do.
  // This navigation happens only because the failure was remembered.
  EXPECT_EQ(f.shell.count("navigate quickbar " + quick), 1u);
  // While that load runs, or once the page shows, a reveal leaves it be.
  window::show_quick_bar(f.app, std::nullopt);
  // The reveal that started the load also cleared the remembered failure. Otherwise each further
  // reveal would restart a load that is still running.
  EXPECT_EQ(f.shell.count("navigate quickbar"), 1u);
  // It failed again: the next reveal tries again.
  ::testing::internal::CaptureStderr();
  (void)handlers.load_failed(quick);
  (void)::testing::internal::GetCapturedStderr();
  window::show_quick_bar(f.app, std::nullopt);
  EXPECT_EQ(f.shell.count("navigate quickbar"), 2u);
}

TEST(WindowQuickBar, HidingHidesTheApplicationOnlyWhenNothingElseShows) {
  struct Case {
    std::optional<std::string> open;
    bool main_visible, popover_visible;
    bool app_hidden;
    bool main_opened;
  };
  // The application hides only if neither the main window nor the popover shows and no page is
  // being opened. A valid path counts as something to show: /focus?x=1 opens the main window, so
  // hiding the application would hide that as well. The addresses on evil.example are ignored and
  // treated like no page at all.
  const std::vector<Case> cases = {
      {std::nullopt, false, false, true, false},
      {std::nullopt, true, false, false, false},
      {std::nullopt, false, true, false, false},
      {"/focus?x=1", false, false, false, true},
      {"//evil.example/x", false, false, true, false},
      {"https://evil.example/", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open.value_or("(none)"));
    AppFixture f;
    ASSERT_TRUE(window::build_quick_bar(f.app).ok());
    f.shell.with_window("quickbar", [](FakeWindow& q) { q.visible = true; });
    // Creates the main window in the fake even if it is hidden, so an accepted page shows up as a
    // navigate call and not as a build.
    f.shell.with_window("main", [&](FakeWindow& m) { m.visible = c.main_visible; });
    f.shell.with_window("popover", [&](FakeWindow& p) { p.visible = c.popover_visible; });
    window::hide_quick_bar(f.app, c.open);
    settle(f.app);
    EXPECT_EQ(f.shell.count("hide quickbar"), 1u);
    EXPECT_EQ(f.shell.count("hide_application"), c.app_hidden ? 1u : 0u);
    EXPECT_EQ(f.shell.count("navigate main"), c.main_opened ? 1u : 0u);
  }
}

TEST(WindowQuickBar, FocusLossHidesTheBarAloneCloseHidesAll) {
  AppFixture f;
  ASSERT_TRUE(window::build_quick_bar(f.app).ok());
  f.shell.with_window("quickbar", [](FakeWindow& q) { q.visible = true; });
  f.shell.deliver("quickbar", platform::Focused{true});
  EXPECT_TRUE(f.shell.window("quickbar")->visible);
  f.shell.deliver("quickbar", platform::Focused{false});
  // Losing the focus means that the user has gone elsewhere, so just the bar disappears. Only an
  // explicit close, further down, also hides the application, and even then the window is kept.
  EXPECT_FALSE(f.shell.window("quickbar")->visible);
  EXPECT_EQ(f.shell.count("hide_application"), 0u);
  f.shell.with_window("quickbar", [](FakeWindow& q) { q.visible = true; });
  EXPECT_EQ(f.shell.deliver("quickbar", platform::CloseRequested{}), platform::EventAnswer::PreventClose);
  EXPECT_TRUE(f.shell.has_window("quickbar"));
  EXPECT_EQ(f.shell.count("hide_application"), 1u);
}

TEST(WindowQuickBar, NothingWithAnOldEngine) {
  AppFixture f;
  f.shell.set_web_engine_version(std::string("600.1"));
  window::toggle_quick_bar(f.app);
  // The menu item is tried as well as the toggle, so the engine check has to hold on both ways to
  // the quick bar.
  window::menu_event(f.app, "menu-quick-bar");
  settle(f.app);
  EXPECT_FALSE(f.shell.has_window("quickbar"));
}

TEST(WindowQuickBar, FailedOpenIsOneLine) {
  AppFixture f;
  f.shell.fail("build_window");
  ::testing::internal::CaptureStderr();
  window::open_quick_bar(f.app);
  settle(f.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Morva Timer couldn't open the quick bar: the shell refused\n");
}

// ---- Application menu ----

TEST(WindowMenu, FourSubmenusInOrder) {
  AppFixture f;
  window::main_shown(f.app, true);
  auto menu = std::dynamic_pointer_cast<FakeMenu>(f.shell.app_menu_installed());
  ASSERT_TRUE(menu);
  // In the outline a dash is a separator. The entries that start with menu- are the ids that
  // menu_event receives; the others are the platform's predefined items.
  EXPECT_EQ(menu->outline(),
            (std::vector<std::string>{
                "Morva [about \"About Morva Timer\", -, hide, -, quit]", "Edit [undo, redo, -, cut, copy, paste, select_all]",
                "View [menu-reload, menu-back, menu-forward, -, menu-zoom-in, menu-zoom-out, menu-zoom-reset]",
                "Window [menu-quick-bar, minimize]"}));

  // A menu that cannot be made leaves the old one and the policy switch.
  f.shell.fail("separator");
  window::main_shown(f.app, true);
  EXPECT_EQ(f.shell.app_menu_installed(), menu);
  EXPECT_EQ(f.shell.policy(), platform::ActivationPolicy::Regular);
}

TEST(WindowMenu, Zoom) {
  struct Case {
    double from;
    std::vector<std::string> items;
    double to;
  };
  // A step is 0.1 and the range 0.5 to 3.0, so 2.95 goes to 3.0 and not 3.05. The odd digits are
  // exact: the steps add up in doubles, 1.0 + 0.1 + 0.1 gives 1.2000000000000002, and five steps
  // down stop just above 0.5. Rounding the result in the code would break these rows.
  const std::vector<Case> cases = {
      {2.95, {"menu-zoom-in"}, 3.0},
      {3.0, {"menu-zoom-in"}, 3.0},
      {0.55, {"menu-zoom-out"}, 0.5},
      {1.0, {"menu-zoom-in", "menu-zoom-in"}, 1.2000000000000002},
      {1.0, std::vector<std::string>(5, "menu-zoom-out"), 0.5000000000000001},
      {1.0, std::vector<std::string>(6, "menu-zoom-out"), 0.5},
      {2.4, {"menu-zoom-reset"}, 1.0},
  };
  for (const auto& c : cases) {
    AppFixture f;
    ASSERT_TRUE(window::build_main(f.app, parsed("https://morva.app/focus")).ok());
    f.timer().main_zoom.set(c.from);
    for (const auto& id : c.items) window::menu_event(f.app, id);
    EXPECT_EQ(f.timer().main_zoom.get(), c.to) << c.from << " x" << c.items.size();
    EXPECT_EQ(f.shell.window("main")->zoom, c.to);
  }
  AppFixture none;
  window::menu_event(none.app, "menu-zoom-in");
  // Without a main window the stored zoom must stay as it is; otherwise the window would open
  // later at a zoom that nobody saw being set.
  EXPECT_EQ(none.timer().main_zoom.get(), 1.0);
}

TEST(WindowMenu, HistoryReloadAndFailures) {
  AppFixture f;
  ASSERT_TRUE(window::build_main(f.app, parsed("https://morva.app/focus")).ok());
  window::menu_event(f.app, "menu-back");
  window::menu_event(f.app, "menu-forward");
  window::menu_event(f.app, "menu-reload");
  // An id that isn't known is ignored, so it adds nothing to the calls counted below.
  window::menu_event(f.app, "menu-unknown");
  EXPECT_EQ(f.shell.count("eval main history.back()"), 1u);
  EXPECT_EQ(f.shell.count("eval main history.forward()"), 1u);
  EXPECT_EQ(f.shell.count("reload main"), 1u);
  f.shell.fail("set_zoom", "no zoom");
  ::testing::internal::CaptureStderr();
  window::menu_event(f.app, "menu-zoom-in");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Morva Timer couldn't do menu-zoom-in: no zoom\n");
  // The new zoom is stored even though the shell refused to apply it, so the next step in starts
  // from 1.1 and not from 1.0.
  EXPECT_EQ(f.timer().main_zoom.get(), 1.1);
}

TEST(WindowMenu, OpenNotices) {
  AppFixture f;
  FakeOpener opener;
  f.app.opener = &opener;
  app::AppBodies bodies(f.app);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(bodies.open_notices().ok());
  EXPECT_EQ(opener.urls(), (std::vector<std::string>{"/fake/resources/third-party-notices.txt"}));
  opener.fail_open = "no viewer";
  EXPECT_EQ(bodies.open_notices().error(), "no viewer");
  f.shell.fail("resource_path", "no resources");
  EXPECT_EQ(bodies.open_notices().error(), "no resources");
  // These errors go back to the caller as results and are not printed as well, unlike those of
  // menu_event, which has nobody to return them to.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace morva::testing
