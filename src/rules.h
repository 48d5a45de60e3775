// The navigation rules of the service's windows.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace morva::rules {

// Whether an http or https URL lies on the server, an origin text compared
// byte for byte with the URL's lower-case origin.
bool same_origin(const url::Url& u, std::string_view server);

// The main window's path that offers to move a ticket: "/focus?" with the
// form-encoded pairs "move" (the ticket) and "to" (the status), in that order.
std::string move_path(std::string_view ticket_id, std::string_view status);

}  // namespace morva::rules
