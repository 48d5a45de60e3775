// The signed-in session as the keychain keeps it between runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/keychain.h"
#include "result.h"
#include "runtime/clock.h"

namespace morva::store {

inline constexpr std::string_view kService = "app.morva.timer";
inline constexpr std::string_view kAccount = "sign-in";

// One signed-in user on one service.
struct Session {
  std::string server;  // an origin without a trailing slash
  std::string client_id;
  std::string access_token;
  std::string refresh_token;
  int64_t access_expires_at = 0;  // ms since the Unix epoch

  bool operator==(const Session&) const = default;
};

// Compact JSON, keys in field order.
std::string to_json(const Session& s);
// All five keys required with their types; others ignored; a repeated key fails.
Result<Session> read_session(std::string_view text);

// The stored session, or none for any failure (no keychain, no item, text
// that is not a session). Reports nothing and leaves the item alone.
std::optional<Session> load(platform::Keychain& keychain);
// Writes the session over whatever is stored; the error is the keychain's.
Status save(platform::Keychain& keychain, const Session& session);
// What a deletion left in the keychain.
enum class Kept {
  Nothing,            // no item, or none written after the deletion's moment
  Later,              // a later sign-in's session, whose age the keychain told at once
  LaterOnceUnlocked,  // the same, told only once the user unlocked the keychain
};
// Deletes the item, with `before` only one written before that moment. A
// keychain that cannot tell the item's age while it is locked is unlocked
// first (the user may be asked) and asked its age afresh. Fails with the
// keychain's text, also with kNoKeychain while there is none: a sign-out is
// not done until a keychain has answered.
Result<Kept> forget(platform::Keychain& keychain,
                    std::optional<std::chrono::system_clock::time_point> before = std::nullopt);

// A sign-out that the keychain has not yet confirmed, noted in a small file
// of the configuration directory (it holds no secret). While it is there a
// stored session written before it is not to be used: the deletion may have
// waited behind an unlock prompt, the program quit before the keychain
// answered, or no keychain was there to answer.
inline constexpr std::string_view kSignOutMark = "signed-out";

// When the mark at `path` was made (its modification time); none when there
// is none.
std::optional<std::chrono::system_clock::time_point> marked_at(const std::filesystem::path& path);

// The stored session, but after a sign-out marked at `signed_out` only one
// the keychain says was written since (a later sign-in): a mark that could
// not be removed never undoes a later sign-in. A keychain that cannot tell
// without an unlock (the user would be asked) is not read; the deletion
// that finishes the sign-out asks it (see Writer::forget_before).
std::optional<Session> load_since(platform::Keychain& keychain, std::optional<std::chrono::system_clock::time_point> signed_out);

// Keeps the keychain in step with the session in memory on a thread of its
// own, so that nobody waits for the keychain: a locked one holds a call until
// the user answers its unlock prompt, which may be never. States are written
// in the order they are handed over; a newer one replaces one not yet begun,
// so the keychain always ends with the newest.
class Writer {
 public:
  // Hears each failed save, and each failure to note or remove the
  // sign-out mark (once until it succeeds), as its whole line. It may be called after the
  // writer was abandoned, so it must not refer to anything shorter-lived;
  // by default it writes to standard error.
  using Report = std::function<void(const std::string& line)>;

  // With `sign_out_mark`, every deletion is noted in that file before it is
  // handed over, and the file goes once the keychain holds no item or a
  // newer session.
  explicit Writer(platform::Keychain& keychain, Report report = {},
                  std::optional<std::filesystem::path> sign_out_mark = std::nullopt);
  // Abandons what is left (see abandon).
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Hands over the newest state: the session to keep, or none to delete the
  // item. Returns at once.
  void keep(const Session* session);
  // The sign-out mark is spent, since the keychain holds a later sign-in's
  // session: it goes (a failure is said).
  void drop_mark();
  // Hands over the deletion of a sign-out that an earlier run marked at
  // `signed_out` and the keychain had not confirmed: only a session written
  // before then goes. A later one that the keychain could tell only once
  // the user unlocked it is read then and handed to `later`, on the
  // writer's thread, unless a newer state was handed over meanwhile or the
  // writer was abandoned.
  using Later = std::function<void(Session)>;
  void forget_before(std::chrono::system_clock::time_point signed_out, Later later = {});
  // Waits until everything handed over is written, or until `deadline` on
  // `clock`. True when nothing is left to write.
  bool settle(runtime::Clock& clock, runtime::Instant deadline);
  // Takes no more work, drops what is not begun and says so when the newest
  // state will not reach the keychain: a session left unkept, or a deletion
  // that a keychain did not finish (the sign-out mark stays for the next
  // start; with no keychain at all that goes unsaid). True when the
  // keychain is no longer in use and may go; false while a call still waits
  // in it, which then ends on its own.
  bool abandon();

 private:
  void hand(const Session* session, std::optional<std::chrono::system_clock::time_point> before, Later later = {});

  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace morva::store
