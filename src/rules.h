// Navigation rules shared by the windows and the commands that open them.
#pragma once

#include <string>
#include <string_view>

namespace morva::rules {

// The main window's path that offers to move a ticket: "/focus?" with the
// form-encoded pairs "move" (the ticket) and "to" (the status), in that order.
std::string move_path(std::string_view ticket_id, std::string_view status);

}  // namespace morva::rules
