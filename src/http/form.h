// application/x-www-form-urlencoded writing, for request bodies and queries.
#pragma once

#include <string>
#include <string_view>

#include "http/client.h"

namespace morva::http {

// Every byte but ASCII letters, digits and "*-._" is percent-encoded; a space
// becomes "+".
std::string form_encode(std::string_view text);
// "k=v&k=v" in the order given.
std::string form_encode(const Pairs& pairs);
// The URL with the pairs appended as its query.
std::string with_query(std::string url, const Pairs& pairs);

}  // namespace morva::http
