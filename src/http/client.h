// The one HTTP client of the program, over libcurl. Each request runs on an
// easy handle of its own, so any number of threads may send at once through
// one client.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "result.h"
#include "url/encoding.h"

namespace morva::http {

enum class Method { Get, Post, Patch, Delete };

std::string_view method_name(Method m);

using Pairs = url::FormPairs;

struct Request {
  Method method = Method::Get;
  std::string url;
  // Sent as "Authorization: Bearer <token>".
  std::optional<std::string> bearer;
  // A body is sent when the content type is not empty.
  std::string content_type;
  std::string body;
  // Overrides the client's whole-request time-out.
  std::optional<std::chrono::milliseconds> timeout;
  // The most body bytes taken; a longer answer breaks off as its body_error.
  std::optional<size_t> max_body;
};

// The URL with the pairs appended as its form-encoded query.
std::string with_query(std::string url, const Pairs& pairs);
// A request whose body is the form encoding of the pairs.
Request form_request(Method m, std::string url, const Pairs& pairs);
// A request whose body is the JSON text given.
Request json_request(Method m, std::string url, std::string json_text);

struct Response {
  uint16_t status = 0;
  std::string body;
  // Set when the answer's headers came but its body broke off (cut, or the
  // time-out passed): the client's text for that. `body` is then empty, so
  // a partial body is never taken for a whole one.
  std::optional<std::string> body_error;
};

// Why no complete answer came.
struct Failure {
  enum class Kind {
    TimedOut,  // the whole-request time-out passed
    Connect,   // the server could not be reached (name lookup, refused, unreachable)
    Stopped,   // the caller's stop token ended the transfer
    Other,     // everything else; `text` says what
  };
  Kind kind = Kind::Other;
  // libcurl's own description.
  std::string text;

  bool timed_out() const { return kind == Kind::TimedOut; }
  bool connect() const { return kind == Kind::Connect; }
};

using Outcome = std::variant<Response, Failure>;

// "MorvaTimer/<version> (macos)": the service and the pages rely on the platform word.
std::string user_agent();

// Whether a header may carry the value: no line breaks or other control
// bytes, which would let a value start a header of its own.
bool header_safe(std::string_view value);

class Client {
 public:
  struct Options {
    std::string user_agent = http::user_agent();
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
  };

  // Fails when libcurl cannot be set up.
  static Result<std::shared_ptr<Client>> build(Options options);
  static Result<std::shared_ptr<Client>> build() { return build(Options{}); }

  // Blocks until the answer, a failure or a stop.
  Outcome send(const Request& request, std::stop_token stop = {}) const;

  const Options& options() const { return options_; }

 private:
  explicit Client(Options options) : options_(std::move(options)) {}
  Options options_;
};

}  // namespace morva::http
