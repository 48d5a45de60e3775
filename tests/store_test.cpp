#include "store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "fakes/fixtures.h"
#include "fakes/keychain.h"

namespace morva::store {
namespace {

const std::string kSvc(kService), kAcct(kAccount);

Session sample() {
  return Session{"https://morva.example", "client-7", "at\"1", "rt-1", 1'767'225'600'000};
}

TEST(Session, WritesOneCompactLineInFieldOrderAndReadsBack) {
  const Session s = sample();
  EXPECT_EQ(to_json(s),
            R"({"server":"https://morva.example","clientId":"client-7","accessToken":"at\"1","refreshToken":"rt-1",)"
            R"("accessExpiresAt":1767225600000})");
  auto back = read_session(to_json(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(Session, ReadsAllOrNothing) {
  const std::string head = R"("server":"s","clientId":"c","accessToken":"a","refreshToken":"r")";
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {"{" + head + R"(,"accessExpiresAt":5,"extra":[1]})", true},
      {"{" + head + R"(,"accessExpiresAt":-5})", true},
      {"{" + head + "}", false},
      {"{" + head + R"(,"accessExpiresAt":"5"})", false},
      {"{" + head + R"(,"accessExpiresAt":5.5})", false},
      {"{" + head + R"(,"accessExpiresAt":1e3})", false},
      {"{" + head + R"(,"accessExpiresAt":9223372036854775808})", false},
      {"{" + head + R"(,"accessExpiresAt":null})", false},
      {"{" + head + R"(,"accessExpiresAt":5,"server":"t"})", false},
      {"{" + head + R"(,"note":1,"accessExpiresAt":5,"note":{"a":1,"a":2}})", true},
      {R"({"server":null,"clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":5})", false},
      {"not json", false},
      {"", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_session(c.text).ok(), c.reads) << c.text;
}

TEST(Store, SavesLoadsAndForgetsTheOneItem) {
  testing::FakeKeychain kc;
  EXPECT_EQ(load(kc), std::nullopt);
  Session first = sample();
  Session second = sample();
  second.access_token = "at-2";
  ASSERT_TRUE(save(kc, first).ok());
  ASSERT_TRUE(save(kc, second).ok());
  EXPECT_EQ(kc.size(), 1u);
  EXPECT_EQ(kc.item(kSvc, kAcct), to_json(second));
  EXPECT_EQ(load(kc), second);
  EXPECT_TRUE(forget(kc).ok());
  EXPECT_EQ(kc.size(), 0u);
  EXPECT_TRUE(forget(kc).ok());  // nothing there: nothing happens
  auto calls = kc.calls();
  ASSERT_FALSE(calls.empty());
  for (const auto& c : calls) {
    EXPECT_EQ(c.service, "app.morva.timer");
    EXPECT_EQ(c.account, "sign-in");
  }
}

TEST(Store, UnreadableItemLoadsAsNoneAndStaysUntouched) {
  testing::FakeKeychain kc;
  kc.put(kSvc, kAcct, R"({"server":"s"})");
  EXPECT_EQ(load(kc), std::nullopt);
  EXPECT_EQ(kc.item(kSvc, kAcct), R"({"server":"s"})");
  kc.fail_reads(std::string(platform::kNoKeychain));
  EXPECT_EQ(load(kc), std::nullopt);
}

TEST(Store, SaveAndForgetReportTheKeychainsText) {
  testing::FakeKeychain kc;
  kc.fail_writes(std::string(platform::kNoKeychain));
  auto s = save(kc, sample());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "this computer has no place to keep the sign-in");
  kc.fail_writes("The user name or passphrase you entered is not correct.");
  EXPECT_EQ(save(kc, sample()).error(), "The user name or passphrase you entered is not correct.");
  kc.fail_removes("refused");
  EXPECT_EQ(forget(kc).error(), "refused");
  // A keychain that is not there for the moment has not forgotten anything.
  kc.fail_removes(std::string(platform::kNoKeychain));
  EXPECT_EQ(forget(kc).error(), platform::kNoKeychain);
}

using std::chrono::system_clock;
using namespace std::chrono_literals;

// An earlier run's sign-out, in the middle of a second.
const system_clock::time_point kSignedOut = system_clock::time_point(std::chrono::seconds(1'800'000'000)) + 500ms;

struct Aged {
  const char* what;
  std::optional<std::chrono::milliseconds> written;  // after the sign-out; none: no item
  bool times_hidden = false;                         // a keyring locked since it was loaded
  std::optional<std::string> asking_fails{};
  std::optional<std::string> unlock_fails{};  // the user dismissed the unlock prompt
};

testing::FakeKeychain& holding(testing::FakeKeychain& kc, const Aged& c) {
  if (c.written) kc.put(kSvc, kAcct, to_json(sample()), kSignedOut + *c.written);
  kc.hide_times(c.times_hidden);
  kc.fail_written_at(c.asking_fails);
  kc.fail_unlocks(c.unlock_fails);
  return kc;
}

// After a sign-out only a session the keychain stamped in a later second
// (keychains keep whole seconds) is read; one whose age the keychain cannot
// tell without an unlock is not read at all, so nobody is asked.
TEST(Store, LoadsAfterASignOutOnlyALaterSignIn) {
  struct Case {
    Aged aged;
    bool loaded;
  };
  const Case cases[] = {
      {{"written an hour before", -1h}, false},
      {{"written in the sign-out's own second", 300ms}, false},
      {{"written in the next second", 600ms}, true},
      {{"written a day later", 24h}, true},
      {{"a later one in a keyring locked since it was loaded", 24h, true}, false},
      {{"no item", std::nullopt}, false},
      {{"no keychain", 24h, false, std::string(platform::kNoKeychain)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aged.what);
    testing::FakeKeychain kc;
    EXPECT_EQ(load_since(holding(kc, c.aged), kSignedOut), c.loaded ? std::optional(sample()) : std::nullopt);
    size_t reads = 0;
    for (const auto& call : kc.calls()) reads += call.op == "read";
    EXPECT_EQ(reads, c.loaded ? 1u : 0u);
    // Without a sign-out, whatever is stored is read.
    kc.fail_written_at(std::nullopt);
    EXPECT_EQ(load_since(kc, std::nullopt), load(kc));
  }
}

// The deletion left from an earlier run's sign-out spares a later
// sign-in's session. A keychain that hides the session's age while locked
// is unlocked first (the user is asked), and the age read afresh: the
// unlock itself tells nothing. One that tells the age asks nobody.
TEST(Store, ForgetsBeforeASignOutOnlyWhatWasWrittenBefore) {
  const std::string no_keychain(platform::kNoKeychain);
  struct Case {
    Aged aged;
    std::variant<Kept, std::string> outcome;  // what was kept, or the failure
    bool stays;
    bool asked;  // the keychain was asked to unlock (which asks the user only of a locked item)
  };
  const Case cases[] = {
      {{"written an hour before", -1h}, Kept::Nothing, false, false},
      {{"written in the sign-out's own second", 300ms}, Kept::Nothing, false, false},
      {{"written a day later", 24h}, Kept::Later, true, false},
      {{"a later one in a keyring locked since it was loaded", 24h, true}, Kept::LaterOnceUnlocked, true, true},
      {{"an earlier one in a keyring locked since it was loaded", -1h, true}, Kept::Nothing, false, true},
      {{"no item", std::nullopt}, Kept::Nothing, false, true},
      {{"locked since loaded, the unlock dismissed", 24h, true, {}, "dismissed"}, "dismissed", true, true},
      {{"no keychain", 24h, false, no_keychain}, no_keychain, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aged.what);
    testing::FakeKeychain kc;
    auto kept = forget(holding(kc, c.aged), kSignedOut);
    if (const auto* failure = std::get_if<std::string>(&c.outcome)) {
      ASSERT_FALSE(kept.ok());
      EXPECT_EQ(kept.error(), *failure);
    } else {
      ASSERT_TRUE(kept.ok()) << kept.error();
      EXPECT_EQ(*kept, std::get<Kept>(c.outcome));
    }
    EXPECT_EQ(kc.item(kSvc, kAcct).has_value(), c.stays);
    size_t unlocks = 0;
    for (const auto& call : kc.calls()) unlocks += call.op == "unlock";
    EXPECT_EQ(unlocks, c.asked ? 1u : 0u);
  }
}

// A writer over the fake keychain whose reported lines the test reads.
struct Written {
  struct Lines {
    std::mutex m;
    std::vector<std::string> all;
  };
  explicit Written(std::optional<std::filesystem::path> mark = std::nullopt)
      : writer(
            kc,
            [lines = lines](const std::string& line) {
              std::lock_guard g(lines->m);
              lines->all.push_back(line);
            },
            std::move(mark)) {}

  // Declared first: the writer goes before the keychain it writes to.
  testing::FakeKeychain kc;
  std::shared_ptr<Lines> lines = std::make_shared<Lines>();
  Writer writer;

  std::vector<std::string> said() {
    std::lock_guard g(lines->m);
    return lines->all;
  }
  // Every handed state written, or ten seconds gone.
  bool settled() {
    return writer.settle(runtime::system_clock(), runtime::system_clock().now() + std::chrono::seconds(10));
  }
  // The first state goes into the keychain, which holds it there (as for an
  // unlock prompt) while the others are handed over behind it.
  void behind_a_prompt(const std::vector<std::optional<Session>>& states) {
    kc.hold_writes(true);
    for (size_t i = 0; i < states.size(); ++i) {
      writer.keep(states[i] ? &*states[i] : nullptr);
      if (i == 0) {
        ASSERT_TRUE(testing::wait_until([&] { return kc.writes_waiting() == 1; }));
      }
    }
  }
  std::vector<std::string> ops() {
    std::vector<std::string> out;
    for (const auto& c : kc.calls()) out.push_back(c.op == "write" ? "write " + read_session(c.value)->access_token : c.op);
    return out;
  }
};

Session with_token(const std::string& token) {
  Session s = sample();
  s.access_token = token;
  return s;
}

// The state begun is finished; of those handed over behind it only the
// newest is written, so the keychain ends with what memory holds.
TEST(Writer, WritesTheNewestStateAfterTheOneUnderWay) {
  const std::optional<Session> none;
  struct Case {
    const char* what;
    std::vector<std::optional<Session>> states;
    std::vector<std::string> ops;
    std::optional<std::string> token_kept;
  };
  const Case cases[] = {
      {"sign-in, refresh, sign-out", {with_token("a1"), with_token("a2"), none}, {"write a1", "remove"}, std::nullopt},
      {"sign-out, sign-in, refresh", {none, with_token("b1"), with_token("b2")}, {"remove", "write b2"}, "b2"},
      {"one sign-in", {with_token("c1")}, {"write c1"}, "c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Written w;
    w.behind_a_prompt(c.states);
    w.kc.hold_writes(false);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.ops(), c.ops);
    const auto kept = load(w.kc);
    EXPECT_EQ(kept ? std::optional<std::string>(kept->access_token) : std::nullopt, c.token_kept);
    EXPECT_EQ(w.said(), std::vector<std::string>{});
  }
}

TEST(Writer, SaysEveryFailedSaveAndNoFailedDeletion) {
  Written w;
  w.kc.fail_writes("The prompt was dismissed.");
  w.kc.fail_removes("refused");
  w.writer.keep(nullptr);
  ASSERT_TRUE(w.settled());
  Session s = sample();
  w.writer.keep(&s);
  ASSERT_TRUE(w.settled());
  w.writer.keep(&s);
  ASSERT_TRUE(w.settled());
  EXPECT_EQ(w.said(), std::vector<std::string>(2, "Morva Timer couldn't keep the sign-in: The prompt was dismissed."));
}

// At quit the writer waits for nobody: what is not begun is dropped, a call
// under way is left to end on its own, and a newest state that will not
// reach the keychain is said: a session left unkept, or a sign-out whose
// deletion is not done.
TEST(Writer, IsAbandonedWithoutWaitingForTheKeychain) {
  const std::optional<Session> none;
  const std::string unkept = "Morva Timer couldn't keep the sign-in: the keychain did not answer before Morva Timer quit";
  const std::string unforgotten =
      "Morva Timer couldn't forget the sign-in: the keychain did not answer before Morva Timer quit";
  struct Case {
    const char* what;
    std::vector<std::optional<Session>> states;
    std::vector<std::string> ops;  // once the keychain answers
    std::optional<std::string> said;
  };
  const Case cases[] = {
      {"a save under way", {with_token("a1")}, {"write a1"}, unkept},
      {"a deletion waits behind a save", {with_token("b1"), none}, {"write b1"}, unforgotten},
      {"a save waits behind a deletion", {none, with_token("c2")}, {"remove"}, unkept},
      {"a deletion under way", {none}, {"remove"}, unforgotten},
      {"a save waits behind a save", {with_token("d1"), with_token("d2")}, {"write d1"}, unkept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Written w;
    w.behind_a_prompt(c.states);
    EXPECT_FALSE(w.writer.abandon());
    const std::vector<std::string> said = c.said ? std::vector<std::string>{*c.said} : std::vector<std::string>{};
    EXPECT_EQ(w.said(), said);
    // Nothing more is taken, and a second abandon says nothing again.
    Session later = with_token("later");
    w.writer.keep(&later);
    EXPECT_FALSE(w.writer.abandon());
    w.kc.hold_writes(false);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.ops(), c.ops);
    EXPECT_TRUE(w.writer.abandon());
    EXPECT_EQ(w.said(), said);
  }
  Written idle;
  EXPECT_TRUE(idle.writer.abandon());
  EXPECT_EQ(idle.said(), std::vector<std::string>{});
}

// A deletion the keychain refused (a prompt dismissed) is said at quit with
// the keychain's text; one that a later success made good is not.
TEST(Writer, SaysAtQuitADeletionTheKeychainRefused) {
  for (const bool retried : {false, true}) {
    SCOPED_TRACE(retried ? "refused, then done" : "refused");
    Written w;
    w.kc.fail_removes("the keychain stayed locked");
    w.writer.keep(nullptr);
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(w.said(), std::vector<std::string>{});
    if (retried) {
      w.kc.fail_removes(std::nullopt);
      w.writer.keep(nullptr);
      ASSERT_TRUE(w.settled());
    }
    EXPECT_TRUE(w.writer.abandon());
    EXPECT_EQ(w.said(), retried ? std::vector<std::string>{}
                                : std::vector<std::string>{
                                      "Morva Timer couldn't forget the sign-in: the keychain stayed locked"});
  }
}

// The sign-out mark is there from the moment a deletion is handed over,
// before the keychain answers, until the keychain holds no item or a newer
// session: a state that finishes before a later deletion does not take the
// later one's mark away.
TEST(Writer, MarksASignOutUntilTheKeychainHasNoSessionLeft) {
  const std::optional<Session> none;
  struct Case {
    const char* what;
    std::vector<std::optional<Session>> states;  // the first held in the keychain
    bool marked_while_held;
    std::optional<std::string> remove_fails;
    bool marked_at_end;
  };
  const Case cases[] = {
      {"a sign-out", {none}, true, std::nullopt, false},
      {"a sign-out the keychain refuses", {none}, true, "the keychain stayed locked", true},
      {"a sign-out behind a save", {with_token("a1"), none}, true, std::nullopt, false},
      {"a save under way, a sign-out refused behind it", {with_token("b1"), none}, true, "refused", true},
      {"a sign-out, then a sign-in", {none, with_token("c1")}, true, std::nullopt, false},
      {"a sign-in alone", {with_token("d1")}, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    morva::testing::TempDir dir;
    const std::filesystem::path mark = dir.path / "config" / std::string(kSignOutMark);
    testing::FakeKeychain kc;
    Writer writer{kc, [](const std::string&) {}, mark};
    kc.hold_writes(true);
    for (size_t i = 0; i < c.states.size(); ++i) {
      writer.keep(c.states[i] ? &*c.states[i] : nullptr);
      if (i == 0) {
        ASSERT_TRUE(testing::wait_until([&] { return kc.writes_waiting() == 1; }));
      }
    }
    EXPECT_EQ(std::filesystem::exists(mark), c.marked_while_held);
    kc.fail_removes(c.remove_fails);
    kc.hold_writes(false);
    ASSERT_TRUE(writer.settle(runtime::system_clock(), runtime::system_clock().now() + std::chrono::seconds(10)));
    EXPECT_EQ(std::filesystem::exists(mark), c.marked_at_end);
  }
}

// A sign-out while no keychain is there (none running yet at a login, or a
// password manager that serves one only while it is open) is not done: its
// mark stays, unsaid, and the next start that reaches a keychain finishes
// it, so the session stored before it is not taken up again.
TEST(Writer, ASignOutWithoutAKeychainWaitsForOne) {
  morva::testing::TempDir dir;
  const std::filesystem::path mark = dir.path / std::string(kSignOutMark);
  const std::string gone(platform::kNoKeychain);
  Written w(mark);
  w.kc.put(kSvc, kAcct, to_json(sample()), system_clock::now() - 1h);
  w.kc.fail_removes(gone);
  w.kc.fail_written_at(gone);
  w.kc.fail_unlocks(gone);
  w.writer.keep(nullptr);
  ASSERT_TRUE(w.settled());
  ASSERT_TRUE(marked_at(mark).has_value());
  // A start in between, still without one.
  w.writer.forget_before(*marked_at(mark));
  ASSERT_TRUE(w.settled());
  ASSERT_TRUE(marked_at(mark).has_value());
  EXPECT_TRUE(w.writer.abandon());
  EXPECT_EQ(w.said(), std::vector<std::string>{});

  // The start with the keychain back.
  w.kc.fail_removes(std::nullopt);
  w.kc.fail_written_at(std::nullopt);
  w.kc.fail_unlocks(std::nullopt);
  EXPECT_EQ(load_since(w.kc, marked_at(mark)), std::nullopt);
  Writer next(w.kc, [](const std::string&) {}, mark);
  next.forget_before(*marked_at(mark));
  ASSERT_TRUE(next.settle(runtime::system_clock(), runtime::system_clock().now() + std::chrono::seconds(10)));
  EXPECT_FALSE(std::filesystem::exists(mark));
  EXPECT_EQ(w.kc.size(), 0u);
}

// A later sign-in's session that the deletion finds only once the user
// unlocked the keychain is read then and handed on, as it would have been
// at a start with the keychain unlocked; one whose age the keychain told at
// once is left to the start-up read. Nothing is handed on once another
// state was handed over or the writer was abandoned.
TEST(Writer, HandsOnALaterSessionFoundOnlyOnceUnlocked) {
  struct Case {
    const char* what;
    bool times_hidden;
    std::chrono::milliseconds written;  // after the sign-out
    int meanwhile;                      // 0: nothing; 1: a sign-in handed over; 2: abandoned
    bool handed_on;
  };
  const Case cases[] = {
      {"found once unlocked", true, 24h, 0, true},
      {"told at once", false, 24h, 0, false},
      {"written before the sign-out", true, -1h, 0, false},
      {"a sign-in meanwhile", true, 24h, 1, false},
      {"abandoned meanwhile", true, 24h, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Written w;
    w.kc.put(kSvc, kAcct, to_json(sample()), kSignedOut + c.written);
    w.kc.hide_times(c.times_hidden);
    std::vector<Session> later;
    const Session fresh = with_token("fresh");
    // The unlock prompt waits while the test hands over a sign-in or quits.
    w.kc.hold_writes(c.meanwhile != 0);
    w.writer.forget_before(kSignedOut, [&](Session s) { later.push_back(std::move(s)); });
    if (c.meanwhile != 0) {
      ASSERT_TRUE(testing::wait_until([&] { return w.kc.writes_waiting() == 1; }));
    }
    if (c.meanwhile == 1) w.writer.keep(&fresh);
    if (c.meanwhile == 2) {
      EXPECT_FALSE(w.writer.abandon());
    }
    w.kc.hold_writes(false);
    if (c.meanwhile == 2) {
      ASSERT_TRUE(testing::wait_until([&] { return w.writer.abandon(); }));
    } else {
      ASSERT_TRUE(w.settled());
    }
    EXPECT_EQ(later, c.handed_on ? std::vector<Session>{sample()} : std::vector<Session>{});
    size_t reads = 0;
    for (const auto& call : w.kc.calls()) reads += call.op == "read";
    EXPECT_EQ(reads, c.handed_on ? 1u : 0u);
  }
}

// A mark that cannot be made, renewed or removed is said, once until that
// succeeds: a mark left with an older time than the session a sign-out ends
// would not hold that sign-out at the next start.
TEST(Writer, SaysAMarkItCannotMakeOrRemoveOnce) {
  const std::optional<Session> none;
  struct Case {
    const char* what;
    const char* blocker;  // a plain file: no directory for the mark; a directory: a mark that stays
    const char* mark;
    std::vector<std::optional<Session>> states;
    bool deletions_refused;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"no directory for the mark", "config", "config/signed-out", {none, none}, false,
       {"Morva Timer couldn't note the sign-out for its next start: Not a directory"}},
      {"a mark that cannot be removed", "signed-out/x", "signed-out", {with_token("a1"), with_token("a2")}, false,
       {"Morva Timer couldn't remove its note of an earlier sign-out: Directory not empty"}},
      {"a mark there that cannot be renewed", "signed-out/x", "signed-out", {none}, true,
       {"Morva Timer couldn't note the sign-out for its next start: Is a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    morva::testing::TempDir dir;
    std::filesystem::create_directories((dir.path / c.blocker).parent_path());
    dir.write(c.blocker, "");
    Written w(dir.path / c.mark);
    if (c.deletions_refused) w.kc.fail_removes("refused");
    for (const auto& state : c.states) {
      w.writer.keep(state ? &*state : nullptr);
      ASSERT_TRUE(w.settled());
    }
    EXPECT_EQ(w.said(), c.said);
  }
}

// A save under way at a sign-out lands after the mark was made. The mark is
// renewed then, so that the session it kept still counts as signed out at
// the next start when the deletion does not come.
TEST(Writer, RenewsTheMarkBehindASaveThatLandsAfterIt) {
  morva::testing::TempDir dir;
  const std::filesystem::path mark = dir.path / std::string(kSignOutMark);
  Written w(mark);
  w.behind_a_prompt({with_token("a1"), std::nullopt});
  // As if the save's answer came long after the sign-out.
  std::filesystem::last_write_time(mark, std::filesystem::file_time_type::clock::now() - 1h);
  w.kc.fail_removes("the keychain stayed locked");
  w.kc.hold_writes(false);
  ASSERT_TRUE(w.settled());
  ASSERT_TRUE(std::filesystem::exists(mark));
  EXPECT_EQ(load_since(w.kc, marked_at(mark)), std::nullopt);
}

}  // namespace
}  // namespace morva::store
