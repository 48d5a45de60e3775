#include "rules.h"

#include "url/encoding.h"

namespace morva::rules {

std::string move_path(std::string_view ticket_id, std::string_view status) {
  return "/focus?" + url::form_serialize({{"move", std::string(ticket_id)}, {"to", std::string(status)}});
}

}  // namespace morva::rules
