// The navigation rules of the service's windows.
#pragma once

#include <string_view>

#include "url/url.h"

namespace morva::rules {

// Whether an http or https URL lies on the server, an origin text compared
// byte for byte with the URL's lower-case origin.
bool same_origin(const url::Url& u, std::string_view server);

}  // namespace morva::rules
