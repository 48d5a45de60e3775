/*
 * Sends HTTP requests through libcurl and returns a Response or a Failure. Client::build sets
 * libcurl up once and checks for TLS; the request builders fill a Request, and send runs it on
 * handles of its own, so concurrent calls share only the client's options. While send drives the
 * transfer, on_header notes whether the final answer's headers are complete and append_body
 * collects the body up to the limit. Afterwards the header flag decides whether a broken transfer
 * is a Failure or a Response with body_error.
 */
#include "http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>


namespace morva::http {

std::string_view method_name(Method m) {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

// The URL must not carry a query yet, since the "?" is added without looking; with no pairs it
// comes back unchanged.
std::string with_query(std::string url, const Pairs& pairs) {
  if (pairs.empty()) return url;
  url += '?';
  url += url::form_serialize(pairs);
  return url;
}

bool header_safe(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

namespace {

Request with_body(Method m, std::string url, std::string content_type, std::string body) {
  Request r;
  r.method = m;
  r.url = std::move(url);
  r.content_type = std::move(content_type);
  r.body = std::move(body);
  return r;
}

}  // namespace

Request form_request(Method m, std::string url, const Pairs& pairs) {
  return with_body(m, std::move(url), "application/x-www-form-urlencoded", url::form_serialize(pairs));
}

Request json_request(Method m, std::string url, std::string json_text) {
  return with_body(m, std::move(url), "application/json", std::move(json_text));
}

std::string user_agent() { return std::string("MorvaTimer/") + MORVA_VERSION + " (macos)"; }

namespace {

// The first call's result is kept, so after a failed setup each later build fails with the same
// code.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

// Follows the header block of each answer, so that a failure after the
// final answer's headers is told from one before any answer came.
struct HeaderState {
  CURL* easy = nullptr;
  bool final_headers = false;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* state = static_cast<HeaderState*>(user);
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line starts another header block, so a 100 before a 200 leaves the flag false
    // until the 200's blank line.
    state->final_headers = false;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &code);
    state->final_headers = code >= 200;  // an interim 1xx block is not the answer
  }
  return size * n;
}

struct BodySink {
  std::string body;
  std::optional<size_t> limit;
  bool over = false;
};

size_t append_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t bytes = size * n;
  // The chunk is compared with the room left, not added to the size, so nothing can overflow: with
  // a limit of 10 and 8 bytes held, 2 more fit and 3 break off.
  if (sink->limit && bytes > *sink->limit - std::min(*sink->limit, sink->body.size())) {
    // Answering short of `bytes` ends the transfer.
    sink->over = true;
    return 0;
  }
  sink->body.append(data, bytes);
  return bytes;
}

struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  // The easy handle leaves the multi handle before either is freed, and the header list goes last
  // because libcurl doesn't copy it.
  ~Handles() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

Failure failure_of(CURLcode code, const char* detail) {
  Failure f;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: f.kind = Failure::Kind::TimedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: f.kind = Failure::Kind::Connect; break;
    default: f.kind = Failure::Kind::Other; break;
  }
  // libcurl may leave the error buffer empty, so the general text for the code stands in.
  f.text = detail && *detail ? detail : curl_easy_strerror(code);
  return f;
}

Failure other(std::string text) { return Failure{Failure::Kind::Other, std::move(text)}; }

}  // namespace

Result<std::shared_ptr<Client>> Client::build(Options options) {
  if (CURLcode c = global_init(); c != CURLE_OK) return fail(curl_easy_strerror(c));
  curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL)) return fail("the HTTP library has no TLS support");
  return std::shared_ptr<Client>(new Client(std::move(options)));
}

Outcome Client::send(const Request& request, std::stop_token stop) const {
  if (request.bearer && !header_safe(*request.bearer)) return other("the access token can't be sent in a header");
  if (!header_safe(request.content_type)) return other("the content type can't be sent in a header");

  Handles h;
  h.easy = curl_easy_init();
  h.multi = curl_multi_init();
  if (!h.easy || !h.multi) return other("couldn't start a transfer");

  BodySink sink{{}, request.max_body};
  char error[CURL_ERROR_SIZE] = {0};
  const long timeout_ms = static_cast<long>(request.timeout.value_or(options_.timeout).count());
  CURL* e = h.easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
  // libcurl takes 0 as no time-out at all, so a zero or negative value becomes 1 ms.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(timeout_ms, 1L));
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back to the caller as the answer, so the bearer token isn't carried on to
  // another address.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  HeaderState header_state{e};
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &header_state);
  // Keeps a proxy's reply to CONNECT away from on_header, where its 200 would pass for the final
  // answer.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  const bool has_body = !request.content_type.empty();
  switch (request.method) {
    case Method::Get:
      // A body would otherwise turn the request into a POST.
      if (has_body) {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
      } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      }
      break;
    case Method::Post: curl_easy_setopt(e, CURLOPT_POST, 1L); break;
    case Method::Patch:
    case Method::Delete: curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_name(request.method).data()); break;
  }
  // POST and PATCH always say how long their (maybe empty) body is.
  if (has_body || request.method == Method::Post || request.method == Method::Patch) {
    // The size is given apart from the text, so a body with zero bytes in it goes out whole.
    // libcurl keeps only the pointer to the body; the request outlives the transfer because send
    // blocks.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, has_body ? request.body.c_str() : "");
  }

  auto add_header = [&](const std::string& line) {
    // A failed append returns null and leaves the old list, which h must still own to free it.
    curl_slist* next = curl_slist_append(h.headers, line.c_str());
    if (!next) return false;
    h.headers = next;
    return true;
  };
  // No "Expect: 100-continue" round trip before larger bodies.
  bool headers_ok = add_header("Expect:");
  if (has_body) headers_ok = headers_ok && add_header("Content-Type: " + request.content_type);
  if (request.bearer) headers_ok = headers_ok && add_header("Authorization: Bearer " + *request.bearer);
  if (!headers_ok) return other("couldn't start a transfer");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);

  if (curl_multi_add_handle(h.multi, e) != CURLM_OK) return other("couldn't start a transfer");
  CURLcode result = CURLE_OK;
  bool finished = false;
  {
    // A stop wakes the poll below at once.
    std::stop_callback wake(stop, [multi = h.multi] { curl_multi_wakeup(multi); });
    // The stop callback's scope ends before h is destroyed, and its destructor waits for a call
    // still running on another thread, so the wake-up never reaches a freed handle. The stop is
    // checked before each step, so one requested beforehand sends nothing.
    while (!finished) {
      if (stop.stop_requested()) return Failure{Failure::Kind::Stopped, "the transfer was stopped"};
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(h.multi, &running); mc != CURLM_OK) return other(curl_multi_strerror(mc));
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          finished = true;
        }
      }
      if (finished || running == 0) break;
      // Sleeps until there is socket activity, a libcurl timer is due, a wake-up comes or one
      // second has passed.
      if (CURLMcode mc = curl_multi_poll(h.multi, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
        return other(curl_multi_strerror(mc));
      }
    }
  }
  if (!finished) return other("the transfer ended without a result");
  // Once the final headers are in, a later failure, such as a time-out halfway through a 200's
  // body, falls through and keeps the status.
  if (result != CURLE_OK && !header_state.final_headers) return failure_of(result, error);

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  Response response{static_cast<uint16_t>(std::clamp(status, 0L, 65535L)), std::move(sink.body), std::nullopt};
  if (result != CURLE_OK) {
    // An answer whose body broke off is still an answer.
    response.body.clear();
    // The over flag is set only under a limit, so the limit read here has a value.
    response.body_error = sink.over ? "the answer is larger than " + std::to_string(*sink.limit) + " bytes"
                                    : failure_of(result, error).text;
  }
  return response;
}

}  // namespace morva::http
