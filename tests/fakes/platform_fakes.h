// Recording fakes of the desktop facilities that `run` registers; each can
// be told to fail, and each hands its handlers to the test.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/links.h"
#include "platform/login_item.h"
#include "platform/opener.h"
#include "platform/shortcuts.h"
#include "platform/single_instance.h"
#include "platform/updater.h"

namespace morva::testing {

// A failure to give once set: the text the operation fails with.
using FailWith = std::optional<std::string>;

// Answers a claim with the preset role and keeps the handler, so that a test can play the second
// launch itself.
class FakeSingleInstance : public platform::SingleInstance {
 public:
  Result<platform::InstanceRole> claim(std::vector<std::string> args, std::string cwd,
                                       platform::SecondLaunch on_second_launch) override {
    std::lock_guard g(m_);
    claimed_args = std::move(args);
    claimed_cwd = std::move(cwd);
    // Stored before the failure check, so the arguments can be looked at, and the handler reached,
    // after a failed claim too.
    handler_ = std::move(on_second_launch);
    if (fail_claim) return fail(*fail_claim);
    return role;
  }
  // Runs the handler as a second launch would.
  void second_launch(std::vector<std::string> args, std::string cwd) {
    platform::SecondLaunch h;
    {
      std::lock_guard g(m_);
      // Copied under the lock and run without it: a handler that calls back into the fake would
      // otherwise lock the same mutex twice.
      h = handler_;
    }
    if (h) h(std::move(args), std::move(cwd));
  }

  platform::InstanceRole role = platform::InstanceRole::First;
  FailWith fail_claim;
  std::vector<std::string> claimed_args;
  std::string claimed_cwd;

 private:
  std::mutex m_;
  platform::SecondLaunch handler_;
};

// Covers both ways a link comes in: current() gives those present at the start, arrive() hands
// later ones to the handler.
class FakeLinks : public platform::Links {
 public:
  Result<std::vector<std::string>> current() override {
    std::lock_guard g(m_);
    if (fail_current) return fail(*fail_current);
    return links;
  }
  void on_open(std::function<void(std::string)> handler) override {
    std::lock_guard g(m_);
    handler_ = std::move(handler);
  }
  // Delivers links as the desktop would while the program runs.
  void arrive(std::string urls_json) {
    // The text goes to the handler unparsed. Without a handler it is dropped, so a test can check
    // has_handler() first.
    std::function<void(std::string)> h;
    {
      std::lock_guard g(m_);
      h = handler_;
    }
    if (h) h(std::move(urls_json));
  }
  bool has_handler() {
    std::lock_guard g(m_);
    return static_cast<bool>(handler_);
  }

  std::vector<std::string> links;
  FailWith fail_current;

 private:
  std::mutex m_;
  std::function<void(std::string)> handler_;
};

// Plays the desktop's shortcut registry: a registration may wait on the user, be refused, or be
// bound to other keys than asked. It holds one registration at a time, and a later success
// replaces the earlier one.
class FakeShortcuts : public platform::Shortcuts {
 public:
  Result<platform::BoundKeys> register_shortcut(std::string_view accelerator,
                                                std::function<void(platform::KeyState)> handler,
                                                std::stop_token stop = {}) override {
    std::unique_lock g(m_);
    // Recorded before the wait and the refusals, so the list shows attempts, not successes.
    calls.push_back("register " + std::string(accelerator));
    if (waits_on_user) {
      // Like a desktop's confirmation dialog: until the test answers.
      registering_thread = std::this_thread::get_id();
      waiting_ = true;
      // The wait lets go of the mutex, which answer() and waiting() need. It ends on an answer, a
      // stop request or the timeout, and gives the condition's value at that point. An answer
      // given beforehand ends it at once.
      const bool answered = answered_cv_.wait_for(g, stop, std::chrono::seconds(5), [&] { return answered_; });
      waiting_ = false;
      // Spends the answer, so that the next registration waits for its own.
      answered_ = false;
      // Looked at before the answer, so a stop wins when both have come.
      if (stop.stop_requested()) return fail("given up");
      if (!answered) return fail("no answer");
    }
    // Past this loop the registration succeeds. A refused one leaves the earlier accelerator and
    // its handler in place.
    for (const auto& [bad, text] : refused) {
      if (bad == accelerator) return fail(text);
    }
    // Holds the accelerator asked for, even when `binds` answers with other keys.
    registered = std::string(accelerator);
    handler_ = std::move(handler);
    for (const auto& [asked, keys] : binds) {
      if (asked == accelerator) return keys;
    }
    // Without an entry in `binds` the desktop grants what was asked.
    return platform::BoundKeys(std::string(accelerator));
  }
  void on_rebound(std::function<void(platform::BoundKeys)> handler) override {
    std::lock_guard g(m_);
    rebound_ = std::move(handler);
  }
  // The user binds other keys (or none) in the desktop's settings.
  void rebind(platform::BoundKeys keys) {
    std::function<void(platform::BoundKeys)> h;
    {
      std::lock_guard g(m_);
      // Copied out so that the handler runs without the lock, as in press().
      h = rebound_;
    }
    if (h) h(std::move(keys));
  }
  bool available() override { return offered; }
  // The same flag makes a registration wait, so this answer and the behaviour agree.
  bool may_wait_on_user() override { return waits_on_user; }
  // Whether a registration waits on the user now.
  bool waiting() {
    std::lock_guard g(m_);
    return waiting_;
  }
  // The user confirms: the waiting registration goes on.
  void answer() {
    {
      std::lock_guard g(m_);
      // Stays set until a waiting registration uses it, so an answer may come before the wait
      // begins.
      answered_ = true;
    }
    answered_cv_.notify_all();
  }
  // Drops the registration before it looks at the failure, so the keys are gone even when it
  // reports one. The handler for rebound keys stays.
  Status unregister_all() override {
    std::lock_guard g(m_);
    calls.push_back("unregister_all");
    registered.reset();
    handler_ = nullptr;
    if (fail_unregister) return fail(*fail_unregister);
    return ok();
  }
  void press(platform::KeyState state) {
    std::function<void(platform::KeyState)> h;
    {
      std::lock_guard g(m_);
      h = handler_;
    }
    // Empty before the first registration and after unregister_all, when a press does nothing.
    if (h) h(state);
  }

  // Accelerators the registry refuses, with its text.
  std::vector<std::pair<std::string, std::string>> refused;
  // Accelerators for which the desktop binds other keys, or none.
  std::vector<std::pair<std::string, platform::BoundKeys>> binds;
  // False: the desktop offers no global shortcuts at all.
  std::atomic<bool> offered{true};
  FailWith fail_unregister;
  std::optional<std::string> registered;
  std::vector<std::string> calls;
  // Each registration waits on the user (answer()), at most 5 s.
  bool waits_on_user = false;
  std::thread::id registering_thread;

 private:
  std::mutex m_;
  // The _any variant, because its waits accept a stop token and those of std::condition_variable
  // do not.
  std::condition_variable_any answered_cv_;
  bool waiting_ = false;
  bool answered_ = false;
  std::function<void(platform::KeyState)> handler_;
  std::function<void(platform::BoundKeys)> rebound_;
};

// Keeps addresses and paths in one list, in the order they were asked for.
class FakeOpener : public platform::Opener {
 public:
  Status open_url(std::string_view url) override {
    std::lock_guard g(m_);
    // Added before the failure check, so urls() includes attempts that failed.
    opened.emplace_back(url);
    if (fail_open) return fail(*fail_open);
    return ok();
  }
  // open_url takes the lock; taking it here as well would lock the mutex twice.
  Status open_path(const std::filesystem::path& path) override { return open_url(path.string()); }
  std::vector<std::string> urls() {
    std::lock_guard g(m_);
    return opened;
  }

  FailWith fail_open;

 private:
  std::mutex m_;
  std::vector<std::string> opened;
};

// `enabled` changes when a call succeeds, so after a failed enable or disable is_enabled still
// gives the earlier state.
class FakeLoginItem : public platform::LoginItem {
 public:
  Status enable() override {
    std::lock_guard g(m_);
    calls.push_back("enable");
    if (fail_enable) return fail(*fail_enable);
    enabled = true;
    return ok();
  }
  Status disable() override {
    std::lock_guard g(m_);
    calls.push_back("disable");
    if (fail_disable) return fail(*fail_disable);
    enabled = false;
    return ok();
  }
  Result<bool> is_enabled() override {
    std::lock_guard g(m_);
    calls.push_back("is_enabled");
    if (fail_query) return fail(*fail_query);
    return enabled;
  }

  bool enabled = false;
  FailWith fail_enable, fail_disable, fail_query;
  std::vector<std::string> calls;

 private:
  std::mutex m_;
};

// What the fake updaters do, shared by every updater the factory makes, and
// what they were asked, one line per call.
struct UpdaterScript {
  // Open to the updaters, which hold it while they read the answers below.
  std::mutex m;
  FailWith fail_make, fail_check, fail_download, fail_restart;
  std::optional<platform::InstallError> fail_install;
  // What the endpoint offers; none for no update.
  std::optional<platform::Release> offer;
  std::vector<std::string> calls;
  // The bytes of the packages installed, in order.
  std::vector<std::vector<uint8_t>> installed;

  // Takes the lock itself, so callers record first and lock m afterwards; the other order would
  // lock it twice.
  void record(std::string line) {
    std::lock_guard g(m);
    calls.push_back(std::move(line));
  }
  std::vector<std::string> lines() {
    std::lock_guard g(m);
    return calls;
  }
  size_t count(std::string_view prefix) {
    std::lock_guard g(m);
    size_t n = 0;
    // rfind from position 0 matches at the start alone, and the comparison adds 1 or 0: "download"
    // counts the line "download 1.2".
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

// Has no state but the script, so a test can change the answers after the updater was made.
class FakeUpdater : public platform::Updater {
 public:
  explicit FakeUpdater(std::shared_ptr<UpdaterScript> script) : script_(std::move(script)) {}

  Result<std::optional<platform::Release>> check(std::stop_token) override {
    script_->record("check");
    std::lock_guard g(script_->m);
    if (script_->fail_check) return fail(*script_->fail_check);
    return script_->offer;
  }
  Result<platform::VerifiedPackage> download(const platform::Release& release, std::stop_token) override {
    script_->record("download " + release.version);
    std::lock_guard g(script_->m);
    if (script_->fail_download) return fail(*script_->fail_download);
    // The bytes are the characters of the version, so "1.2" gives 49, 46, 50, and `installed`
    // shows which release came through.
    return platform::VerifiedPackage{release, std::vector<uint8_t>(release.version.begin(), release.version.end())};
  }
  std::optional<platform::InstallError> install(const platform::VerifiedPackage& package) override {
    script_->record("install " + package.release.version);
    std::lock_guard g(script_->m);
    // A set error leaves `installed` as it was, though the attempt is among the calls.
    if (script_->fail_install) return script_->fail_install;
    script_->installed.push_back(package.bytes);
    return std::nullopt;
  }
  Status restart() override {
    script_->record("restart");
    std::lock_guard g(script_->m);
    if (script_->fail_restart) return fail(*script_->fail_restart);
    return ok();
  }

 private:
  std::shared_ptr<UpdaterScript> script_;
};

class FakeUpdaterFactory : public platform::UpdaterFactory {
 public:
  Result<std::unique_ptr<platform::Updater>> make(const json::Json& settings) override {
    // Settings without a pubkey give the line "make " with nothing after the blank.
    script->record("make " + settings.value("pubkey", std::string()));
    std::lock_guard g(script->m);
    if (script->fail_make) return fail(*script->fail_make);
    return std::unique_ptr<platform::Updater>(std::make_unique<FakeUpdater>(script));
  }
  void remove_leftovers() override { script->record("remove_leftovers"); }

  // Shared with the updaters made here, so the script lives as long as the last of them.
  std::shared_ptr<UpdaterScript> script = std::make_shared<UpdaterScript>();
};

}  // namespace morva::testing
