#include "rules.h"

#include "url/url.h"

namespace morva::rules {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> loopback_of(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return std::nullopt;
  auto redirect = url::form_get(parsed->query_pairs(), "redirect_uri");
  if (!redirect) return std::nullopt;
  auto target = url::parse(*redirect);
  if (!target || target->scheme() != "http" || target->hostname() != "127.0.0.1" || !target->port_number() ||
      target->path() != "/callback") {
    return std::nullopt;
  }
  return redirect;
}

std::optional<std::string> decoded_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!url::is_valid_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace morva::rules

namespace morva::rules {

std::string move_path(std::string_view ticket_id, std::string_view status) {
  return "/focus?" + url::form_serialize({{"move", std::string(ticket_id)}, {"to", std::string(status)}});
}

}  // namespace morva::rules
