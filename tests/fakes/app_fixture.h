// An application handle over the recording shell and a manual clock, with a
// registered `Timer` as a start would make it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "acl.h"
#include "app/app.h"
#include "fakes/shell_fake.h"
#include "runtime/clock.h"

namespace morva::testing {

inline constexpr const char* kBaseUrl = "https://morva.app";
// The popover page, as the shell serves it under the app origin.
inline constexpr const char* kAppPage = "morva-app://localhost/index.html";

// A 1920 × 1080 monitor at scale 1 whose menu bar takes the top 25 pixels.
inline const platform::Monitor kScreen{{0, 0, 1920, 1080}, {0, 25, 1920, 1055}, 1};

// The built-in grants and the grant that a start adds for the service's
// pages in "main" and "quickbar" on the base URL.
inline std::shared_ptr<acl::AccessControl> access_at_start() {
  auto access = std::make_shared<acl::AccessControl>(acl::AccessControl::built_in());
  EXPECT_TRUE(access
                  ->add(acl::Capability{{"main", "quickbar"},
                                        {"allow-timer-changed", "allow-show-quick-bar", "allow-hide-quick-bar"},
                                        {kBaseUrl}})
                  .ok());
  return access;
}

// Lets every background task of the application end, and runs on the
// test's thread, as the main thread, what they posted there.
inline void settle(app::App& app) {
  auto& shell = dynamic_cast<ShellFake&>(app.shell);
  for (int i = 0; i < 10000; ++i) {
    const bool idle = app.tasks.running() == 0;
    if (shell.run_posted() == 0 && idle) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(app.tasks.running(), 0u);
}

struct AppFixture {
  // `session_server` stands for a session loaded at start; `prefs_dir` for a
  // known configuration directory; `base_url` for the configured base URL.
  explicit AppFixture(settings::Settings prefs = {}, std::optional<std::string> session_server = std::nullopt,
                      std::optional<std::filesystem::path> prefs_dir = std::nullopt,
                      std::string base_url = kBaseUrl)
      : app(shell, clock) {
    auto first = app::first_snapshot(prefs, session_server, base_url, false, "0.4.0");
    std::unique_ptr<settings::File> file;
    if (prefs_dir) file = std::make_unique<settings::File>(*prefs_dir);
    app.register_timer(std::make_unique<app::Timer>(nullptr, base_url, std::move(first), std::move(prefs),
                                                    std::move(file)));
  }

  app::Timer& timer() { return app.timer(); }

  ShellFake shell;
  runtime::ManualClock clock{1'797'413'400'000};  // 2026-12-16T09:30:00Z
  app::App app;
};

}  // namespace morva::testing
