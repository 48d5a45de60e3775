#include "app/signin.h"

#include <atomic>
#include <utility>

#include "api.h"
#include "app/app.h"
#include "app/popover.h"
#include "app/reading.h"
#include "app/session.h"
#include "app/window.h"
#include "rules.h"

namespace morva::app {

namespace {

// Tells overlapping flows apart: the number of the newest flow that started.
std::atomic<uint64_t> last_flow{0};

// A newer flow has started since this one (which was cancelled to let it):
// the window, the pending redirect and the published outcome are the newer
// one's, also once it has ended.
bool superseded(uint64_t flow) { return last_flow.load() != flow; }

}  // namespace

SignInWindows SignInWindows::real() {
  return SignInWindows{
      [](App& app) { return window::webkit_ok(app); },
      [](App& app, const std::string& address) { return window::show_main_url(app, address); },
      [](App& app, std::optional<std::string_view> path) { window::show_main(app, path); },
      [](App& app, std::optional<platform::Rect> anchor) { app::show_popover(app, anchor); },
  };
}

void sign_in(App& app, std::stop_token stop, const SignInOptions& options) {
  Timer& timer = app.timer();
  auto channel = runtime::Oneshot<Unit>::make();
  uint64_t flow = 0;
  // Numbered under the slot's lock, so that a "sign_in" that does nothing
  // takes no number.
  const bool started = timer.sign_in_cancel.with([&](std::optional<SignInCancel>& slot) {
    if (slot) return false;
    flow = ++last_flow;
    slot = SignInCancel{flow, std::move(channel.first)};
    return true;
  });
  if (!started) return;

  update(app, [&](Shared& shared) {
    Snapshot& s = shared.current_snapshot;
    s.phase = Phase::SigningIn;
    s.problem.reset();
    s.server = timer.base_url;
  });

  const SignInWindows& windows = options.windows;
  std::optional<std::string> stored_redirect;
  auth::SignInSteps steps{
      timer.base_url,
      auth::client_name(),
      *timer.service_client->client(),
      [&](const std::string& address) -> Status {
        // A newer flow owns the window and the pending redirect; this one's
        // wait ends at once on the cancel it already got.
        if (superseded(flow)) return ok();
        stored_redirect = rules::loopback_of(address);
        timer.pending_redirect_uri.set(stored_redirect);
        return windows.show_main_url(app, address);
      },
      app.clock,
      options.limit,
      options.listen,
  };
  auto outcome = auth::sign_in(steps, std::move(channel.second), stop);

  // Take out only this flow's own handle and redirect. The handle is dropped
  // outside the slot's lock.
  std::optional<SignInCancel> own;
  timer.sign_in_cancel.with([&](std::optional<SignInCancel>& slot) {
    if (slot && slot->flow == flow) own = std::exchange(slot, std::nullopt);
  });
  own.reset();
  const bool newer_started = superseded(flow);
  if (stored_redirect) {
    timer.pending_redirect_uri.with([&](std::optional<std::string>& pending) {
      if (pending == stored_redirect) pending.reset();
    });
  }

  const bool new_engine = windows.webkit_ok(app);
  if (new_engine && !newer_started) windows.show_main(app, "/focus");

  if (auto* session = std::get_if<store::Session>(&outcome)) {
    timer.service_client->signed_in(std::move(*session));
    update(app, [](Shared& shared) {
      // A new session: readings made for an earlier one are dropped.
      ++shared.session_epoch;
      shared.current_snapshot.phase = Phase::Ready;
      shared.current_snapshot.view = nullptr;
      shared.timer_view.reset();
    });
    read_timer(app, stop);
    if (!new_engine && !newer_started) windows.show_popover(app, std::nullopt);
    return;
  }
  // The newer flow publishes its own outcome, even when it ended first.
  if (newer_started) return;
  const auto& error = std::get<auth::SignInError>(outcome);
  if (error.kind == auth::SignInError::Kind::Cancelled) {
    signed_out(app, std::nullopt);
  } else {
    signed_out(app, Problem{ProblemKind::SignIn, error.text()});
  }
}

void cancel_sign_in(App& app) {
  auto taken = app.timer().sign_in_cancel.exchange(std::nullopt);
  // Sending to a wait that already ended does nothing.
  if (taken) taken->sender.send(Unit{});
}

}  // namespace morva::app
