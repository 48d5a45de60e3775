// The commands that drive the timer and the session from the popover page:
// "start", "stop" and "open_link" ("refresh" and "sign_out" are the reading
// and the sign-out themselves).
#pragma once

#include <stop_token>
#include <string>

#include "api.h"
#include "app/target.h"
#include "result.h"

namespace morva::app {

class App;

inline constexpr std::string_view kNothingToStart = "Nothing to start.";
inline constexpr std::string_view kNotMorvasLink = "That link isn't Morva's.";

// POST "/api/v1/timer" with the target's body. The reply, of any status, is
// taken into the snapshot before the page gets it; a failed call answers the
// failure's text.
Result<api::Reply> start_timer(App& app, const Target& target, std::stop_token stop);

// DELETE "/api/v1/timer". A passing failure while a timer runs is sent again
// after 1, 2 and 4 s, naming the entry and how long ago it was seen running,
// so the service stops the entry the user saw even when the retry lands late.
Result<api::Reply> stop_timer(App& app, bool pause, std::stop_token stop);

// Opens a link of the service's in the main window: only links on the
// session's server (the configured base URL while signed out).
Status open_link(App& app, const std::string& link);

}  // namespace morva::app
