// Ending a signed-in state: the user's sign-out, and the one state change
// that every end of a session goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>

#include "app/state.h"

namespace morva::app {

class App;

// Phase "signedOut" with the problem (or none), no view; publishes and
// repaints. Starts a new session epoch, so readings still under way for the
// session that ended are dropped when they come back.
void signed_out(App& app, std::optional<Problem> problem);
// The same, only while `epoch` is still the current session's: an answer
// for a session that already ended changes nothing.
void signed_out_for(App& app, std::optional<Problem> problem, uint64_t epoch);

// The user's sign-out: forgets the session (the keychain item goes with it),
// asks the service to revoke the refresh token (whatever it answers), then
// publishes the configured base URL as the server and the signed-out state.
void sign_out_now(App& app, std::stop_token stop = {});

}  // namespace morva::app
