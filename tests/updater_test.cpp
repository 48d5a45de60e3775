/*
 * Checks the self-update from the key that turns it on to the install and restart, with a fake
 * updater that logs its steps and a clock moved by hand. The watcher runs as a task: it asks,
 * downloads, puts the package into the app's update slot and reports the version. install() later
 * works from that slot, so the install tests fill it directly and need no watcher. A test must see
 * the watcher asleep before it moves the clock, or the two would race.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/bodies.h"
#include "app/channel.h"
#include "app/self_update.h"
#include "fakes/app_fixture.h"
#include "fakes/platform_fakes.h"

using morva::json::Json;
using morva::testing::AppFixture;
using morva::testing::FakeUpdaterFactory;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr const char* kKey = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk=";

morva::platform::Release release(std::string version) {
  return morva::platform::Release{version, "https://morva.example/p/" + version, "c2ln", std::nullopt, std::nullopt};
}

// An application with the fake updater and a registered update slot, as a
// start with an update key makes it.
struct Updating : AppFixture {
  Updating() {
    app.updater = &factory;
    app.plugins = Json{{"updater", {{"pubkey", kKey}}}};
  }

  // Starts the watcher; its on-ready action records the versions.
  void watch() {
    morva::updater::watch(app, [this](const std::string& v) {
      // Runs on the watcher's side while the test reads from its own, so both go through the lock.
      std::lock_guard g(m);
      ready.push_back(v);
    });
    ASSERT_TRUE(clock.wait_for_waiters(1));
  }
  // Moves the clock on; when the watcher is due, waits until it has made
  // `updaters` updaters in all and sleeps again or has ended.
  void pass(morva::runtime::Duration d, std::optional<size_t> updaters = std::nullopt) {
    clock.advance(d);
    if (!updaters) return;
    // The total of updaters made shows that the watcher woke for this attempt; a sleeper alone
    // could still be the one from before. The second half shows that the attempt is over, either
    // asleep again or ended. The loop gives up after about 10 s of real time (5000 times 2 ms).
    auto settled = [&] {
      return factory.script->count("make") >= *updaters && (clock.waiters() == 1 || app.tasks.running() == 0);
    };
    for (int i = 0; i < 5000 && !settled(); ++i) std::this_thread::sleep_for(milliseconds(2));
    ASSERT_TRUE(settled());
  }
  std::vector<std::string> versions() {
    std::lock_guard g(m);
    return ready;
  }
  // An update downloaded as the watcher would have kept it.
  void keep(std::string version) {
    auto made = factory.make(Json::object());
    auto& u = *made;
    std::shared_ptr<morva::platform::Updater> shared(std::move(u));
    auto package = shared->download(release(version), {});
    app.updates.put(morva::updater::Ready{shared, *package});
    // Drops the make and download just logged, so that a test sees only the steps of its own
    // install.
    factory.script->calls.clear();
  }

  FakeUpdaterFactory factory;
  std::mutex m;
  std::vector<std::string> ready;
};

}  // namespace

// Both ways of asking must agree: configured() on the bare settings and enabled() on the app that
// holds them. A missing, non-text or blank key means off, without an error; white space around a
// real key does no harm.
TEST(UpdaterEnabled, OnlyWithAPublicKeyThatIsNotBlank) {
  struct Case {
    const char* name;
    Json plugins;
    bool on;
  };
  const Case cases[] = {
      {"no plugin settings", nullptr, false},
      {"no updater", Json{{"deep-link", Json::object()}}, false},
      {"no key", Json{{"updater", {{"endpoints", Json::array()}}}}, false},
      {"a key that is not a text", Json{{"updater", {{"pubkey", 152}}}}, false},
      {"an empty key", Json{{"updater", {{"pubkey", ""}}}}, false},
      {"white space only", Json{{"updater", {{"pubkey", " \t\n "}}}}, false},
      {"a key", Json{{"updater", {{"pubkey", kKey}}}}, true},
      {"a key with white space around", Json{{"updater", {{"pubkey", std::string(" ") + kKey + "\n"}}}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(morva::updater::configured(c.plugins), c.on) << c.name;
    AppFixture fx;
    fx.app.plugins = c.plugins;
    EXPECT_EQ(morva::updater::enabled(fx.app), c.on) << c.name;
  }
}

// Each wait is checked 1 ms before its end and again at its end, which pins both 20 s and 6 h. The
// third attempt finds 0.5.0, so the counts stop at three.
TEST(UpdaterWatch, AsksAfterTwentySecondsThenEverySixHoursUntilAnUpdateIsReady) {
  Updating u;
  u.watch();
  u.pass(seconds(20) - milliseconds(1));
  EXPECT_EQ(u.factory.script->count("check"), 0u);
  u.pass(milliseconds(1), 1);
  EXPECT_EQ(u.factory.script->lines(), (std::vector<std::string>{std::string("make ") + kKey, "check"}));

  u.pass(hours(6) - milliseconds(1));
  EXPECT_EQ(u.factory.script->count("check"), 1u);
  u.pass(milliseconds(1), 2);
  // Each attempt builds a fresh updater.
  EXPECT_EQ(u.factory.script->count("make"), 2u);
  EXPECT_EQ(u.factory.script->count("check"), 2u);
  EXPECT_TRUE(u.versions().empty());

  // Set while the watcher sleeps, so the next attempt is the first to see it.
  u.factory.script->offer = release("0.5.0");
  u.pass(hours(6), 3);
  EXPECT_EQ(u.factory.script->count("download 0.5.0"), 1u);
  EXPECT_EQ(u.versions(), std::vector<std::string>{"0.5.0"});
  // Taking the package also empties the slot. The watcher still doesn't ask again, because it
  // ended once the update was ready.
  auto waiting = u.app.updates.take();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->version(), "0.5.0");

  // Ready: the watcher has ended and never asks again in this run.
  EXPECT_EQ(u.app.tasks.running(), 0u);
  u.clock.advance(hours(24));
  EXPECT_EQ(u.factory.script->count("check"), 3u);
}

// Whichever step fails, one line goes to stderr, nothing is kept or announced, and the watcher
// lives on for the next attempt.
TEST(UpdaterWatch, EachFailureWritesItsLineAndWaitsSixHours) {
  struct Case {
    const char* name;
    std::function<void(morva::testing::UpdaterScript&)> arrange;
    std::string line;
  };
  const Case cases[] = {
      {"the updater can't be built", [](auto& s) { s.fail_make = "the update key is not a minisign public key"; },
       "Morva Timer can't update itself: the update key is not a minisign public key\n"},
      {"asking fails", [](auto& s) { s.fail_check = "morva.example answered 500"; },
       "Morva Timer couldn't ask for an update: morva.example answered 500\n"},
      {"the download fails",
       [](auto& s) {
         s.offer = release("0.5.0");
         s.fail_download = "the package's signature does not match it";
       },
       "Morva Timer couldn't download 0.5.0: the package's signature does not match it\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Updating u;
    c.arrange(*u.factory.script);
    u.watch();
    ::testing::internal::CaptureStderr();
    u.pass(seconds(20), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_TRUE(u.versions().empty());
    EXPECT_FALSE(u.app.updates.take());
    EXPECT_FALSE(morva::app::snapshot(u.app).update);
    // A make that fails is counted too, so the next attempt shows as one more in all three cases.
    const size_t makes = u.factory.script->count("make");
    ::testing::internal::CaptureStderr();
    u.pass(hours(6), makes + 1);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(u.factory.script->count("make"), makes + 1);
  }
}

TEST(UpdaterInstall, NothingReadyYet) {
  Updating u;
  auto answer = morva::updater::install(u.app);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "No update is ready yet.");
}

// The same answer must reach the popover's page when it asks through the command, not only a
// direct caller.
TEST(UpdaterInstall, TheCommandWithAnEmptySlotAnswersNothingIsReady) {
  Updating u;
  morva::app::serve_commands(u.app, morva::testing::access_at_start(),
                             std::make_shared<morva::app::AppBodies>(u.app));
  auto answer = u.shell.invoke_from("popover", morva::testing::kAppPage, "install_update", "{}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "No update is ready yet.");
}

// The restart comes after the install, and the slot is empty once both have succeeded.
TEST(UpdaterInstall, InstallsTheWaitingPackageAndRestarts) {
  Updating u;
  u.keep("0.5.0");
  EXPECT_TRUE(morva::updater::install(u.app).ok());
  EXPECT_EQ(u.factory.script->lines(), (std::vector<std::string>{"install 0.5.0", "restart"}));
  EXPECT_FALSE(u.app.updates.take());
}

// A read-only file system (EROFS) gets a fixed text of its own; other failures quote the
// platform's message after a common opening. A failed restart counts as a failed update although
// the install went through, so the package stays in the slot and is installed again on the next
// try.
TEST(UpdaterInstall, AFailureKeepsTheUpdateWaitingWithTheTextForTheError) {
  struct Case {
    const char* name;
    std::optional<morva::platform::InstallError> install;
    std::optional<std::string> restart;
    std::string text;
  };
  const Case cases[] = {
      {"read-only file system",
       morva::platform::InstallError{"can't write /opt/morva: Read-only file system", EROFS}, {},
       morva::updater::kReadOnlyText},
      {"no permission", morva::platform::InstallError{"can't write /opt/morva: Permission denied", EACCES}, {},
       "Morva Timer couldn't update: can't write /opt/morva: Permission denied"},
      {"the restart fails", {}, "can't start /opt/morva/morva-timer: No such file or directory",
       "Morva Timer couldn't update: can't start /opt/morva/morva-timer: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Updating u;
    u.keep("0.5.0");
    u.factory.script->fail_install = c.install;
    u.factory.script->fail_restart = c.restart;
    auto first = morva::updater::install(u.app);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), c.text);

    // The same package is tried again.
    u.factory.script->fail_install.reset();
    u.factory.script->fail_restart.reset();
    EXPECT_TRUE(morva::updater::install(u.app).ok());
    ASSERT_FALSE(u.factory.script->installed.empty());
    // The fake's package is the version's text as bytes, so this proves that the retry used the
    // 0.5.0 kept at the start, with no new download.
    EXPECT_EQ(u.factory.script->installed.back(), (std::vector<uint8_t>{'0', '.', '5', '.', '0'}));
  }
}
