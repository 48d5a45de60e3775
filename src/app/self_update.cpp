/*
 * Runs update attempts in a background task and installs a downloaded package on request. Each
 * attempt builds an updater from the plugin settings, asks it for an offer and downloads what is
 * offered. The updater and its package then move together into `app.updates`, where `install`
 * takes them from, so installing needs an earlier attempt that succeeded.
 */
#include "app/self_update.h"

#include <cerrno>
#include <cstdio>

#include "app/app.h"
#include "runtime/notifier.h"

namespace morva::updater {

bool enabled(app::App& app) { return configured(app.plugins); }

namespace {

json::Json updater_settings(const json::Json& plugins) {
  if (plugins.is_object()) {
    if (auto it = plugins.find("updater"); it != plugins.end()) return *it;
  }
  return json::Json::object();
}

// One attempt: true once an update is downloaded and waits.
bool attempt(app::App& app, const std::function<void(std::string)>& on_ready, std::stop_token stop) {
  if (!app.updater) {
    std::fprintf(stderr, "Morva Timer can't update itself: this build has no updater\n");
    return false;
  }
  auto made = app.updater->make(updater_settings(app.plugins));
  if (!made) {
    std::fprintf(stderr, "Morva Timer can't update itself: %s\n", made.error().c_str());
    return false;
  }
  std::shared_ptr<platform::Updater> updater = std::move(made).value();
  auto offered = updater->check(stop);
  // Tested before the error, so a check cut short by a stop prints nothing; after the false, the
  // stopped sleep in `watch` ends the task.
  if (stop.stop_requested()) return false;
  if (!offered) {
    std::fprintf(stderr, "Morva Timer couldn't ask for an update: %s\n", offered.error().c_str());
    return false;
  }
  if (!*offered) return false;
  auto package = updater->download(**offered, stop);
  if (stop.stop_requested()) return false;
  if (!package) {
    std::fprintf(stderr, "Morva Timer couldn't download %s: %s\n", (*offered)->version.c_str(),
                 package.error().c_str());
    return false;
  }
  Ready ready{std::move(updater), std::move(package).value()};
  // Read before the move below gives `ready` away; the callback follows `put`, so whoever hears
  // the version can already install it.
  const std::string version = ready.version();
  app.updates.put(std::move(ready));
  on_ready(version);
  return true;
}

}  // namespace

void watch(app::App& app, std::function<void(std::string version)> on_ready, Schedule schedule) {
  app.tasks.spawn([&app, on_ready = std::move(on_ready), schedule](std::stop_token stop) {
    if (!runtime::sleep_for(app.clock, schedule.first, stop)) return;
    while (!attempt(app, on_ready, stop)) {
      if (!runtime::sleep_for(app.clock, schedule.again, stop)) return;
    }
  });
}

Status install(app::App& app) {
  std::optional<Ready> ready = app.updates.take();
  if (!ready) return fail(kNothingReady);
  std::optional<platform::InstallError> failed = ready->updater->install(ready->package);
  if (!failed) {
    if (auto restarted = ready->updater->restart(); !restarted) {
      // Error number 0 can't equal EROFS, so a failed restart gets the general text below.
      failed = platform::InstallError{restarted.error(), 0};
    } else {
      return ok();
    }
  }
  // Also reached when only the restart failed: the next call then installs the same package again.
  app.updates.put(std::move(*ready));
  if (failed->os_error == EROFS) return fail(kReadOnlyText);
  return fail("Morva Timer couldn't update: " + failed->text);
}

}  // namespace morva::updater
