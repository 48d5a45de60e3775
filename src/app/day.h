// The popover's changes to the signed-in user's day, and its search. Every
// day change goes through `change_day`, which reads the timer again so that
// the page sees the changed day before it sees the answer.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "api.h"
#include "http/client.h"
#include "json/json.h"
#include "result.h"

namespace morva::app {

class App;

inline constexpr const char* kDayScopeText = "Sign in again to let Morva Timer change your day.";
inline constexpr const char* kSearchTroubleText = "Morva couldn't search just now. Try again in a moment.";
// The longest search query sent, in characters.
inline constexpr size_t kSearchLength = 300;

// Sends one change below "/api/v1/timer", reads the timer again whatever the
// service answered, and gives the reply when the service took the change,
// else the text for the page.
Result<api::Reply> change_day(App& app, http::Method method, std::string_view path, const json::Json& body,
                              std::stop_token stop = {});

Status mark_done(App& app, const std::string& id, bool done, std::stop_token stop = {});
Status set_todo_time(App& app, const std::string& id, const json::Json& time_for, std::stop_token stop = {});
Status add_todo(App& app, const std::string& title, std::stop_token stop = {});
// The saved note's id, or the empty text when the service gave none.
Result<std::string> save_note(App& app, const std::string& body, std::stop_token stop = {});
// "moved", or "opened" when the service needs evidence first and the main
// window now offers the move.
Result<std::string> move_ticket(App& app, const std::string& id, const std::string& to, std::stop_token stop = {});
// The service's answer body, unchanged.
Result<json::Json> search(App& app, const std::string& query, std::stop_token stop = {});

// The query as sent: white space trimmed from both ends, then at most
// kSearchLength characters (code points, never a split one).
std::string search_text(std::string_view query);

}  // namespace morva::app
