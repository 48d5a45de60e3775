// Navigation rules of the program's windows: which addresses the service's
// pages may load, and the small URL helpers the sign-in and the links share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace morva::rules {

// Whether an http or https URL lies on the server, an origin text compared
// byte for byte with the URL's lower-case origin.
bool same_origin(const url::Url& u, std::string_view server);

// The loopback redirect address that an authorization address names in its
// first "redirect_uri": only an http address on 127.0.0.1 with an explicit
// port and the path "/callback"; none otherwise.
std::optional<std::string> loopback_of(std::string_view address);

// The text with every "%XX" escape decoded; none when an escape is malformed
// or the bytes are not UTF-8. "+" stays as it is.
std::optional<std::string> decoded_path(std::string_view text);

// The Google hand-off's page in the browser: "/auth/google" on the origin,
// with "desktop" (the challenge) and "port".
std::string desktop_google_url(std::string_view origin, std::string_view challenge, uint16_t port);
// Where the main window finishes the hand-off: "/auth/desktop" on the origin,
// with "code", "verifier" and, when given, "next".
std::string desktop_sign_in_url(std::string_view origin, std::string_view code, std::string_view verifier,
                                const std::optional<std::string>& next);

// The main window's path that offers to move a ticket: "/focus?" with the
// form-encoded pairs "move" (the ticket) and "to" (the status), in that order.
std::string move_path(std::string_view ticket_id, std::string_view status);

}  // namespace morva::rules
