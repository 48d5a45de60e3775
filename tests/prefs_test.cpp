/*
 * Checks how preferences reach settings.json, either at once through save_settings or after a
 * quiet period through save_soon. Both write the values held in memory at the moment of writing,
 * so a delayed save also carries later changes. The tests run on real temporary directories and
 * threads but with a fake clock: a test waits until the saving task sleeps on the clock, advances
 * it, then waits for the task to end before reading the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/prefs.h"
#include "fakes/app_fixture.h"
#include "fakes/fixtures.h"
#include "settings.h"

using namespace morva;
using morva::settings::Settings;
using morva::testing::AppFixture;
using morva::testing::TempDir;
namespace fs = std::filesystem;

// The older key is read into window_at, and saving renders only the known settings, so one load
// and save converts the file.
TEST(SaveSettings, PopoverAtIsWrittenBackAsWindowAtAndUnknownKeysGo) {
  TempDir dir;
  dir.write("settings.json", R"({"popoverAt":[10,20],"floating":true,"extra":1})");
  AppFixture f(settings::load(dir.path), std::nullopt, dir.path);
  save_settings(f.app);
  auto text = dir.read("settings.json");
  ASSERT_TRUE(text);
  auto back = settings::parse(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->window_at, (settings::Point{10, 20}));
  EXPECT_EQ(back->floating, true);
  EXPECT_EQ(text->find("popoverAt"), std::string::npos);
  EXPECT_EQ(text->find("extra"), std::string::npos);
}

// Neither a nor b exists beforehand, so saving has to create both levels.
TEST(SaveSettings, SaveCreatesTheDirectoryAndWritesTheWholeFile) {
  TempDir dir;
  auto nested = dir.path / "a" / "b";
  AppFixture f(Settings{}, std::nullopt, nested);
  save_settings(f.app);
  EXPECT_EQ(morva::testing::read_file(nested / "settings.json"), settings::render(Settings{}));
  // No temporary file is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(nested)) ++entries;
  EXPECT_EQ(entries, 1u);
}

// No directory means there is nowhere to save, which is not a failure and must not be reported as
// one.
TEST(SaveSettings, SaveWithoutADirectoryDoesNothing) {
  AppFixture f;
  ::testing::internal::CaptureStderr();
  save_settings(f.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SaveSettings, AFailedSaveIsOneLineAndKeepsTheValues) {
  TempDir dir;
  dir.write("plain-file", "x");
  // The parent of the wanted directory is an ordinary file, so creating it fails with "Not a
  // directory" whatever the user's permissions.
  AppFixture f(Settings{}, std::nullopt, dir.path / "plain-file" / "dir");
  f.timer().prefs.with([](Settings& s) { s.pinned = false; });
  ::testing::internal::CaptureStderr();
  save_settings(f.app);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Morva Timer couldn't keep its settings: Not a directory\n");
  EXPECT_EQ(f.timer().prefs.get().pinned, false);
}

// The message is tied to a run of failures, not to a single call: the first one speaks, the next
// two are silent, and only a successful save makes the following failure speak again.
TEST(SaveSettings, ARepeatedFailureIsSaidOnceUntilASaveSucceeds) {
  TempDir dir;
  dir.write("plain-file", "x");
  AppFixture f(Settings{}, std::nullopt, dir.path / "plain-file" / "dir");
  // Runs one save and returns just what that save printed.
  auto said = [&] {
    ::testing::internal::CaptureStderr();
    save_settings(f.app);
    return ::testing::internal::GetCapturedStderr();
  };
  const std::string line = "Morva Timer couldn't keep its settings: Not a directory\n";
  EXPECT_EQ(said(), line);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(said(), "");
  // Once the directory can be made, saves land; a later failure is news again.
  fs::remove(dir.path / "plain-file");
  EXPECT_EQ(said(), "");
  EXPECT_TRUE(fs::exists(dir.path / "plain-file" / "dir" / "settings.json"));
  // Puts the obstacle back: the directory and its file go, and an ordinary file takes the name
  // again.
  fs::remove_all(dir.path / "plain-file");
  dir.write("plain-file", "x");
  EXPECT_EQ(said(), line);
}

// A reader parses the file over and over while four threads save 40 times each. Any half-written
// state counts as broken, and an older save that lands after a newer one shows as a final height
// other than 4 × 40 = 160.
TEST(SaveSettings, OverlappingSavesAlwaysLeaveAWholeFileAndEndWithTheLast) {
  TempDir dir;
  AppFixture f(Settings{}, std::nullopt, dir.path);
  std::atomic<int> next{0};
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, broken{0};

  std::thread reader([&] {
    while (!done.load()) {
      auto text = dir.read("settings.json");
      // Until the first save lands there is no file, which is not an error.
      if (!text) continue;
      ++reads;
      if (!settings::parse(*text)) ++broken;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        // The number is drawn inside the call that stores it, so the last value stored is also the
        // highest. Drawn outside, a slower thread could store a lower one last.
        f.timer().prefs.with([&](Settings& s) { s.height = next.fetch_add(1) + 1; });
        save_settings(f.app);
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();

  EXPECT_EQ(broken.load(), 0) << "of " << reads.load() << " reads";
  auto last = settings::parse(dir.read("settings.json").value());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->height, 160.0);
  // Overlapping saves must not leave temporary files behind either.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 1u);
}

namespace {

// Waits until the debounced save's task has ended.
void settle_tasks(AppFixture& f) {
  while (f.app.tasks.running() > 0) std::this_thread::yield();
}

}  // namespace

// The calls come at 0, 100, 200, 300 and 400 ms, so the save is due at 400 + 600 = 1000 ms. At 999
// ms nothing is written yet; one millisecond later the file holds the last height, 504.
TEST(SaveSoon, ABurstSavesOnce600msAfterTheLastCallWithOneWaiter) {
  TempDir dir;
  AppFixture f(Settings{}, std::nullopt, dir.path);
  for (int i = 0; i < 5; ++i) {
    if (i > 0) f.clock.advance(std::chrono::milliseconds(100));
    f.timer().prefs.with([&](Settings& s) { s.height = 500 + i; });
    save_soon(f.app);
  }
  // A drag sends a move event per pixel: one task waits for the whole burst.
  ASSERT_TRUE(f.clock.wait_for_waiters(1));
  EXPECT_EQ(f.app.tasks.running(), 1u);
  // The first call's deadline passes; the burst's does not.
  f.clock.advance(std::chrono::milliseconds(599));
  EXPECT_EQ(f.app.tasks.running(), 1u);
  EXPECT_FALSE(dir.read("settings.json"));
  f.clock.advance(std::chrono::milliseconds(1));
  // Advancing the clock only releases the task; the write happens on its own thread and must be
  // waited for.
  settle_tasks(f);
  auto saved = settings::parse(dir.read("settings.json").value());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->height, 504.0);

  // A later burst is waited for and saved again.
  f.timer().prefs.with([&](Settings& s) { s.height = 700; });
  // The first task has ended by now, so this call has to start a new one.
  save_soon(f.app);
  ASSERT_TRUE(f.clock.wait_for_waiters(1));
  f.clock.advance(std::chrono::milliseconds(600));
  settle_tasks(f);
  EXPECT_EQ(settings::parse(dir.read("settings.json").value())->height, 700.0);
}

// A change made just before quitting must not be lost with the wait.
TEST(SaveSoon, APendingSaveIsWrittenWhenTheApplicationEnds) {
  // The clock never moves here, so the file can only come from the fixture being destroyed at the
  // end of the inner block.
  TempDir dir;
  {
    AppFixture f(Settings{}, std::nullopt, dir.path);
    f.timer().prefs.with([](Settings& s) { s.pinned = false; });
    save_soon(f.app);
    ASSERT_TRUE(f.clock.wait_for_waiters(1));
  }
  ASSERT_TRUE(dir.read("settings.json"));
  EXPECT_EQ(settings::parse(*dir.read("settings.json"))->pinned, false);
}

// The change to pinned comes after both calls and is never announced. It reaches the file only if
// the pending save survives the direct one and reads the preferences when it writes, not when it
// was asked for.
TEST(SaveSoon, ADirectSaveInBetweenDoesNotCancelIt) {
  TempDir dir;
  AppFixture f(Settings{}, std::nullopt, dir.path);
  save_soon(f.app);
  ASSERT_TRUE(f.clock.wait_for_waiters(1));
  save_settings(f.app);
  f.timer().prefs.with([](Settings& s) { s.pinned = false; });
  f.clock.advance(std::chrono::milliseconds(600));
  settle_tasks(f);
  EXPECT_EQ(settings::parse(dir.read("settings.json").value())->pinned, false);
}
