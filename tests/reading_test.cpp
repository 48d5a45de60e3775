/*
 * Checks how an answer of the service becomes timer state, first step by step and then end to end.
 * The opening tests call reply_effect, new_reminders and poll_wait_ms directly with inputs and
 * expected outcomes. The later ones start a ServiceApp, script answers, call read_timer and then
 * look at the snapshot, the stored preferences, the settings file and the notifications. A
 * ServiceApp carries its state from one reading to the next, so an answer has to be scripted
 * before the reading it is meant for. Work that outlives its session is told apart by the epoch
 * taken beforehand.
 */
#include <gtest/gtest.h>

#include "app/reading.h"

using namespace morva::app;
using morva::json::Json;

namespace {

// Folds the variant into one string, so that a table row can state kind, keep or drop, and text in
// a single comparison. The last branch uses std::get, which throws for another alternative: a new
// effect needs a branch of its own above it.
std::string describe(const ReplyEffect& e) {
  if (std::holds_alternative<Nothing>(e)) return "nothing";
  if (auto* v = std::get_if<TakeView>(&e)) return "view " + v->timer.dump();
  const auto& p = std::get<SetProblem>(e);
  return "problem " + std::string(problem_kind_text(p.kind)) + (p.keep_view ? " keep: " : " drop: ") + p.text;
}

}  // namespace

// The status is weighed before the body: a 503 carrying a perfectly good view is still an offline
// problem, and a 201 with the same view does nothing.
TEST(ReplyEffect, ByStatusAndBody) {
  const std::string view = R"({"asOf":"2026-12-16T09:30:00Z"})";
  struct Case {
    uint16_t status;
    std::string body;
    std::string effect;
  };
  // A 200 yields a view from its timer member or from the body itself, provided that the object
  // has a key spelled asOf. The value isn't checked at this stage, so 5 passes here, while AsOf,
  // null and an array come to nothing. Of the 403 rows only the exact error word plan makes a
  // problem, and a 423 falls back to kClosedText when the body offers no filled error string. Plan
  // and closed problems drop the view; offline ones keep it.
  const Case cases[] = {
      {200, R"({"timer":)" + view + "}", "view " + view},
      {200, view, "view " + view},
      {200, R"({"timer":{"asOf":5,"bogus":true}})", R"(view {"asOf":5,"bogus":true})"},
      {200, R"({"timer":null})", "nothing"},
      {200, R"({"timer":{"AsOf":"x"}})", "nothing"},
      {200, R"({"timer":[1]})", "nothing"},
      {200, "[]", "nothing"},
      {201, view, "nothing"},
      {204, "null", "nothing"},
      {403, R"({"error":"plan"})", std::string("problem plan drop: ") + kPlanText},
      {403, R"({"error":"Plan"})", "nothing"},
      {403, R"({"error":"insufficient_scope"})", "nothing"},
      {403, "null", "nothing"},
      {423, R"({"error":"Closed for the holidays."})", "problem closed drop: Closed for the holidays."},
      {423, R"({"error":""})", std::string("problem closed drop: ") + kClosedText},
      {423, R"({"error":7})", std::string("problem closed drop: ") + kClosedText},
      {423, R"("paused")", std::string("problem closed drop: ") + kClosedText},
      {429, "{}", std::string("problem offline keep: ") + kBreakText},
      {499, "{}", "nothing"},
      {500, "{}", std::string("problem offline keep: ") + kServerTroubleText},
      {503, view, std::string("problem offline keep: ") + kServerTroubleText},
      {302, view, "nothing"},
      {401, "{}", "nothing"},
  };
  // The body is parsed before the call, so text that is no JSON can't be covered here;
  // RepliesBecomeThePublishedState does that.
  for (const auto& c : cases) EXPECT_EQ(describe(reply_effect(c.status, Json::parse(c.body))), c.effect) << c.status << " " << c.body;
}

// new_reminders both returns the unseen reminders and adds their ids to the list passed in, which
// is why the steps on one list build on each other.
TEST(NewReminders, RecordsEachIdOnceAndKeepsTheLastFifty) {
  auto r = [](const char* id) { return morva::view::Reminder{id, std::string("t") + id, "b"}; };
  std::vector<std::string> shown;
  // The repeated a falls within one batch, so checking against the list as it stood at the start
  // wouldn't be enough.
  auto fresh = new_reminders(shown, {r("a"), r("b"), r("a")});
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].id, "a");
  EXPECT_EQ(fresh[1].id, "b");
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(new_reminders(shown, {r("b")}).empty());

  // Exactly at the limit: id0 to id49, oldest first.
  std::vector<std::string> full;
  for (int i = 0; i < 50; ++i) full.push_back("id" + std::to_string(i));
  // A known id mustn't grow a full list or push out its oldest entry.
  EXPECT_TRUE(new_reminders(full, {r("id7")}).empty());
  EXPECT_EQ(full.size(), 50u);
  // The 51st id takes the place of the oldest, so id0 leaves and id1 becomes the front.
  EXPECT_EQ(new_reminders(full, {r("new")}).size(), 1u);
  EXPECT_EQ(full.size(), 50u);
  EXPECT_EQ(full.front(), "id1");
  EXPECT_EQ(full.back(), "new");
  // The dropped id counts as new again.
  EXPECT_EQ(new_reminders(full, {r("id0")}).size(), 1u);
}

// The wait is the time left until dayEnds plus 2 s, used only while it lies above 0 and below the
// usual 30 s. The time left is measured on the service's clock: the skew between as_of and
// received_at is taken off, so a local clock that is an hour behind changes nothing.
TEST(PollWait, FollowsTheServiceDay) {
  constexpr int64_t asOf = 1'797'413'400'000;  // 2026-12-16T09:30:00Z
  auto view = [](const char* as_of, const char* day_ends) {
    morva::view::TimerView v;
    v.as_of = as_of;
    v.day_ends = day_ends;
    return std::optional<morva::view::TimerView>(v);
  };
  struct Case {
    const char* what;
    std::optional<morva::view::TimerView> v;
    // Local time at which the view came in; as_of is the service's time for the same moment.
    int64_t received_at;
    // Local time of the question, on the same clock as received_at.
    int64_t now;
    int64_t wait;
  };
  // With the local clock an hour behind and 5 s gone since the view came in, 20 s - 5 s + 2 s
  // gives 17 s. A day that ended 2 s ago gives 0 and so falls back to 30 s, while one millisecond
  // more gives a wait of 1 ms. If as_of can't be read, now is taken as it stands: dayEnds is 10 s
  // after it, hence 12 s. In the last row a plain int64_t subtraction of the two local times would
  // overflow.
  const Case cases[] = {
      {"no view", std::nullopt, asOf, asOf, 30'000},
      {"dayEnds no moment", view("2026-12-16T09:30:00Z", "tonight"), asOf, asOf, 30'000},
      {"day ends in 10 s", view("2026-12-16T09:30:00Z", "2026-12-16T09:30:10Z"), asOf, asOf, 12'000},
      {"day ends in an hour", view("2026-12-16T09:30:00Z", "2026-12-16T10:30:00Z"), asOf, asOf, 30'000},
      {"exactly 30 s", view("2026-12-16T09:30:00Z", "2026-12-16T09:30:28Z"), asOf, asOf, 30'000},
      {"20 s after asOf, local clock an hour behind", view("2026-12-16T09:30:00Z", "2026-12-16T09:30:20Z"), asOf - 3'600'000,
       asOf - 3'600'000 + 5'000, 17'000},
      {"20 s after asOf, local clock ahead", view("2026-12-16T09:30:00Z", "2026-12-16T09:30:20Z"), asOf + 90'000, asOf + 90'000, 22'000},
      {"day ended two seconds ago", view("2026-12-16T09:30:00Z", "2026-12-16T09:29:58Z"), asOf, asOf, 30'000},
      {"one ms left", view("2026-12-16T09:30:00Z", "2026-12-16T09:29:58.001Z"), asOf, asOf, 1},
      {"asOf no moment counts no skew", view("later", "2026-12-16T09:30:10Z"), asOf - 50'000, asOf, 12'000},
      {"offsets are instants", view("2026-12-16T11:30:00+02:00", "2026-12-16T09:30:10Z"), asOf, asOf, 12'000},
      {"extreme times", view("0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z"), std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::min(), 30'000},
  };
  for (const auto& c : cases) EXPECT_EQ(poll_wait_ms(c.v, c.received_at, c.now), c.wait) << c.what;
}

// ---- Against the fake service ---------------------------------------------------

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/session.h"
#include "fakes/service_app.h"
#include "store.h"

using morva::testing::ServiceApp;
using morva::testing::json_answer;
using morva::testing::text_answer;

namespace {

const char* const kTimerPath = "/api/v1/timer";

// A complete view to which tests add a look or reminders. The argument lets two views differ in
// asOf alone.
Json view_json(const char* as_of = "2026-12-16T09:30:00Z") {
  return Json{{"asOf", as_of}, {"today", {{"ms", 0}, {"rate", 1}}}, {"dayEnds", "2026-12-17T00:00:00Z"}};
}

// Gives none for a missing problem, so callers can compare without touching an empty optional.
std::string kind_of(const morva::app::Snapshot& s) {
  return s.problem ? std::string(problem_kind_text(s.problem->kind)) : "none";
}

// Owns a directory for one test's settings file. Declare it before the ServiceApp that saves into
// it: locals are destroyed in reverse order, and the directory has to go last.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // The process id keeps test processes running side by side apart; the counter does the same
    // for directories within one process.
    path = std::filesystem::temp_directory_path() /
           ("morva-reading-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace

namespace {

// Opens depth brackets and closes them again: nested_arrays(2) is [[]].
std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// Each row starts from a view already published, because keeping, replacing and dropping it can
// only be told apart when there is one. The second reading then gets the row's answer.
TEST(ReadTimer, RepliesBecomeThePublishedState) {
  struct Case {
    const char* what;
    morva::testing::Answer answer;
    const char* phase;
    const char* problem;
    bool view_kept;  // the earlier view is still there
    bool stamped;    // receivedAt moved to the reading
  };
  // One minute later than the default view, so that a replaced view differs from a kept one.
  const Json fresh = view_json("2026-12-16T09:31:00Z");
  // Bodies that can't be read leave everything as it was, without a problem, whereas a late answer
  // and the statuses 429 and 503 report offline and keep the view. The view with asOf 1 is
  // published and stamped though it has no parsed form. The two lambdas called on the spot are
  // there because delay and drop are set on an answer already built.
  const Case cases[] = {
      {"200 with the timer", json_answer(200, Json{{"timer", fresh}}), "ready", "none", false, true},
      {"200 with the view as the body", json_answer(200, fresh), "ready", "none", false, true},
      {"200 with an unreadable view", json_answer(200, Json{{"timer", {{"asOf", 1}}}}), "ready", "none", false, true},
      {"200 with a null timer", json_answer(200, Json{{"timer", nullptr}}), "ready", "none", true, false},
      {"204", text_answer(204, ""), "ready", "none", true, false},
      {"201 with a view", json_answer(201, fresh), "ready", "none", true, false},
      {"403 plan", json_answer(403, Json{{"error", "plan"}}), "ready", "plan", false, false},
      {"403 other", json_answer(403, Json{{"error", "nope"}}), "ready", "none", true, false},
      {"423 with text", json_answer(423, Json{{"error", "Closed today."}}), "ready", "closed", false, false},
      {"429", json_answer(429, Json::object()), "ready", "offline", true, false},
      {"499", json_answer(499, Json::object()), "ready", "none", true, false},
      {"503", json_answer(503, Json::object()), "ready", "offline", true, false},
      {"malformed 200 body", text_answer(200, "{\"timer\": {"), "ready", "none", true, false},
      {"no answer in time", [] { auto a = json_answer(200, Json::object()); a.delay = std::chrono::seconds(10); return a; }(), "ready", "offline", true, false},
      {"body cut off", [&] { auto a = json_answer(200, Json{{"timer", fresh}}); a.drop = true; return a; }(), "ready", "none", true, false},
      // 200 KB nested 100,000 deep: writing it out into the event would
      // overflow the stack, so it is read as no JSON at all.
      {"200 nested beyond any real view", text_answer(200, R"({"timer":)" + nested_arrays(100'000) + "}"), "ready", "none", true, false},
      {"200 with a NUL after the view", text_answer(200, Json{{"timer", fresh}}.dump() + std::string(1, '\0') + "{}"), "ready", "none", true, false},
  };
  for (const auto& c : cases) {
    ServiceApp::Options o;
    // Only the delayed row gets the short limit; the others keep the default, so a slow machine is
    // less likely to turn them into time-outs.
    if (c.answer.delay.count() > 0) o.timeout = std::chrono::milliseconds(100);  // the late answer times out
    ServiceApp s(o);
    // The standing answer serves the first reading; the scripted one below goes ahead of it.
    s.svc.set_timer(Json{{"timer", view_json()}});
    morva::app::read_timer(s.app());
    const int64_t first_at = s.snap().received_at;
    ASSERT_EQ(s.snap().view, view_json()) << c.what;
    // Without this step a new receivedAt would equal the first one, and the stamped column
    // couldn't show a difference.
    s.fx.clock.advance(std::chrono::seconds(5));
    s.svc.script(kTimerPath, c.answer);
    morva::app::read_timer(s.app());
    auto snap = s.snap();
    EXPECT_EQ(morva::app::phase_text(snap.phase), c.phase) << c.what;
    EXPECT_EQ(kind_of(snap), c.problem) << c.what;
    // False both for a replaced view and for a dropped one.
    const bool kept = snap.view == view_json();
    EXPECT_EQ(kept, c.view_kept) << c.what;
    EXPECT_EQ(snap.received_at != first_at, c.stamped) << c.what;
    // The parsed view has to exist exactly when the published one has a string as its asOf. For
    // {"asOf":1} both sides are false, although a view is published. The null test comes first
    // because a dropped view has no members to ask for.
    const bool has_parsed = s.timer().shared_state.with([](morva::app::Shared& sh) { return sh.timer_view.has_value(); });
    EXPECT_EQ(has_parsed, !snap.view.is_null() && snap.view.value("asOf", Json()).is_string()) << c.what;
  }
}

// One app goes through four answers without a reset, so each new problem must replace the text of
// the last.
TEST(ReadTimer, ProblemTextsAreTheSentencesShown) {
  ServiceApp s;
  s.svc.script(kTimerPath, json_answer(423, Json{{"error", ""}}));
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.snap().problem->text, kClosedText);
  s.svc.script(kTimerPath, json_answer(429, Json::object()));
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.snap().problem->text, kBreakText);
  s.svc.script(kTimerPath, json_answer(500, Json::object()));
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.snap().problem->text, kServerTroubleText);
  s.svc.script(kTimerPath, json_answer(403, Json{{"error", "plan"}}));
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.snap().problem->text, kPlanText);
}

// The answer comes after 2 s against a limit of 200 ms. The sentence names the host alone, without
// a port.
TEST(ReadTimer, TimeOutBecomesAnOfflineProblemWithTheHost) {
  ServiceApp::Options o;
  o.timeout = std::chrono::milliseconds(200);
  ServiceApp s(o);
  auto late = json_answer(200, view_json());
  late.delay = std::chrono::milliseconds(2'000);
  s.svc.script(kTimerPath, late);
  morva::app::read_timer(s.app());
  auto snap = s.snap();
  // An ASSERT, since the lines below reach into the problem.
  ASSERT_TRUE(snap.problem);
  EXPECT_EQ(kind_of(snap), "offline");
  EXPECT_EQ(snap.problem->text, "127.0.0.1 didn't answer in time. Trying again soon.");
}

// Two 401 answers are queued for a single reading: the first makes it ask once more, and only the
// second ends the session. With one queued, the repeat would get whatever the fake service answers
// by default.
TEST(ReadTimer, ASecond401EndsTheSession) {
  ServiceApp s;
  s.svc.script(kTimerPath, json_answer(401, Json::object()));
  s.svc.script(kTimerPath, json_answer(401, Json::object()));
  morva::app::read_timer(s.app());
  auto snap = s.snap();
  EXPECT_EQ(snap.phase, morva::app::Phase::SignedOut);
  EXPECT_EQ(kind_of(snap), "ended");
  EXPECT_EQ(snap.problem->text, kEndedText);
  EXPECT_EQ(s.keychain.size(), 0u);
  EXPECT_EQ(snap.server, s.svc.base_url());  // an ended session keeps its server
}

// take_failure returns the sentence and publishes it as well. The epoch is read afresh for each
// call, because the scope failure signs the session out and a stale epoch would keep the second
// failure from being published.
TEST(ReadTimer, ScopeFailureAsksForANewSignIn) {
  ServiceApp s;
  EXPECT_EQ(take_failure(s.app(), morva::api::ApiError::scope(), session_epoch(s.app())), kScopeText);
  EXPECT_EQ(s.snap().phase, morva::app::Phase::SignedOut);
  EXPECT_EQ(kind_of(s.snap()), "signIn");
  EXPECT_EQ(take_failure(s.app(), morva::api::ApiError::message("Can't reach x. Check your connection."),
                         session_epoch(s.app())),
            "Can't reach x. Check your connection.");
  EXPECT_EQ(s.snap().problem->text, "Can't reach x. Check your connection.");
}

TEST(ReadTimer, AReadingInFlightAtSignOutIsDropped) {
  ServiceApp s;
  Json view = view_json();
  // The look and the reminder give the reading something to store and show, or the checks at the
  // end would prove nothing.
  view["look"] = Json{{"name", "sleek"}, {"mode", "dark"}};
  view["reminders"] = Json::array({{{"id", "r1"}, {"title", "Stand-up"}, {"body", "In 5 minutes"}}});
  auto late = json_answer(200, Json{{"timer", view}});
  late.delay = std::chrono::milliseconds(300);
  s.svc.script(kTimerPath, late);
  std::thread reading([&] { morva::app::read_timer(s.app()); });
  // Waits up to about 5 s until the request has reached the service. Signing out sooner could come
  // before the reading had begun, and then nothing would be in flight.
  for (int i = 0; i < 5'000 && s.svc.requests_to(kTimerPath).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  morva::app::sign_out_now(s.app());
  // Once the thread is joined the late answer has been dealt with, so the snapshot shows its final
  // effect.
  reading.join();
  auto snap = s.snap();
  EXPECT_EQ(snap.phase, morva::app::Phase::SignedOut);
  EXPECT_TRUE(snap.view.is_null());
  EXPECT_FALSE(snap.problem);
  // Nothing of it is kept.
  EXPECT_TRUE(snap.look.is_null());
  EXPECT_FALSE(s.timer().prefs.get().look);
  EXPECT_TRUE(s.timer().prefs.get().shown_reminders.empty());
  EXPECT_TRUE(s.notes.shown().empty());
}

// The epoch taken before the sign-out marks both results as belonging to the old session.
TEST(ReadTimer, AFailureFromAnEndedSessionChangesNothing) {
  ServiceApp s;
  const uint64_t before = session_epoch(s.app());
  morva::app::signed_out(s.app(), std::nullopt);
  // Discards the sign-out's own events, so that whatever is left at the end would come from the
  // stale results.
  s.fx.shell.clear_emitted();
  // The caller still gets the sentence, even though nothing is published.
  EXPECT_EQ(take_failure(s.app(), morva::api::ApiError::ended(), before), kEndedText);
  take_reply(s.app(), morva::api::Reply{200, view_json()}, before);
  EXPECT_FALSE(s.snap().problem);
  EXPECT_TRUE(s.snap().view.is_null());
  EXPECT_TRUE(s.fx.shell.emitted().empty());
}

// Ids are saved before anything is shown, so a crash in between can lose a notification but not
// repeat it.
TEST(Reminders, NotifiedOnceSavedFirstAndNeverAgainAfterARestart) {
  TempDir dir;
  // Reads the file anew on each call. A missing file gives an empty string, which counts as not
  // saved.
  auto settings_text = [&] {
    std::ifstream in(dir.path / "settings.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Json view = view_json();
  view["reminders"] = Json::array({{{"id", "r1"}, {"title", "Stand-up"}, {"body", "In 5 minutes"}},
                                   {{"id", "r2"}, {"title", "Lunch"}, {"body", "<b>now</b>"}}});
  {
    ServiceApp::Options o;
    o.prefs_dir = dir.path;
    ServiceApp s(o);
    std::vector<bool> saved_first;
    // Looks for r2 even while r1 is being shown, which proves that the whole batch was saved
    // before the first notification.
    s.notes.on_show = [&](std::string_view) { saved_first.push_back(settings_text().find("\"r2\"") != std::string::npos); };
    s.svc.set_timer(Json{{"timer", view}});
    morva::app::read_timer(s.app());
    morva::app::read_timer(s.app());  // the same reminders again
    auto shown = s.notes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::make_pair(std::string("Stand-up"), std::string("In 5 minutes")));
    EXPECT_EQ(shown[1], std::make_pair(std::string("Lunch"), std::string("<b>now</b>")));
    EXPECT_EQ(saved_first, (std::vector<bool>{true, true}));
  }
  {
    ServiceApp::Options o;
    o.prefs_dir = dir.path;
    // A second app with the preferences read back from disk plays the restart; the service still
    // sends both reminders.
    o.prefs = morva::settings::load_file(dir.path).values;
    ServiceApp s(o);
    s.svc.set_timer(Json{{"timer", view}});
    morva::app::read_timer(s.app());
    EXPECT_TRUE(s.notes.shown().empty());
  }
}

// Recording goes on while notifications are off, so turning them on later doesn't bring up old
// reminders.
TEST(Reminders, OffMeansRecordedButNotShownAndAFailureIsSkipped) {
  Json view = view_json();
  view["reminders"] = Json::array({{{"id", "a"}, {"title", "A"}, {"body", "1"}}, {{"id", "b"}, {"title", "B"}, {"body", "2"}}});
  {
    ServiceApp::Options o;
    o.prefs.notifications = false;
    ServiceApp s(o);
    s.svc.set_timer(view);
    morva::app::read_timer(s.app());
    EXPECT_TRUE(s.notes.shown().empty());
    EXPECT_EQ(s.timer().prefs.get().shown_reminders, (std::vector<std::string>{"a", "b"}));
  }
  {
    ServiceApp s;
    // Picks the failing reminder by its title. B coming through shows that one failure doesn't end
    // the round.
    s.notes.fail_for("A");
    s.svc.set_timer(view);
    ::testing::internal::CaptureStderr();
    morva::app::read_timer(s.app());
    // The whole of stderr is compared, so a second message would fail the test too.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Morva Timer couldn't show a notification: the notification centre is closed\n");
    ASSERT_EQ(s.notes.shown().size(), 1u);
    EXPECT_EQ(s.notes.shown()[0].first, "B");
  }
}

TEST(Look, StoredWhenItChangesAndPublishedWithTheView) {
  TempDir dir;
  ServiceApp::Options o;
  o.prefs_dir = dir.path;
  // Handed in through the options, so no settings file exists yet and its absence below proves
  // that nothing was saved.
  o.prefs.look = Json{{"theme", "dusk"}, {"shade", "deep"}};
  ServiceApp s(o);
  Json view = view_json();
  // The same pairs in another order: looks are compared by content.
  view["look"] = Json::parse(R"({"shade":"deep","theme":"dusk"})");
  s.svc.set_timer(view);
  morva::app::read_timer(s.app());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "settings.json"));  // equal look: no save
  view["look"] = Json{{"name", "sleek"}, {"mode", "dark"}};
  s.svc.set_timer(view);
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.snap().look, view["look"]);
  EXPECT_EQ(s.timer().prefs.get().look, view["look"]);
  EXPECT_TRUE(std::filesystem::exists(dir.path / "settings.json"));
  // A look that is no object is passed over, and the last good one stays.
  view["look"] = "not an object";
  s.svc.set_timer(view);
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.snap().look, (Json{{"name", "sleek"}, {"mode", "dark"}}));

  // A 40 KB look nested 20,000 deep would be rewritten, indented, into a
  // settings file of hundreds of megabytes at every save: the reply is refused.
  const auto size_before = std::filesystem::file_size(dir.path / "settings.json");
  std::string deep;
  for (int i = 0; i < 20'000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(20'000, '}');
  std::string body = view_json().dump();
  // Position 1 is just behind the opening brace, so the look becomes the first member and needs
  // the comma after it.
  body.insert(1, "\"look\":" + deep + ",");
  s.svc.script(kTimerPath, text_answer(200, body));
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.timer().prefs.get().look, (Json{{"name", "sleek"}, {"mode", "dark"}}));
  EXPECT_EQ(std::filesystem::file_size(dir.path / "settings.json"), size_before);
}

TEST(Look, TheStoredLookNeverRunsAheadOfThePage) {
  // The session changes while a reading is taken (here while its reminder
  // is shown); whatever of the reading is kept, the page's look and the
  // stored one stay the same, and the next session's first reading with
  // that look shows it.
  const Json old_look = {{"theme", "dusk"}, {"shade", "deep"}};
  const Json new_look = {{"name", "sleek"}, {"mode", "dark"}};
  TempDir dir;
  ServiceApp::Options o;
  o.prefs_dir = dir.path;
  o.prefs.look = old_look;
  ServiceApp s(o);
  Json view = view_json();
  view["look"] = new_look;
  view["reminders"] = Json::array({{{"id", "r1"}, {"title", "Stand-up"}, {"body", "In 5 minutes"}}});
  // Signs out in the middle of read_timer, while the rest of the reading may still be waiting to
  // be stored or published.
  s.notes.on_show = [&](std::string_view) { morva::app::signed_out(s.app(), std::nullopt); };
  s.svc.set_timer(view);
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.snap().phase, morva::app::Phase::SignedOut);
  // The stored look is optional while the page's is null when there is none, so value_or brings
  // both to one form.
  EXPECT_EQ(s.snap().look, s.timer().prefs.get().look.value_or(Json()));
  EXPECT_EQ(morva::settings::load(dir.path).look, s.timer().prefs.get().look);

  s.notes.on_show = nullptr;
  // Without the reminder nothing interrupts this reading, so the new look must arrive in both
  // places.
  view.erase("reminders");
  s.svc.set_timer(view);
  morva::app::read_timer(s.app());
  EXPECT_EQ(s.snap().phase, morva::app::Phase::Ready);
  EXPECT_EQ(s.snap().look, new_look);
  EXPECT_EQ(s.timer().prefs.get().look, new_look);
}
