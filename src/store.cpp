#include "store.h"

#include <array>
#include <condition_variable>
#include <cstdio>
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

void forget(platform::Keychain& keychain) { (void)keychain.remove(kService, kAccount); }

namespace {

constexpr std::string_view kNotKept = "Morva Timer couldn't keep the sign-in: ";

}  // namespace

struct Writer::State {
  std::mutex m;
  std::condition_variable_any cv;
  // The newest state not yet begun: a session, or none to delete the item.
  std::optional<std::optional<Session>> pending;
  // A call is in the keychain, and whether it keeps a session.
  bool busy = false;
  bool saving = false;
  bool closed = false;
  Report report;
};

Writer::Writer(platform::Keychain& keychain, Report report) : state_(std::make_shared<State>()) {
  state_->report = report ? std::move(report)
                          : [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  // The thread shares only the state; the keychain stays as long as a call
  // runs in it (abandon says when it may go).
  thread_ = std::thread([s = state_, &keychain] {
    for (;;) {
      std::optional<Session> next;
      {
        std::unique_lock l(s->m);
        s->cv.wait(l, [&] { return s->closed || s->pending; });
        if (s->closed) return;
        next = std::move(*s->pending);
        s->pending.reset();
        s->busy = true;
        s->saving = next.has_value();
      }
      Status written = ok();
      if (next) {
        written = save(keychain, *next);
      } else {
        forget(keychain);
      }
      if (!written) s->report(std::string(kNotKept) + written.error());
      {
        std::lock_guard g(s->m);
        s->busy = false;
      }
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

void Writer::keep(const Session* session) {
  {
    std::lock_guard g(state_->m);
    if (state_->closed) return;
    state_->pending = session ? std::optional<Session>(*session) : std::nullopt;
  }
  state_->cv.notify_all();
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
      // The newest state is a session that will not reach the keychain.
      const bool unkept = state_->pending ? state_->pending->has_value() : state_->busy && state_->saving;
      if (unkept) state_->report(std::string(kNotKept) + "the keychain did not answer before Morva Timer quit");
      state_->closed = true;
      state_->pending.reset();
    }
    idle = !state_->busy;
  }
  state_->cv.notify_all();
  return idle;
}

}  // namespace morva::store
