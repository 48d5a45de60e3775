#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "fakes/app_fixture.h"
#include "fakes/shell_fake.h"

using namespace morva;
using namespace morva::app;
using morva::json::Json;
using morva::testing::AppFixture;
using morva::testing::FakeMenuItem;

namespace {

// One text feeds both the snapshot's JSON view and the parsed timer view, so the two cannot
// disagree.
const char* const kView = R"({"asOf":"2026-12-16T09:30:00Z","today":{"ms":60000,"rate":0},"dayEnds":"2026-12-17T00:00:00Z"})";

// Stores a view as a timer reply would.
void store_view(App& app, int64_t received_at) {
  // Fills both forms of the view in one update, as set_problem() must later keep or drop them
  // together.
  update(app, [&](Shared& s) {
    s.current_snapshot.phase = Phase::Ready;
    s.current_snapshot.view = Json::parse(kView);
    s.current_snapshot.received_at = received_at;
    s.timer_view = view::read_timer_view_text(kView).value();
  });
}

// `enabled` is chosen apart from the app's phase, and registering does not correct it. A test can
// therefore start from a mismatch and see whether update() touches the item.
std::shared_ptr<FakeMenuItem> register_sign_out(AppFixture& f, bool enabled) {
  auto item = std::make_shared<FakeMenuItem>(platform::MenuItemSpec{"sign_out", "Sign out", enabled, std::nullopt});
  f.app.register_tray_items(TrayItems{item});
  return item;
}

// A "Sign out" item that runs `before` ahead of its first change.
class HookedItem final : public platform::MenuItem {
 public:
  explicit HookedItem(std::function<void()> before) : before_(std::move(before)) {}
  const std::string& id() const override { return id_; }
  // The hook is moved out under the lock and run after the lock is released, because it waits on a
  // thread that may call set_enabled() on this same item. Holding m_ there would block that
  // thread. The exchange leaves the hook empty, so the second call does not run it again.
  Status set_enabled(bool enabled) override {
    std::function<void()> before;
    {
      std::lock_guard g(m_);
      before = std::exchange(before_, nullptr);
    }
    if (before) before();
    // The value is written after the hook, so without ordering in the app an older change would
    // overwrite the one made during the hook.
    std::lock_guard g(m_);
    enabled_ = enabled;
    return ok();
  }
  bool enabled() const {
    std::lock_guard g(m_);
    return enabled_;
  }

 private:
  const std::string id_ = "sign_out";
  mutable std::mutex m_;
  std::function<void()> before_;
  bool enabled_ = true;
};

}  // namespace

TEST(Snapshot, FreshStartIsOneExactText) {
  // Without a session's server the phase is signedOut and the default server is used. The
  // comparison is on text, so member order counts, and empty members must appear as null.
  Snapshot s = first_snapshot(settings::Settings{}, std::nullopt, "https://morva.app", false, "0.4.0");
  EXPECT_EQ(s.to_json(),
            R"({"phase":"signedOut","view":null,"receivedAt":0,"problem":null,"server":"https://morva.app",)"
            R"("autostart":false,"pinned":true,"mini":false,"notifications":true,"look":null,"version":"0.4.0",)"
            R"("platform":"macos","update":null,"shortcut":{"accelerator":"Alt+Space","problem":null}})");
}

TEST(Snapshot, StartValuesFollowTheSessionAndThePreferences) {
  settings::Settings prefs;
  prefs.pinned = false;
  prefs.floating = true;
  prefs.notifications = false;
  // Given as name then mode but expected as mode then name: the JSON object writes its keys
  // sorted.
  prefs.look = Json{{"name", "sleek"}, {"mode", "dark"}};
  prefs.shortcut = "Ctrl+K";
  // A session's server makes the phase ready and takes the place of the default server.
  Snapshot s = first_snapshot(prefs, std::string("https://eu.morva.app"), "https://morva.app", true, "0.4.0");
  s.problem = Problem{ProblemKind::SignIn, "Sign in again."};
  s.update = "0.5.0";
  s.shortcut.problem = "Taken.";
  EXPECT_EQ(s.to_json(),
            R"({"phase":"ready","view":null,"receivedAt":0,"problem":{"kind":"signIn","text":"Sign in again."},)"
            R"("server":"https://eu.morva.app","autostart":true,"pinned":false,"mini":true,"notifications":false,)"
            R"("look":{"mode":"dark","name":"sleek"},"version":"0.4.0","platform":"macos","update":"0.5.0",)"
            R"("shortcut":{"accelerator":"Ctrl+K","problem":"Taken."}})");
  // "mini" wins over the older "floating".
  prefs.mini = false;
  // `floating` is still true here, so false can come only from `mini`. Above, with `mini` unset,
  // `floating` decided and gave true.
  EXPECT_FALSE(first_snapshot(prefs, std::nullopt, "x", false, "0.4.0").mini);
  // A shortcut kept as it was typed is published in the one written form.
  prefs.shortcut = " control + shift + k ";
  EXPECT_EQ(first_snapshot(prefs, std::nullopt, "x", false, "0.4.0").shortcut.accelerator, "Ctrl+Shift+K");
}

// These words are part of the published JSON, so a changed spelling changes what readers of the
// event receive.
TEST(Snapshot, TextsOfPhasesAndProblemKinds) {
  EXPECT_EQ(phase_text(Phase::SignedOut), "signedOut");
  EXPECT_EQ(phase_text(Phase::SigningIn), "signingIn");
  EXPECT_EQ(phase_text(Phase::Ready), "ready");
  const std::pair<ProblemKind, const char*> kinds[] = {{ProblemKind::Plan, "plan"},
                                                       {ProblemKind::Closed, "closed"},
                                                       {ProblemKind::Offline, "offline"},
                                                       {ProblemKind::SignIn, "signIn"},
                                                       {ProblemKind::Ended, "ended"}};
  for (auto [kind, text] : kinds) EXPECT_EQ(problem_kind_text(kind), text);
}

TEST(Update, EmitsTheWholeSnapshotAndRepaints) {
  AppFixture f;
  // Without a tray the repaint sets nothing, so it has to be built before the update, and its own
  // calls cleared afterwards.
  ASSERT_TRUE(build_tray(f.app, false));
  f.shell.clear_calls();
  update(f.app, [](Shared& s) { s.current_snapshot.update = "0.5.0"; });

  auto emitted = f.shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "timer://state");
  // The payload is the full state, not just the changed member, so a listener needs no earlier
  // event to make sense of it.
  EXPECT_EQ(emitted[0].payload, snapshot(f.app).to_json());
  EXPECT_NE(emitted[0].payload.find(R"("update":"0.5.0")"), std::string::npos);
  // The repaint comes after the event.
  auto calls = f.shell.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "emit timer://state");
  EXPECT_EQ(f.shell.count("set_tray_tooltip timer Morva Timer · sign in to run your timer"), 1u);
  EXPECT_EQ(f.shell.count("set_tray_picture timer 16x16 22x22 24x24 32x32 48x48 template"), 1u);
}

TEST(Update, ClearsTheFaceCacheEvenWhenNothingShownChanged) {
  AppFixture f;
  ASSERT_TRUE(build_tray(f.app, false));
  // Fills the face cache. The update below changes nothing shown, so a repaint that still trusted
  // this cache would make no tray calls.
  paint_tray(f.app);
  f.shell.clear_calls();
  update(f.app, [](Shared&) {});
  // The repaint after the publish found no cached face and set both.
  EXPECT_EQ(f.shell.count("set_tray_tooltip"), 1u);
  EXPECT_EQ(f.shell.count("set_tray_picture"), 1u);
  EXPECT_TRUE(f.timer().shared_state.with([](Shared& s) { return s.face_cache.has_value(); }));
}

TEST(Update, SignOutFollowsPhaseChangesOnly) {
  struct Case {
    Phase from, to;
    bool start_enabled;
    bool expect_enabled;
    int expect_calls;
  };
  // The item is set when the phase differs, even if its value is already right: SignedOut to
  // SigningIn goes from disabled to disabled with one call. An unchanged phase makes no call.
  const Case cases[] = {
      {Phase::SigningIn, Phase::Ready, false, true, 1},
      {Phase::Ready, Phase::SignedOut, true, false, 1},
      {Phase::SignedOut, Phase::SigningIn, false, false, 1},
      {Phase::Ready, Phase::Ready, false, false, 0},  // changed by other means: left alone
      {Phase::SignedOut, Phase::SignedOut, true, true, 0},
  };
  for (const auto& c : cases) {
    AppFixture f;
    // The starting phase is set before the item is registered, so this change does not add to the
    // item's call count.
    update(f.app, [&](Shared& s) { s.current_snapshot.phase = c.from; });
    auto item = register_sign_out(f, c.start_enabled);
    update(f.app, [&](Shared& s) { s.current_snapshot.phase = c.to; });
    EXPECT_EQ(item->enabled(), c.expect_enabled) << phase_text(c.from) << " -> " << phase_text(c.to);
    EXPECT_EQ(item->set_enabled_calls(), c.expect_calls) << phase_text(c.from) << " -> " << phase_text(c.to);
  }
}

TEST(Update, FailuresOfTheItemAndTheEventAreIgnored) {
  AppFixture f;
  ASSERT_TRUE(build_tray(f.app, false));
  auto item = register_sign_out(f, false);
  item->fail_set_enabled(true);
  // Both the item and the event now fail. The update must still try each once, repaint, and keep
  // the new phase.
  f.shell.fail("emit");
  f.shell.clear_calls();
  update(f.app, [](Shared& s) { s.current_snapshot.phase = Phase::Ready; });
  EXPECT_EQ(item->set_enabled_calls(), 1);
  EXPECT_EQ(f.shell.count("emit"), 1u);
  EXPECT_EQ(f.shell.count("set_tray_tooltip timer Morva Timer"), 1u);
  EXPECT_EQ(snapshot(f.app).phase, Phase::Ready);
}

TEST(Update, WithoutTrayItemsOrATrayStillPublishes) {
  AppFixture f;
  update(f.app, [](Shared& s) { s.current_snapshot.phase = Phase::Ready; });
  EXPECT_EQ(f.shell.emitted().size(), 1u);
  EXPECT_EQ(f.shell.count("set_tray"), 0u);
}

TEST(SetProblem, DropsTheViewUnlessKept) {
  // Keeping the view is the caller's choice: once it is passed as true with Offline and once as
  // false with Plan.
  for (bool keep : {true, false}) {
    AppFixture f(settings::Settings{}, std::string("https://morva.app"));
    // A time too large for 32 bits, so the checks below also show that it is carried whole.
    store_view(f.app, 1'797'413'400'123);
    auto item = register_sign_out(f, true);
    set_problem(f.app, keep ? ProblemKind::Offline : ProblemKind::Plan, "Morva is busy.", keep);

    Snapshot s = snapshot(f.app);
    ASSERT_TRUE(s.problem);
    EXPECT_EQ(s.problem->kind, keep ? ProblemKind::Offline : ProblemKind::Plan);
    EXPECT_EQ(s.problem->text, "Morva is busy.");
    EXPECT_EQ(s.phase, Phase::Ready);
    EXPECT_EQ(s.received_at, 1'797'413'400'123);
    // Dropping the view clears both the JSON in the snapshot and the parsed timer view, while the
    // phase and the time received stay.
    EXPECT_EQ(s.view.is_null(), !keep);
    EXPECT_EQ(f.timer().shared_state.with([](Shared& sh) { return sh.timer_view.has_value(); }), keep);
    // A problem leaves the phase as it was, so the "Sign out" item is not touched.
    EXPECT_EQ(item->set_enabled_calls(), 0);
    auto last = f.shell.emitted().back().payload;
    EXPECT_NE(last.find(keep ? R"("problem":{"kind":"offline","text":"Morva is busy."})"
                             : R"("view":null,"receivedAt":1797413400123,"problem":{"kind":"plan")"),
              std::string::npos)
        << last;
  }
}

TEST(SnapshotCommand, AnswersTheLastPublishedStateAsADeepCopy) {
  AppFixture f;
  store_view(f.app, 5);
  set_problem(f.app, ProblemKind::Offline, "Can't reach morva.app. Check your connection.", true);
  Snapshot s = snapshot(f.app);
  // Compared as text with the last event, so asking for the state and listening for it give the
  // same answer.
  EXPECT_EQ(s.to_json(), f.shell.emitted().back().payload);
  // Changing the copy's view reaches nothing of the state's.
  s.view["asOf"] = "changed";
  EXPECT_EQ(snapshot(f.app).view, Json::parse(kView));
}

TEST(Update, TwoPhaseChangesAtOnceLeaveTheItemAndTheLastEventOnTheNewer) {
  // The session's server makes the app start ready, so signing out below is a real phase change
  // and reaches the item.
  AppFixture f(settings::Settings{}, "https://morva.app");
  std::promise<void> published;
  std::thread reply;
  auto item = std::make_shared<HookedItem>([&] {
    // The sign-out has changed the state; a timer reply publishes "ready"
    // before the sign-out reaches the item. Unordered, it finishes within
    // this wait and the sign-out's item change and event land after it.
    reply = std::thread([&] {
      store_view(f.app, 7);
      published.set_value();
    });
    // The wait has a limit because ordered updates keep the reply from finishing until the
    // sign-out's update is over; waiting without one would hang. Its result is ignored, since
    // running out of time is the expected course.
    published.get_future().wait_for(std::chrono::milliseconds(200));
  });
  f.app.register_tray_items(TrayItems{item});
  // The hook runs inside this call, when the item is first set, and starts the newer update there.
  update(f.app, [](Shared& s) { s.current_snapshot.phase = Phase::SignedOut; });
  // Both updates must be over before the checks. Ready is the later change, so the item must end
  // enabled and the last event must say ready.
  reply.join();
  ASSERT_EQ(snapshot(f.app).phase, Phase::Ready);
  EXPECT_TRUE(item->enabled());
  EXPECT_EQ(f.shell.emitted().back().payload, snapshot(f.app).to_json());
}

TEST(Update, PublishesAndRepaintsFromManyThreadsStayWhole) {
  AppFixture f;
  ASSERT_TRUE(build_tray(f.app, false));
  auto item = register_sign_out(f, false);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        update(f.app, [&](Shared& s) {
          // Threads with even and odd `t` set opposite phases for the same `i`, so the phase keeps
          // flipping and the item is changed often.
          s.current_snapshot.phase = (i + t) % 2 ? Phase::Ready : Phase::SignedOut;
          s.current_snapshot.received_at = i;
        });
      }
    });
  }
  // Paints and reads snapshots throughout, to compete with the repaints that the updates make
  // themselves.
  std::thread painter([&] {
    while (!done.load()) {
      paint_tray(f.app);
      (void)snapshot(f.app);
    }
  });
  for (auto& t : threads) t.join();
  // Set after the writers are joined, so the painter goes on for as long as updates are made.
  done = true;
  painter.join();

  auto emitted = f.shell.emitted();
  // Four threads with 100 updates make 400 events: none is dropped or merged with another.
  EXPECT_EQ(emitted.size(), 400u);
  for (const auto& e : emitted) ASSERT_TRUE(json::parse_strict(e.payload)) << e.payload;
  // Whatever the interleaving, the item, the last event and the picture
  // follow the state that was published last.
  const Snapshot last = snapshot(f.app);
  EXPECT_EQ(emitted.back().payload, last.to_json());
  EXPECT_EQ(item->enabled(), last.phase == Phase::Ready);
  // The expected face is worked out afresh from the final state rather than taken from the cache,
  // so a stale picture would show up.
  const auto face = f.timer().shared_state.with([&](Shared& s) { return face_for(s, f.clock.wall_ms()); });
  EXPECT_EQ(f.shell.tray("timer")->tooltip, face.tooltip);
}
