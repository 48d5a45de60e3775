/*
 * Sends the user's day changes and searches to the timer service and turns the replies into
 * results or texts for the page. The day commands build a small JSON body and go through
 * `change_day`, which calls the service, reads the timer again and then sorts the reply by status
 * and error code. `search` makes its own call and does not read the timer again. Both note the
 * session epoch before the call, so that what comes back can be matched to the session that asked.
 */
#include "app/day.h"

#include <cstdint>
#include <vector>

#include "app/app.h"
#include "app/reading.h"
#include "app/window.h"
#include "rules.h"
#include "url/encoding.h"

namespace morva::app {

namespace {

constexpr std::string_view kTimerPath = "/api/v1/timer";

// The day-change error code: a JSON text that is not empty.
std::optional<std::string> error_code(const json::Json& body) {
  // Turns the empty text into no code, so that callers can test for a code and compare it in one
  // step.
  std::string code = error_text(body);
  if (code.empty()) return std::nullopt;
  return code;
}

// A refused day change for a sign-in whose grant no longer covers it. The
// problem is dropped when the session changed meanwhile, so a late answer
// never marks a session the user has left.
void scope_problem(App& app, uint64_t epoch) {
  update_if(app, [&](Shared& shared) {
    // Compared inside the update, on the same state that receives the problem, so the session
    // cannot be checked in one state and marked in another.
    if (shared.session_epoch != epoch) return false;
    shared.current_snapshot.problem = Problem{ProblemKind::SignIn, kDayScopeText};
    return true;
  });
}

// One code point from the front of `s`: its length in bytes and its value.
// A byte that does not start a well-formed sequence counts alone.
std::pair<size_t, uint32_t> next_code_point(std::string_view s) {
  // `s` must not be empty. The lead byte gives the length: for C3 A9, `n` is 2, the lead leaves 3,
  // and (3 << 6) | 0x29 gives 0xE9.
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  // Covers stray continuation bytes and a sequence cut off by the end of the text. Returning a
  // length of 1 keeps the caller's loop moving.
  if (n == 0 || n > s.size()) return {1, b0};
  uint32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b >> 6) != 0x2) return {1, b0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {n, cp};
}

// Unicode's White_Space property.
bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string search_text(std::string_view query) {
  // One code point of the query: its byte offset, its byte length and whether it is white space.
  // Trimming and cutting count pieces, so they never split a character.
  struct Piece {
    size_t at, size;
    bool blank;
  };
  std::vector<Piece> pieces;
  for (size_t at = 0; at < query.size();) {
    auto [size, cp] = next_code_point(query.substr(at));
    pieces.push_back({at, size, is_white_space(cp)});
    at += size;
  }
  size_t first = 0, last = pieces.size();
  while (first < last && pieces[first].blank) ++first;
  while (last > first && pieces[last - 1].blank) --last;
  // The limit counts from the first kept piece: with two leading blanks, `last` becomes 302 at
  // most.
  if (last - first > kSearchLength) last = first + kSearchLength;
  // Also needed for an empty or all-blank query, where `pieces[first]` may not exist.
  if (first == last) return {};
  // For two blanks, "café" and one blank, `first` is 2 and `last` is 6. The é starts at byte 5 and
  // takes 2, so 5 + 2 - 2 gives 5 bytes from offset 2.
  const size_t begin = pieces[first].at;
  return std::string(query.substr(begin, pieces[last - 1].at + pieces[last - 1].size - begin));
}

Result<api::Reply> change_day(App& app, http::Method method, std::string_view path, const json::Json& body,
                              std::stop_token stop) {
  // Read before the call; read afterwards, it could already belong to another session.
  const uint64_t epoch = session_epoch(app);
  auto outcome = app.timer().service_client->call_at(method, std::string(kTimerPath) + std::string(path), body, stop);
  // Tested before the outcome, so a call cut short by the program's end is not handled as a
  // service failure.
  if (stop.stop_requested()) return fail("Morva Timer is quitting.");
  if (auto* failure = std::get_if<api::ApiError>(&outcome)) return fail(take_failure(app, *failure, epoch));
  api::Reply reply = std::get<api::Reply>(std::move(outcome));
  // The page gets its answer only after the changed day has been published.
  read_timer(app, stop);

  const auto code = error_code(reply.body);
  if (reply.status >= 200 && reply.status <= 299) return reply;
  // Passed on as a reply, not an error, because `move_ticket` acts on the 422.
  if (reply.status == 422 && code == "needs_evidence") return reply;
  if (reply.status == 403 && code == "insufficient_scope") {
    scope_problem(app, epoch);
    return fail(kDayScopeText);
  }
  if (code) return fail(*code);
  return fail("Morva answered " + std::to_string(reply.status) + ". Try again in a moment.");
}

namespace {

Status drop_reply(Result<api::Reply> outcome) {
  if (!outcome) return std::move(outcome).take_error();
  return ok();
}

}  // namespace

Status mark_done(App& app, const std::string& id, bool done, std::stop_token stop) {
  return drop_reply(change_day(app, http::Method::Patch, "/today", json::Json{{"done", done}, {"id", id}}, stop));
}

Status set_todo_time(App& app, const std::string& id, const json::Json& time_for, std::stop_token stop) {
  return drop_reply(change_day(app, http::Method::Patch, "/today", json::Json{{"id", id}, {"timeFor", time_for}}, stop));
}

Status add_todo(App& app, const std::string& title, std::stop_token stop) {
  return drop_reply(change_day(app, http::Method::Post, "/today", json::Json{{"title", title}}, stop));
}

Result<std::string> save_note(App& app, const std::string& body, std::stop_token stop) {
  auto outcome = change_day(app, http::Method::Post, "/notes", json::Json{{"body", body}}, stop);
  if (!outcome) return std::move(outcome).take_error();
  const json::Json& reply = outcome->body;
  if (reply.is_object()) {
    if (auto it = reply.find("id"); it != reply.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string();
}

Result<std::string> move_ticket(App& app, const std::string& id, const std::string& to, std::stop_token stop) {
  auto outcome = change_day(app, http::Method::Post, "/move", json::Json{{"status", to}, {"taskId", id}}, stop);
  if (!outcome) return std::move(outcome).take_error();
  // Can only be `needs_evidence` here: `change_day` turns other 422 replies into errors.
  if (outcome->status == 422) {
    window::show_main(app, rules::move_path(id, to));
    return std::string("opened");
  }
  return std::string("moved");
}

Result<json::Json> search(App& app, const std::string& query, std::stop_token stop) {
  const std::string path =
      std::string(kTimerPath) + "/search?" + url::form_serialize({{"q", search_text(query)}});
  const uint64_t epoch = session_epoch(app);
  auto outcome = app.timer().service_client->call_at(http::Method::Get, path, std::nullopt, stop);
  if (stop.stop_requested()) return fail("Morva Timer is quitting.");
  if (auto* failure = std::get_if<api::ApiError>(&outcome)) return fail(take_failure(app, *failure, epoch));
  const api::Reply& reply = std::get<api::Reply>(outcome);
  // Only 200 counts as an answer; even another 2xx status ends in an error text below.
  if (reply.status == 200) return reply.body;
  take_reply(app, reply, epoch);
  if (reply.body.is_object()) {
    if (auto it = reply.body.find("error"); it != reply.body.end() && it->is_string()) {
      return fail(it->get<std::string>());
    }
  }
  return fail(kSearchTroubleText);
}

}  // namespace morva::app
