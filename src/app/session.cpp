#include "app/session.h"

#include "api.h"
#include "app/app.h"
#include "http/client.h"

namespace morva::app {

namespace {

void end_state(App& app, std::optional<Problem> problem, std::optional<uint64_t> epoch) {
  update_if(app, [&](Shared& shared) {
    if (epoch && shared.session_epoch != *epoch) return false;
    ++shared.session_epoch;
    Snapshot& s = shared.current_snapshot;
    s.phase = Phase::SignedOut;
    s.view = nullptr;
    s.problem = std::move(problem);
    shared.timer_view.reset();
    return true;
  });
}

}  // namespace

void signed_out(App& app, std::optional<Problem> problem) { end_state(app, std::move(problem), std::nullopt); }

void signed_out_for(App& app, std::optional<Problem> problem, uint64_t epoch) {
  end_state(app, std::move(problem), epoch);
}

void sign_out_now(App& app, std::stop_token stop) {
  Timer& timer = app.timer();
  api::Api& api = *timer.service_client;
  // The callback hands the deletion to the keychain's writer while the
  // session lock is held, after the session of any refresh that was under
  // way, so that session is not written back after it.
  std::optional<store::Session> session = api.take_session();
  if (session) {
    auto request = http::form_request(http::Method::Post, session->server + "/api/oauth/revoke",
                                      {{"token", session->refresh_token}, {"client_id", session->client_id}});
    (void)api.client()->send(request, stop);  // the answer changes nothing
  }
  update(app, [&](Shared& shared) { shared.current_snapshot.server = timer.base_url; });
  signed_out(app, std::nullopt);
}

}  // namespace morva::app
