// Recording fakes of the desktop facilities that `run` registers; each can
// be told to fail, and each hands its handlers to the test.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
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

class FakeSingleInstance : public platform::SingleInstance {
 public:
  Result<platform::InstanceRole> claim(std::vector<std::string> args, std::string cwd,
                                       platform::SecondLaunch on_second_launch) override {
    std::lock_guard g(m_);
    claimed_args = std::move(args);
    claimed_cwd = std::move(cwd);
    handler_ = std::move(on_second_launch);
    if (fail_claim) return fail(*fail_claim);
    return role;
  }
  // Runs the handler as a second launch would.
  void second_launch(std::vector<std::string> args, std::string cwd) {
    platform::SecondLaunch h;
    {
      std::lock_guard g(m_);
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

class FakeShortcuts : public platform::Shortcuts {
 public:
  Status register_shortcut(std::string_view accelerator, std::function<void(platform::KeyState)> handler) override {
    std::lock_guard g(m_);
    calls.push_back("register " + std::string(accelerator));
    for (const auto& [bad, text] : refused) {
      if (bad == accelerator) return fail(text);
    }
    registered = std::string(accelerator);
    handler_ = std::move(handler);
    return ok();
  }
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
    if (h) h(state);
  }

  // Accelerators the registry refuses, with its text.
  std::vector<std::pair<std::string, std::string>> refused;
  FailWith fail_unregister;
  std::optional<std::string> registered;
  std::vector<std::string> calls;

 private:
  std::mutex m_;
  std::function<void(platform::KeyState)> handler_;
};

class FakeOpener : public platform::Opener {
 public:
  Status open_url(std::string_view url) override {
    std::lock_guard g(m_);
    opened.emplace_back(url);
    if (fail_open) return fail(*fail_open);
    return ok();
  }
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

}  // namespace morva::testing
