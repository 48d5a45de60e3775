// The Google hand-off against the fake service: the fake opener stands for
// the browser, and the test follows the service's redirect to the listener.
#include "app/google.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/app.h"
#include "fakes/browser.h"
#include "fakes/platform_fakes.h"
#include "fakes/service_app.h"
#include "url/url.h"

namespace morva::window {
namespace {

using testing::ServiceApp;

// The hand-off runs on a thread of its own while the test plays the browser, so opened_main is
// written on one thread and read on another and is touched only under m.
struct Rig : ServiceApp {
  // The constructor body runs after the members are built, so opener already exists when the app
  // is given its address.
  Rig() : ServiceApp(options()) { app().opener = &opener; }
  static Options options() {
    Options o;
    o.signed_in = false;
    o.service_is_base = true;
    return o;
  }

  // Instead of opening a window, open_main records the address it was given. The lambda keeps
  // this, so the Rig must outlive the hand-off that uses these options.
  GoogleOptions hand_off_options() {
    GoogleOptions o;
    o.open_main = [this](app::App&, const std::string& address) {
      std::lock_guard g(m);
      opened_main.push_back(address);
    };
    o.listen = auth::ListenLimits{std::chrono::milliseconds(200), 8192, 1024};
    return o;
  }
  // The options and next are copied into the task. A future from std::async waits in its
  // destructor, and the tests declare it after the Rig, so the thread has ended before the Rig
  // goes away.
  std::future<void> start(std::optional<std::string> next) {
    return std::async(std::launch::async, [this, next, o = hand_off_options()] {
      google_hand_off(app(), next, stop.get_token(), o);
    });
  }
  // The nth address the browser was asked to open (from 1).
  std::string browser_page(size_t n) {
    // At most 5000 rounds of at least 1 ms each, so a hand-off that never opens the browser ends
    // in an empty address and a failed check, not an endless wait.
    for (int i = 0; i < 5000 && opener.urls().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto urls = opener.urls();
    return urls.size() >= n ? urls[n - 1] : "";
  }
  int get(const std::string& address) { return browser.get(address); }
  // The browser signs in with Google at the service and comes back to the listener.
  int follow(const std::string& address) { return browser.follow(address); }
  // Hands out a copy made under the lock, so the caller can look through it without holding m.
  std::vector<std::string> main_pages() {
    std::lock_guard g(m);
    return opened_main;
  }

  testing::FakeOpener opener;
  testing::TestBrowser browser{svc, client};
  std::stop_source stop;
  std::mutex m;
  std::vector<std::string> opened_main;
};

// True once the hand-off's thread has finished, within ten seconds. The tests check it before they
// read the main pages, the pending code or the captured error output, which are complete only
// then.
bool done(std::future<void>& f) { return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

TEST(Google, BringsTheBrowsersCodeBackIntoTheMainWindow) {
  Rig rig;
  ::testing::internal::CaptureStderr();
  // The question mark and equals sign in next must survive being carried as one query value; the
  // last pair of the finish address is checked for that below.
  auto hand_off = rig.start("/focus?tab=2");
  const std::string page = rig.browser_page(1);
  auto parsed = url::parse(page);
  ASSERT_TRUE(parsed.ok()) << page;
  EXPECT_EQ(parsed->origin() + parsed->pathname(), rig.svc.base_url() + "/auth/google");
  const auto q = parsed->query_pairs();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].first, "desktop");
  EXPECT_EQ(q[1].first, "port");
  const std::string port = q[1].second;

  // The server is read once: a change meanwhile does not move the hand-off.
  app::update(rig.app(), [](app::Shared& s) { s.current_snapshot.server = "https://elsewhere.example"; });
  // A site icon and a wrong challenge are turned away; the wait goes on.
  EXPECT_EQ(rig.get("http://127.0.0.1:" + port + "/favicon.ico"), 404);
  EXPECT_EQ(rig.get("http://127.0.0.1:" + port + "/desktop?desktop=forged&code=x"), 404);
  // This stands for the whole trip through the service and back to the listener, so 200 means that
  // the listener took the code.
  EXPECT_EQ(rig.follow(page), 200);
  ASSERT_TRUE(done(hand_off));
  // Neither the two refused requests nor the success may write anything.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const auto pages = rig.main_pages();
  ASSERT_EQ(pages.size(), 1u);
  auto finish = url::parse(pages[0]);
  ASSERT_TRUE(finish.ok());
  // Still the first server, although the snapshot has named another one since the browser was
  // opened.
  EXPECT_EQ(finish->origin() + finish->pathname(), rig.svc.base_url() + "/auth/desktop");
  const auto f = finish->query_pairs();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].first, "code");
  EXPECT_EQ(f[1].first, "verifier");
  EXPECT_EQ(f[2], (std::pair<std::string, std::string>("next", "/focus?tab=2")));
  // The code kept as pending must be the same one that the main window was sent to finish with.
  EXPECT_EQ(rig.timer().pending_desktop_code.get(), f[0].second);
  // The service takes the code with the verifier of the challenge it was given.
  EXPECT_EQ(rig.get(pages[0]), 200);
  EXPECT_TRUE(rig.svc.desktop_signed_in());
}

// A missing next must leave the pair out altogether, not send it empty.
TEST(Google, WithoutNextTheFinishCarriesOnlyCodeAndVerifier) {
  Rig rig;
  auto hand_off = rig.start(std::nullopt);
  EXPECT_EQ(rig.follow(rig.browser_page(1)), 200);
  ASSERT_TRUE(done(hand_off));
  const auto pages = rig.main_pages();
  ASSERT_EQ(pages.size(), 1u);
  const auto f = url::parse(pages[0])->query_pairs();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].first, "code");
  EXPECT_EQ(f[1].first, "verifier");
}

TEST(Google, TwoHandOffsListenOnTwoPortsAndTheLastCodeStands) {
  Rig rig;
  auto first = rig.start(std::nullopt);
  // Waiting for the first page before starting the second hand-off fixes which address belongs to
  // which, since both go through the same opener.
  const std::string one = rig.browser_page(1);
  auto second = rig.start(std::nullopt);
  const std::string two = rig.browser_page(2);
  EXPECT_NE(url::form_get(url::parse(one)->query_pairs(), "port"), url::form_get(url::parse(two)->query_pairs(), "port"));
  EXPECT_EQ(rig.follow(one), 200);
  ASSERT_TRUE(done(first));
  // Read between the two finishes, because the second one replaces it.
  const auto first_code = rig.timer().pending_desktop_code.get();
  EXPECT_EQ(rig.follow(two), 200);
  ASSERT_TRUE(done(second));
  EXPECT_NE(rig.timer().pending_desktop_code.get(), first_code);
  EXPECT_EQ(rig.main_pages().size(), 2u);
}

TEST(Google, FailuresWriteOneLineAndChangeNoWindow) {
  {
    Rig rig;
    ::testing::internal::CaptureStderr();
    auto hand_off = rig.start(std::nullopt);
    rig.browser_page(1);
    // The clock is a fake that moves only when told. The hand-off must already be waiting on it,
    // or the time could pass before its limit starts to count.
    ASSERT_TRUE(rig.fx.clock.wait_for_waiters(1));
    rig.fx.clock.advance(std::chrono::seconds(600));
    ASSERT_TRUE(done(hand_off));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Morva Timer couldn't sign in with Google: Sign-in took too long. Try again.\n");
    EXPECT_TRUE(rig.main_pages().empty());
    EXPECT_EQ(rig.timer().pending_desktop_code.get(), std::nullopt);
  }
  {
    Rig rig;
    // The opener's own text is what the user must see after the fixed beginning of the line.
    rig.opener.fail_open = "No browser is set.";
    ::testing::internal::CaptureStderr();
    auto hand_off = rig.start(std::nullopt);
    ASSERT_TRUE(done(hand_off));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Morva Timer couldn't sign in with Google: No browser is set.\n");
    EXPECT_TRUE(rig.main_pages().empty());
  }
  {
    // The program ending is no failure to report.
    Rig rig;
    ::testing::internal::CaptureStderr();
    auto hand_off = rig.start(std::nullopt);
    rig.browser_page(1);
    // The page has been opened by now, so the stop reaches a hand-off that has begun; it must end
    // without a word.
    rig.stop.request_stop();
    ASSERT_TRUE(done(hand_off));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
}  // namespace morva::window
