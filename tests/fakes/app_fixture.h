// An application handle over the recording shell and a manual clock, with a
// registered `Timer` as a start would make it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "fakes/shell_fake.h"
#include "runtime/clock.h"

namespace morva::testing {

inline constexpr const char* kBaseUrl = "https://morva.app";

struct AppFixture {
  // `session_server` stands for a session loaded at start; `prefs_dir` for a
  // known configuration directory.
  explicit AppFixture(settings::Settings prefs = {}, std::optional<std::string> session_server = std::nullopt,
                      std::optional<std::filesystem::path> prefs_dir = std::nullopt)
      : app(shell, clock) {
    auto first = app::first_snapshot(prefs, session_server, kBaseUrl, false, "0.4.0");
    std::unique_ptr<settings::File> file;
    if (prefs_dir) file = std::make_unique<settings::File>(*prefs_dir);
    app.register_timer(std::make_unique<app::Timer>(nullptr, kBaseUrl, std::move(first), std::move(prefs),
                                                    std::move(file)));
  }

  app::Timer& timer() { return app.timer(); }

  ShellFake shell;
  runtime::ManualClock clock{1'797'413'400'000};  // 2026-12-16T09:30:00Z
  app::App app;
};

}  // namespace morva::testing
