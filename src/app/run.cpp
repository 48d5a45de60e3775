#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "app/app.h"
#include "app/bodies.h"
#include "app/channel.h"
#include "app/setup.h"
#include "rules.h"
#include "url/encoding.h"

namespace morva {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<Result<context::AppContext>> result;
};

void* build_context(void* arg) {
  static_cast<ContextJob*>(arg)->result = context::build();
  return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it; none when that thread cannot be started.
std::optional<Result<context::AppContext>> context_on_own_thread() {
  ContextJob job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_t thread;
  const bool started =
      pthread_attr_setstacksize(&attr, kContextStack) == 0 && pthread_create(&thread, &attr, &build_context, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// Later launches, as the single-instance facility's thread hears them. One
// may arrive before the application exists or before set-up has made its
// Timer: it is held and handled once set-up has run, in the order the
// launches came. After the application has ended they are dropped.
class Launches {
 public:
  void arrived(std::vector<std::string> args) {
    std::lock_guard g(m_);
    if (ended_) return;
    if (!app_) {
      held_.push_back(std::move(args));
      return;
    }
    app::second_launch(*app_, args);
  }
  // Set-up has run: the held launches are handled now, on the caller's
  // (main) thread; later ones as they come.
  void ready(app::App& app) {
    std::lock_guard g(m_);
    app_ = &app;
    for (const auto& args : held_) app::second_launch(app, args);
    held_.clear();
  }
  void ended() {
    std::lock_guard g(m_);
    app_ = nullptr;
    ended_ = true;
    held_.clear();
  }

 private:
  std::mutex m_;
  app::App* app_ = nullptr;
  bool ended_ = false;
  std::vector<std::vector<std::string>> held_;
};

std::string working_directory(const std::string& given) {
  if (!given.empty()) return given;
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  return ec ? std::string() : here.string();
}

}  // namespace

int run(int argc, char** argv, platform::Platform platform, RunOptions options) {
  std::optional<std::string> morva_url;
  if (options.morva_url && url::is_valid_utf8(*options.morva_url)) morva_url = options.morva_url;
  const app::Launch launch = app::read_launch(std::vector<std::string>(argv, argv + argc), std::move(morva_url));

  // A stop that comes before the event loop runs ends start-up between its
  // steps, with the status the menu's Quit gives.
  const auto stop_requested = [&platform] { return platform.stop_requested && platform.stop_requested(); };
  if (stop_requested()) return 0;

  // One program per user: a later launch hands its arguments over and ends.
  // Only the one that holds the place runs, and cleans up after earlier runs.
  auto launches = std::make_shared<Launches>();
  if (platform.single_instance) {
    auto role = platform.single_instance->claim(
        launch.args, working_directory(options.cwd),
        [launches](std::vector<std::string> args, std::string) { launches->arrived(std::move(args)); });
    if (stop_requested()) return 0;
    if (!role) {
      std::fprintf(stderr, "Morva Timer couldn't start: %s\n", role.error().c_str());
      return 1;
    }
    if (*role == platform::InstanceRole::Handed) return 0;
  }

  auto ctx = context_on_own_thread();
  if (!ctx) {
    std::fprintf(stderr, "Morva Timer couldn't start: unable to create thread with 8MiB stack\n");
    return 101;
  }
  if (!ctx->ok()) {
    std::fprintf(stderr, "Morva Timer couldn't create its application context: %s\n", ctx->error().c_str());
    return 101;
  }
  const context::AppContext& context = **ctx;
  if (stop_requested()) return 0;
  if (!platform.make_shell) {
    std::fprintf(stderr, "Morva Timer couldn't start: no window shell\n");
    return 101;
  }
  auto shell = platform.make_shell(context);
  if (!shell) {
    std::fprintf(stderr, "Morva Timer couldn't start: %s\n", shell.error().c_str());
    return 101;
  }
  if (stop_requested()) return 0;

  int status = 0;
  bool keychain_busy = false;
  {
    app::App app(**shell, *options.clock);
    app.notifications = platform.notifications.get();
    app.opener = platform.opener.get();
    app.shortcuts = platform.shortcuts.get();
    app.login_item = platform.login_item.get();
    app.links = platform.links.get();
    app.updater = platform.updater.get();
    app.keychain = platform.keychain.get();
    app.local_names = rules::read_local_names();
    app::serve_commands(app, context.access, std::make_shared<app::AppBodies>(app));
    status = (*shell)->run_loop(
        [&] {
          Status done = app::setup(app, context, launch);
          if (done) launches->ready(app);
          return done;
        },
        [&app](platform::RunEvent e) { app::run_event(app, e); });
    launches->ended();
    // Stopping the tasks writes a preferences save that is still waiting.
    app.tasks.stop_all();
    keychain_busy = !app::let_keychain_go(app) || app.session_read_pending();
  }
  // A keychain call still waits for an unlock prompt on its own thread: the
  // keychain stays for it until the process ends.
  if (keychain_busy) (void)platform.keychain.release();
  return status;
}

}  // namespace morva
