#include "platform/linux/scheme_links.h"

#include <glib.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "url/url.h"

namespace morva::platform::desktop {

std::vector<std::string> links_among(const std::vector<std::string>& argv, std::string_view scheme) {
  std::vector<std::string> out;
  for (size_t i = 1; i < argv.size(); ++i) {
    auto parsed = url::parse(argv[i]);
    if (parsed && parsed->scheme() == scheme) out.push_back(argv[i]);
  }
  return out;
}

struct SchemeLinks::State {
  std::string scheme;
  std::mutex m;
  std::vector<std::string> links;
  std::function<void(std::string)> handler;
  // Links of launches that came before there was a handler, in order: they
  // are delivered once one is given.
  std::vector<std::vector<std::string>> held;
};

namespace {

// Makes `found` current and gives it to the handler, from the main loop:
// never at once, also when called on the main thread, so that start-up,
// which gives the handler and then reads the links it was started with,
// reads those and routes them before any that came later.
void deliver(std::shared_ptr<SchemeLinks::State> state, std::vector<std::string> found) {
  struct Job {
    std::shared_ptr<SchemeLinks::State> state;
    std::vector<std::string> found;
  };
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        std::function<void(std::string)> handler;
        {
          std::lock_guard g(job->state->m);
          job->state->links = job->found;
          handler = job->state->handler;
        }
        if (handler) handler(nlohmann::json(job->found).dump());
        return G_SOURCE_REMOVE;
      },
      new Job{std::move(state), std::move(found)}, [](gpointer data) { delete static_cast<Job*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

SchemeLinks::SchemeLinks(const std::vector<std::string>& argv, std::string scheme)
    : state_(std::make_shared<State>()) {
  state_->scheme = std::move(scheme);
  state_->links = links_among(argv, state_->scheme);
}

SchemeLinks::~SchemeLinks() {
  std::lock_guard g(state_->m);
  state_->handler = nullptr;
}

Result<std::vector<std::string>> SchemeLinks::current() {
  std::lock_guard g(state_->m);
  return state_->links;
}

void SchemeLinks::on_open(std::function<void(std::string)> handler) {
  std::vector<std::vector<std::string>> held;
  {
    std::lock_guard g(state_->m);
    state_->handler = std::move(handler);
    if (state_->handler) held.swap(state_->held);
  }
  for (auto& found : held) deliver(state_, std::move(found));
}

void SchemeLinks::arrived(const std::vector<std::string>& argv) { receiver()(argv); }

std::function<void(const std::vector<std::string>&)> SchemeLinks::receiver() {
  std::weak_ptr<State> weak = state_;
  return [weak](const std::vector<std::string>& argv) {
    auto state = weak.lock();
    if (!state) return;
    auto found = links_among(argv, state->scheme);
    if (found.empty()) return;
    {
      std::lock_guard g(state->m);
      if (!state->handler) {
        state->held.push_back(std::move(found));
        return;
      }
    }
    deliver(std::move(state), std::move(found));
  };
}

}  // namespace morva::platform::desktop
