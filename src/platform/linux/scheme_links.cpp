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
  // are delivered once one is given, and only then become current, so that
  // the links the program started with are read first.
  std::vector<std::vector<std::string>> held;
};

namespace {

// Makes `found` current and gives it to the handler, on the main thread.
void deliver(std::shared_ptr<SchemeLinks::State> state, std::vector<std::string> found, bool make_current) {
  struct Job {
    std::shared_ptr<SchemeLinks::State> state;
    std::vector<std::string> found;
    bool make_current;
  };
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        std::function<void(std::string)> handler;
        {
          std::lock_guard g(job->state->m);
          if (job->make_current) job->state->links = job->found;
          handler = job->state->handler;
        }
        if (handler) handler(nlohmann::json(job->found).dump());
        return G_SOURCE_REMOVE;
      },
      new Job{std::move(state), std::move(found), make_current},
      [](gpointer data) { delete static_cast<Job*>(data); });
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
  for (auto& found : held) deliver(state_, std::move(found), true);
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
      state->links = found;
    }
    deliver(std::move(state), std::move(found), false);
  };
}

}  // namespace morva::platform::desktop
