#include "store.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "json/fields.h"

namespace morva::store {

using json::FieldRule;
using json::Json;

namespace {

constexpr std::array<FieldRule, 5> kSessionFields{{
    {"server", true, false},
    {"clientId", true, false},
    {"accessToken", true, false},
    {"refreshToken", true, false},
    {"accessExpiresAt", true, false},
}};
constexpr json::RecordShape kSessionShape{"struct Session", "struct Session with 5 elements", kSessionFields};

}  // namespace

std::string to_json(const Session& s) {
  return json::Record()
      .field("server", s.server)
      .field("clientId", s.client_id)
      .field("accessToken", s.access_token)
      .field("refreshToken", s.refresh_token)
      .field("accessExpiresAt", s.access_expires_at)
      .dump();
}

Result<Session> read_session(std::string_view text) {
  auto parsed = json::parse_for(text, kSessionShape);
  if (!parsed) return std::move(parsed).take_error();
  return json::read_record<Session>(*parsed, kSessionShape, [](Session& r, size_t i, const Json& f) -> Status {
    switch (i) {
      case 0: return json::read_string(f, r.server);
      case 1: return json::read_string(f, r.client_id);
      case 2: return json::read_string(f, r.access_token);
      case 3: return json::read_string(f, r.refresh_token);
      default: return json::read_i64(f, r.access_expires_at);
    }
  });
}

std::optional<Session> load(platform::Keychain& keychain) {
  auto value = keychain.read(kService, kAccount);
  if (!value || !value->has_value()) return std::nullopt;
  auto session = read_session(**value);
  if (!session) return std::nullopt;
  return std::move(session).value();
}

Status save(platform::Keychain& keychain, const Session& session) {
  return keychain.write(kService, kAccount, to_json(session));
}

Result<Kept> forget(platform::Keychain& keychain, std::optional<std::chrono::system_clock::time_point> before) {
  Kept kept = Kept::Later;
  if (before) {
    auto written = keychain.written_at(kService, kAccount);
    if (written && !*written) {
      // Locked since it was loaded, the keychain hides the time (or there is
      // no item). Its unlock tells nothing; the time is asked afresh after it.
      if (Status unlocked = keychain.unlock(kService, kAccount); !unlocked) return std::move(unlocked).take_error();
      written = keychain.written_at(kService, kAccount);
      kept = Kept::LaterOnceUnlocked;
    }
    if (!written) return std::move(written).take_error();
    if (*written && platform::written_after(**written, *before)) return kept;
  }
  if (Status removed = keychain.remove(kService, kAccount); !removed) return std::move(removed).take_error();
  return Kept::Nothing;
}

std::optional<std::chrono::system_clock::time_point> marked_at(const std::filesystem::path& path) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(written));
}

std::optional<Session> load_since(platform::Keychain& keychain,
                                  std::optional<std::chrono::system_clock::time_point> signed_out) {
  if (signed_out) {
    auto written = keychain.written_at(kService, kAccount);
    if (!written || !*written || !platform::written_after(**written, *signed_out)) return std::nullopt;
  }
  return load(keychain);
}

namespace {

constexpr std::string_view kNotKept = "Morva Timer couldn't keep the sign-in: ";
constexpr std::string_view kNotForgotten = "Morva Timer couldn't forget the sign-in: ";
constexpr std::string_view kNoAnswer = "the keychain did not answer before Morva Timer quit";
constexpr std::string_view kNotMarked = "Morva Timer couldn't note the sign-out for its next start: ";
constexpr std::string_view kNotUnmarked = "Morva Timer couldn't remove its note of an earlier sign-out: ";

// The sign-out mark's file: its presence and its time count. A failure
// to make it, renew it or remove it is said, once until one succeeds: a
// sign-out not noted, or noted with an older time than the session it
// ends, may not hold through a quit before the keychain answers.
class Mark {
 public:
  explicit Mark(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  // Makes the mark, or renews its time.
  void put(const Writer::Report& report) {
    if (!path_) return;
    std::error_code ec;
    std::filesystem::create_directories(path_->parent_path(), ec);
    if (!ec) {
      errno = 0;
      std::ofstream file(*path_, std::ios::binary | std::ios::trunc);
      file << "Morva Timer was signed out; the keychain's sign-in is to be deleted.\n";
      file.close();
      if (!file) ec = std::error_code(errno ? errno : EIO, std::generic_category());
    }
    outcome(report, kNotMarked, ec, not_marked_);
  }
  void clear(const Writer::Report& report) {
    if (!path_) return;
    std::error_code ec;
    std::filesystem::remove(*path_, ec);
    outcome(report, kNotUnmarked, there() ? ec : std::error_code(), not_unmarked_);
  }

 private:
  bool there() const {
    std::error_code ec;
    return std::filesystem::exists(*path_, ec);
  }
  // `said` holds the last line said of this kind, until a success.
  static void outcome(const Writer::Report& report, std::string_view what, const std::error_code& ec,
                      std::string& said) {
    if (!ec) {
      said.clear();
      return;
    }
    std::string line = std::string(what) + ec.message();
    if (line != said) report(line);
    said = std::move(line);
  }

  std::optional<std::filesystem::path> path_;
  std::string not_marked_, not_unmarked_;
};

}  // namespace

struct Writer::State {
  explicit State(std::optional<std::filesystem::path> mark_path) : mark(std::move(mark_path)) {}

  std::mutex m;
  std::condition_variable_any cv;
  // The newest state not yet begun: a session, or none to delete the item.
  std::optional<std::optional<Session>> pending;
  // For a pending deletion left from an earlier run: the moment of its
  // sign-out, before which the item must have been written to go, and who
  // hears of a later session found only once the keychain was unlocked.
  std::optional<std::chrono::system_clock::time_point> pending_before;
  Later pending_later;
  // Each state handed over is numbered; `pending_number` is the pending one's.
  uint64_t handed = 0;
  uint64_t pending_number = 0;
  // The number of the newest deletion handed over (0: none).
  uint64_t last_deletion = 0;
  // The newest state is a deletion the keychain has not done; the text of
  // its last failure, if it failed.
  bool forgetting = false;
  std::optional<std::string> forget_error;
  // A call is in the keychain, and whether it keeps a session.
  bool busy = false;
  bool saving = false;
  bool closed = false;
  Report report;

  // Taken around the mark file and `last_deletion` together, so a deletion
  // handed over never sees its new mark removed by an older state's success.
  std::mutex mark_m;
  Mark mark;

  // Reads the later session that the deletion numbered `number` spared and
  // hands it to `later`, while that deletion is still the newest state and
  // the writer in use. Handed on under the lock, so abandon waits for it.
  void spared(uint64_t number, platform::Keychain& keychain, const Later& later) {
    const auto newest = [&] { return !closed && number == handed; };
    {
      std::lock_guard g(m);
      if (!newest()) return;
    }
    std::optional<Session> session = load(keychain);
    std::lock_guard g(m);
    if (session && newest()) later(std::move(*session));
  }

  // The state numbered `number` reached the keychain, or failed with `error`.
  // The mark goes before the writer counts as idle, so settle sees it gone.
  void done(uint64_t number, bool deletion, const Status& error) {
    {
      std::lock_guard mg(mark_m);
      bool clear = false, renew = false;
      {
        // The keychain now holds no item, or a session newer than every
        // deletion: nothing is left of a sign-out. A session kept behind a
        // deletion is stamped after the mark, which is renewed so the
        // session still counts as signed out should the deletion not come.
        std::lock_guard g(m);
        clear = error.ok() && last_deletion <= number;
        renew = error.ok() && !deletion && last_deletion > number;
      }
      if (clear) mark.clear(report);
      if (renew) mark.put(report);
    }
    std::lock_guard g(m);
    busy = false;
    if (deletion && number == handed) {
      forgetting = !error.ok();
      forget_error = error.ok() ? std::nullopt : std::optional<std::string>(error.error());
    }
  }
};

Writer::Writer(platform::Keychain& keychain, Report report, std::optional<std::filesystem::path> sign_out_mark)
    : state_(std::make_shared<State>(std::move(sign_out_mark))) {
  state_->report = report ? std::move(report)
                          : [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  // The thread shares only the state; the keychain stays as long as a call
  // runs in it (abandon says when it may go).
  thread_ = std::thread([s = state_, &keychain] {
    for (;;) {
      std::optional<Session> next;
      std::optional<std::chrono::system_clock::time_point> before;
      Later later;
      uint64_t number = 0;
      {
        std::unique_lock l(s->m);
        s->cv.wait(l, [&] { return s->closed || s->pending; });
        if (s->closed) return;
        next = std::move(*s->pending);
        number = s->pending_number;
        before = s->pending_before;
        later = std::move(s->pending_later);
        s->pending.reset();
        s->busy = true;
        s->saving = next.has_value();
      }
      Status written = ok();
      if (next) {
        written = save(keychain, *next);
        if (!written) s->report(std::string(kNotKept) + written.error());
      } else if (auto kept = forget(keychain, before); !kept) {
        // A failed deletion stays for the next start, which tries again.
        written = std::move(kept).take_error();
      } else if (*kept == Kept::LaterOnceUnlocked && later) {
        // The user has just unlocked the keychain: reading asks nobody.
        s->spared(number, keychain, later);
      }
      s->done(number, !next, written);
      s->cv.notify_all();
    }
  });
}

Writer::~Writer() {
  if (abandon()) {
    thread_.join();
  } else {
    // Still in the keychain, maybe waiting for a prompt nobody answers.
    thread_.detach();
  }
}

void Writer::keep(const Session* session) { hand(session, std::nullopt); }

void Writer::forget_before(std::chrono::system_clock::time_point signed_out, Later later) {
  hand(nullptr, signed_out, std::move(later));
}

void Writer::hand(const Session* session, std::optional<std::chrono::system_clock::time_point> before, Later later) {
  {
    std::unique_lock<std::mutex> mg;
    if (!session && !before) {
      // Noted before the keychain hears of it: a quit or a prompt that
      // comes first cannot lose the sign-out.
      mg = std::unique_lock(state_->mark_m);
      state_->mark.put(state_->report);
    }
    std::lock_guard g(state_->m);
    if (state_->closed) return;
    const uint64_t number = ++state_->handed;
    state_->pending = session ? std::optional<Session>(*session) : std::nullopt;
    state_->pending_number = number;
    state_->pending_before = before;
    state_->pending_later = std::move(later);
    state_->forgetting = !session;
    state_->forget_error.reset();
    if (!session) state_->last_deletion = number;
  }
  state_->cv.notify_all();
}

void Writer::drop_mark() {
  std::lock_guard mg(state_->mark_m);
  state_->mark.clear(state_->report);
}

bool Writer::settle(runtime::Clock& clock, runtime::Instant deadline) {
  std::unique_lock l(state_->m);
  return clock.wait_until(state_->cv, l, deadline, {}, [&] { return !state_->pending && !state_->busy; });
}

bool Writer::abandon() {
  bool idle = false;
  {
    std::lock_guard g(state_->m);
    if (!state_->closed) {
      // The newest state is a session that will not reach the keychain, or
      // a deletion it has not done.
      const bool waiting = state_->pending || state_->busy;
      if (state_->pending ? state_->pending->has_value() : state_->busy && state_->saving) {
        state_->report(std::string(kNotKept) + std::string(kNoAnswer));
      } else if (state_->forgetting && (waiting || state_->forget_error != platform::kNoKeychain)) {
        // Without any keychain the mark simply waits for one.
        state_->report(std::string(kNotForgotten) +
                       (waiting || !state_->forget_error ? std::string(kNoAnswer) : *state_->forget_error));
      }
      state_->closed = true;
      state_->pending.reset();
      state_->pending_later = nullptr;
    }
    idle = !state_->busy;
  }
  state_->cv.notify_all();
  return idle;
}

}  // namespace morva::store
