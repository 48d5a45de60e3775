/*
 * Checks how the tray item is built, painted and used, against a fake shell that logs its calls
 * and a clock moved by hand. State goes in through update(), which publishes it and repaints the
 * item; paint_tray() called directly plays the clock tick. Painting works from a face cached in
 * the shared state, so tests clear the call log first and then see which setters ran. The later
 * tests feed in desktop words, menu ids and clicks, and record the notification or hooks that
 * follow.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/app.h"
#include "fakes/app_fixture.h"
#include "fakes/notifications_fake.h"
#include "fakes/shell_fake.h"
#include "widget.h"

using namespace morva;
using namespace morva::app;
using morva::json::Json;
using morva::platform::ButtonState;
using morva::platform::MouseButton;
using morva::platform::TrayEvent;
using morva::testing::AppFixture;
using morva::testing::FakeMenu;
using morva::testing::FakeMenuItem;
using morva::testing::settle;

namespace {

constexpr int64_t kAsOf = 1'797'413'400'000;  // 2026-12-16T09:30:00Z, the fixture clock's start

// A running timer at 1:23:45, on "Design · Website", with the hunter `art`.
std::string running_view(const std::string& art) {
  // 5025000 ms is 3600 s + 1380 s + 45 s, so 1:23:45 at asOf. At rate 1 the face gains a second
  // for each second the clock moves past kAsOf.
  std::string v = R"({"asOf":"2026-12-16T09:30:00Z","today":{"ms":0,"rate":1},"dayEnds":"2026-12-17T00:00:00Z",)"
                  R"("running":{"entryId":"e1","project":{"id":"p1","name":"Website"},)"
                  R"("activity":{"id":"a1","name":"Design"},"clock":{"ms":5025000,"rate":1}})";
  if (!art.empty()) v += R"(,"hunter":{"art":")" + art + R"("})";
  return v + "}";
}

// Fills both places that hold the view, the snapshot's Json and the parsed timer_view, so that
// they agree. With receipt stamped kAsOf, the face reads 1:23:45 until a test moves the clock. The
// update repaints too, so callers need no paint_tray() to see the new face.
void store_view(App& app, const std::string& text) {
  update(app, [&](Shared& s) {
    s.current_snapshot.phase = Phase::Ready;
    s.current_snapshot.view = Json::parse(text);
    s.current_snapshot.received_at = kAsOf;
    s.timer_view = view::read_timer_view_text(text).value();
  });
}

struct TrayFixture : AppFixture {
  explicit TrayFixture(bool signed_in = false)
      : AppFixture(settings::Settings{}, signed_in ? std::optional<std::string>("https://morva.app") : std::nullopt) {
    auto items = build_tray(app, signed_in);
    EXPECT_TRUE(items);
    app.register_tray_items(*items);
  }
  // Returns the item by value, so a test must call again to see later paints.
  morva::testing::FakeTray item() { return shell.tray("timer").value(); }
};

}  // namespace

TEST(BuildTray, BuildsTheItemAndItsMenu) {
  for (bool signed_in : {false, true}) {
    TrayFixture f(signed_in);
    auto tray = f.item();
    EXPECT_EQ(tray.tooltip, "Morva Timer");
    EXPECT_TRUE(tray.is_template);
    EXPECT_EQ(tray.picture, widget::square_marks(std::nullopt));
    EXPECT_EQ(tray.icon_name, "morva-timer-symbolic");
    EXPECT_FALSE(tray.menu_on_left_click);
    auto* menu = dynamic_cast<FakeMenu*>(tray.menu.get());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->outline(), (std::vector<std::string>{"open_main", "open", "-", "sign_out", "quit"}));
    std::vector<std::string> texts;
    for (const auto& e : menu->entries) {
      if (auto* item = dynamic_cast<FakeMenuItem*>(e.get())) {
        texts.push_back(item->spec().text);
        EXPECT_FALSE(item->spec().accelerator);
        EXPECT_EQ(item->enabled(), item->id() != "sign_out" || signed_in) << item->id();
      }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Open Morva", "Open Morva Timer", "Sign out", "Quit Morva Timer"}));
    EXPECT_EQ(f.app.tray_items()->sign_out->id(), "sign_out");
  }
}

// Fails one shell step of the build at a time; the shell's own text must come back unaltered in
// place of the items.
TEST(BuildTray, AnyShellFailureComesBack) {
  for (const char* op : {"menu_item", "separator", "menu", "build_tray"}) {
    AppFixture f;
    f.shell.fail(op, "no menu bar");
    auto items = build_tray(f.app, false);
    ASSERT_FALSE(items) << op;
    EXPECT_EQ(items.error(), "no menu bar");
  }
}

TEST(PaintTray, FixedFacesForTheStatesWithoutAView) {
  struct Case {
    Phase phase;
    bool with_view;
    const char* tooltip;
  };
  // The phase outranks a stored view: signed out or signing in, a running timer shows neither its
  // name nor its time.
  const Case cases[] = {
      {Phase::SignedOut, false, "Morva Timer · sign in to run your timer"},
      {Phase::SignedOut, true, "Morva Timer · sign in to run your timer"},
      {Phase::SigningIn, true, "Morva Timer · signing in"},
      {Phase::Ready, false, "Morva Timer"},
  };
  for (const auto& c : cases) {
    TrayFixture f;
    if (c.with_view) store_view(f.app, running_view(""));
    // Comes after store_view(), which sets the phase to Ready itself.
    update(f.app, [&](Shared& s) { s.current_snapshot.phase = c.phase; });
    auto tray = f.item();
    EXPECT_EQ(tray.tooltip, c.tooltip);
    EXPECT_EQ(tray.picture, widget::square_marks(std::nullopt)) << c.tooltip;
    EXPECT_TRUE(tray.is_template);
    EXPECT_EQ(tray.label, "") << c.tooltip;
  }
}

// When the face equals the cached one, even the has_tray question is left out.
TEST(PaintTray, NothingChangedMeansNoShellCallAtAll) {
  TrayFixture f(true);
  store_view(f.app, running_view(""));
  paint_tray(f.app);
  f.shell.clear_calls();
  paint_tray(f.app);
  EXPECT_TRUE(f.shell.calls().empty());
}

// The tooltip holds hours and minutes, the label seconds as well. One second on, 1:23:46 changes
// the label alone; fifteen seconds on, 1:24:00 changes both. The running state stays the same, so
// the picture is not sent again.
TEST(PaintTray, ATickMovesTheLabelAndTheMinuteTheTooltipButNotThePicture) {
  TrayFixture f(true);
  store_view(f.app, running_view(""));
  EXPECT_EQ(f.item().tooltip, "Morva Timer · Design · Website · 1:23");
  EXPECT_EQ(f.item().picture, widget::square_marks(widget::State::Running));
  EXPECT_EQ(f.item().label, "1:23:45");
  EXPECT_EQ(f.item().guide, "0:00:00");

  f.shell.clear_calls();
  f.clock.set_wall_ms(kAsOf + 1000);
  paint_tray(f.app);
  EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"has_tray timer", "set_tray_label timer 1:23:46 0:00:00"}));

  f.shell.clear_calls();
  f.clock.set_wall_ms(kAsOf + 15'000);  // 1:24:00
  paint_tray(f.app);
  EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"has_tray timer", "set_tray_tooltip timer Morva Timer · Design · Website · 1:24",
                                                       "set_tray_label timer 1:24:00 0:00:00"}));
}

TEST(PaintTray, APublishAlwaysSetsTooltipAndPictureOnce) {
  TrayFixture f(true);
  store_view(f.app, running_view(""));
  f.shell.clear_calls();
  // Even an empty change sends all three, where a tick with an equal face would send none.
  update(f.app, [](Shared&) {});
  EXPECT_EQ(f.shell.count("set_tray_tooltip"), 1u);
  EXPECT_EQ(f.shell.count("set_tray_picture"), 1u);
  EXPECT_EQ(f.shell.count("set_tray_label"), 1u);
}

TEST(PaintTray, EachFieldOfTheFaceDecidesWhatIsSet) {
  struct Case {
    const char* what;
    void (*differ)(view::TrayFace&);
    size_t tooltips;
    size_t pictures;
    size_t labels;
  };
  // Another time changes only the label, but a time that comes or goes changes the picture as
  // well, because a face without a time gets the plain icon. Art and the flags touch the picture
  // alone.
  const Case cases[] = {
      {"tooltip", [](view::TrayFace& f) { f.tooltip += "!"; }, 1, 0, 0},
      {"face text", [](view::TrayFace& f) { f.face_text = "0:00:00"; }, 0, 0, 1},
      {"no face text", [](view::TrayFace& f) { f.face_text.reset(); }, 0, 1, 1},
      {"art", [](view::TrayFace& f) { f.art = "tide-male-master"; }, 0, 1, 0},
      {"running", [](view::TrayFace& f) { f.is_running = !f.is_running; }, 0, 1, 0},
      {"paused", [](view::TrayFace& f) { f.is_paused = !f.is_paused; }, 0, 1, 0},
      {"over budget", [](view::TrayFace& f) { f.over_budget = !f.over_budget; }, 0, 1, 0},
      {"tooltip and time", [](view::TrayFace& f) { f.tooltip += "!", f.face_text = "0:00:00"; }, 1, 0, 1},
  };
  for (const auto& c : cases) {
    TrayFixture f(true);
    store_view(f.app, running_view(""));
    // The face painted last differed from the state's present one in one field.
    f.timer().shared_state.with([&](Shared& s) { c.differ(*s.face_cache); });
    // The cache was altered through shared_state directly, because update() would have repainted
    // and replaced the altered face before the count began.
    f.shell.clear_calls();
    paint_tray(f.app);
    EXPECT_EQ(f.shell.count("set_tray_tooltip"), c.tooltips) << c.what;
    EXPECT_EQ(f.shell.count("set_tray_picture"), c.pictures) << c.what;
    EXPECT_EQ(f.shell.count("set_tray_label"), c.labels) << c.what;
  }
}

TEST(PaintTray, TheHunterPictureWhenTheArtIsKnown) {
  TrayFixture f(true);
  store_view(f.app, running_view("flame-female-hunter"));
  auto tray = f.item();
  EXPECT_FALSE(tray.is_template);
  EXPECT_EQ(tray.picture, *widget::square_hunters("flame-female-hunter", widget::State::Running, false));
  EXPECT_EQ(tray.label, "1:23:45");
}

// The capital F alone makes the name unknown, so art names are matched by exact case. Only the
// hunter is lost; the running state still shows.
TEST(PaintTray, AnUnknownArtFallsBackToThePlainPicture) {
  TrayFixture f(true);
  store_view(f.app, running_view("Flame-female-hunter"));
  EXPECT_TRUE(f.item().is_template);
  EXPECT_EQ(f.item().picture, widget::square_marks(widget::State::Running));
}

// The base fixture builds no item, so painting ends after has_tray. The cache therefore tells
// which face was worked out last, not what the shell has shown.
TEST(PaintTray, WithoutTheItemTheFaceIsStillCached) {
  AppFixture f;
  paint_tray(f.app);
  EXPECT_EQ(f.shell.calls(), (std::vector<std::string>{"has_tray timer"}));
  auto cached = f.timer().shared_state.with([](Shared& s) { return s.face_cache; });
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->tooltip, "Morva Timer · sign in to run your timer");
}

// The face is cached although the shell refused the tooltip, so the next tick sees no difference
// and the item keeps the tooltip from its build. Without this, a failing shell would be called
// again at each tick.
TEST(PaintTray, FailuresAreNotRetriedUntilTheFaceChanges) {
  TrayFixture f;
  f.shell.fail("set_tray_tooltip");
  update(f.app, [](Shared& s) { s.current_snapshot.phase = Phase::SigningIn; });
  f.shell.succeed("set_tray_tooltip");
  f.shell.clear_calls();
  paint_tray(f.app);
  EXPECT_TRUE(f.shell.calls().empty());
  EXPECT_EQ(f.item().tooltip, "Morva Timer");
}

// Stops a tick's paint halfway, publishes a sign-out from a second thread and expects the
// signed-out face to win. Paints must be ordered as a whole: guarding each setter alone would
// still let the older face land last.
TEST(PaintTray, ARepaintRacingAPublishNeverLeavesTheOlderFace) {
  TrayFixture f(true);
  store_view(f.app, running_view(""));
  f.clock.set_wall_ms(kAsOf + 1000);  // the tick's face differs, so it sets a label
  // Atomic because the sign-out's own repaint can enter the hook from its thread. Only the first
  // entry may start the thread: assigning over a joinable std::thread ends the program.
  std::atomic<bool> first{true};
  std::promise<void> published;
  std::thread sign_out;
  f.shell.on_call([&](std::string_view op) {
    if (op != "set_tray_label" || !first.exchange(false)) return;
    // The user signs out just as the tick sets its label. Unordered, the
    // publish's own repaint would finish within this wait, and the tick's
    // older picture would land after it.
    sign_out = std::thread([&] {
      update(f.app, [](Shared& s) {
        s.current_snapshot.phase = Phase::SignedOut;
        s.current_snapshot.view = nullptr;
        s.timer_view.reset();
      });
      published.set_value();
    });
    // The wait has a limit because the publish may be held back until this paint ends, and an
    // endless wait would then deadlock.
    published.get_future().wait_for(std::chrono::milliseconds(200));
  });
  paint_tray(f.app);
  // Joined before the checks so that the publish's repaint is complete, and before the hook is
  // removed, since that thread may still call it.
  sign_out.join();
  f.shell.on_call(nullptr);
  EXPECT_EQ(f.item().picture, widget::square_marks(std::nullopt));
  EXPECT_EQ(f.item().label, "");
  EXPECT_EQ(f.item().tooltip, "Morva Timer · sign in to run your timer");
  // Later ticks keep the item on the newest face.
  f.clock.set_wall_ms(kAsOf + 2000);
  paint_tray(f.app);
  EXPECT_EQ(f.item().picture, widget::square_marks(std::nullopt));
  EXPECT_EQ(f.item().label, "");
}

// The pair is the picture and whether it is a template. Without a time the result is the plain
// icon; with one, known art gives the hunter, and without art the flags pick the mark.
TEST(TrayPicture, ByFaceTextArtAndFlags) {
  view::TrayFace face;
  face.tooltip = "t";
  face.art = "tide-male-master";
  // Art without a time: the plain icon.
  EXPECT_EQ(tray_picture(face), std::make_pair(widget::square_marks(std::nullopt), true));
  face.face_text = "0:00:05";
  face.is_paused = true;
  EXPECT_EQ(tray_picture(face),
            std::make_pair(*widget::square_hunters("tide-male-master", widget::State::Paused, false), false));
  face.art.reset();
  EXPECT_EQ(tray_picture(face), std::make_pair(widget::square_marks(widget::State::Paused), true));
  face.is_paused = false;
  EXPECT_EQ(tray_picture(face), std::make_pair(widget::square_marks(widget::State::Idle), true));
}

// The guide is the time with each digit turned to 0, so it keeps the length: 12:34:56 gives
// 00:00:00, and 1:23:45 gives 0:00:00. No time gives two empty texts.
TEST(TrayLabel, TheTimeWithAGuideOfZeros) {
  view::TrayFace face;
  EXPECT_EQ(tray_label(face), (TrayLabel{"", ""}));
  face.face_text = "12:34:56";
  EXPECT_EQ(tray_label(face), (TrayLabel{"12:34:56", "00:00:00"}));
}

// What the desktop says of hosts, at a time after the item was built.
struct HostWord {
  // Counted from the start of the case and rising within it, since the clock is moved on by the
  // difference from the last one.
  std::chrono::milliseconds at;
  bool shown;
};

// The notice needs a word from the desktop that there is no host, and no showing by the end of the
// wait. One showing within the wait settles it, even if the host leaves later. Silence is not
// taken as a no, while a first no at 12 s, after the 10 s wait, still leads to the notice.
TEST(TrayHost, TheUserHearsOnceWhenNoHostHasShownTheItemByTheEndOfTheWait) {
  using namespace std::chrono_literals;
  constexpr auto kWait = 10s;
  struct Case {
    const char* what;
    std::vector<HostWord> words;
    bool told;
  };
  const Case cases[] = {
      {"no host at all", {{0ms, false}}, true},
      {"no host, and no word again", {{0ms, false}, {3s, false}}, true},
      {"a login start with the panel 1.5 s later", {{0ms, false}, {1500ms, true}}, false},
      {"the panel comes and goes within the wait", {{0ms, false}, {1s, true}, {2s, false}}, false},
      {"a host from the start that leaves at logout", {{0ms, true}, {60s, false}}, false},
      {"the panel quits before the program, after the wait", {{0ms, false}, {1s, true}, {11s, false}}, false},
      {"a watcher without a host that appears after the wait", {{12s, false}}, true},
      {"the desktop never says", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TrayFixture f(true);
    morva::testing::FakeNotifications notifications;
    f.app.notifications = &notifications;
    f.app.tray_host_wait = kWait;
    ::testing::internal::CaptureStderr();
    std::chrono::milliseconds now = 0ms;
    const auto to = [&](std::chrono::milliseconds at) {
      f.clock.advance(at - now);
      now = at;
    };
    for (const auto& word : c.words) {
      to(word.at);
      f.shell.tray_host("timer", word.shown);
      // The flag follows the latest word at once, whether or not the user is told.
      EXPECT_EQ(f.app.without_tray_host, !word.shown);
    }
    if (now < kWait) {
      if (c.told) {
        // The waiting task must be asleep on the fake clock before the clock moves, or it could
        // miss the advance. The quiet cases may have no such task, so they don't wait for one.
        ASSERT_TRUE(f.clock.wait_for_waiters(1));
      }
      to(kWait - 1ms);
      // A pause in real time, so that a task woken 1 ms too early gets to run and is caught.
      std::this_thread::sleep_for(5ms);
      EXPECT_TRUE(notifications.shown().empty()) << "told before the wait ended";
      to(kWait);
    }
    settle(f.app);
    // An hour more shows that the notice isn't repeated and that the quiet cases stay quiet.
    to(now + 1h);
    settle(f.app);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!c.told) {
      EXPECT_TRUE(notifications.shown().empty());
      EXPECT_EQ(err, "");
      continue;
    }
    ASSERT_EQ(notifications.shown().size(), 1u);
    EXPECT_EQ(notifications.shown()[0].first, kNoHostTitle);
    EXPECT_NE(notifications.shown()[0].second.find("gnome-shell-extension-appindicator"), std::string::npos);
    EXPECT_EQ(err, std::string(kNoHostLine) + "\n");
  }
}

TEST(TrayMenu, EachItemDoesItsOwnThing) {
  TrayFixture f(true);
  std::vector<std::string> did;
  std::mutex m;
  auto note = [&](std::string what) {
    std::lock_guard g(m);
    did.push_back(std::move(what));
  };
  f.app.hooks.show_popover = [&](App&, std::optional<platform::Rect> anchor) {
    note(anchor ? "show_popover at" : "show_popover");
  };
  f.app.hooks.open_main = [&](App&) { note("open_main"); };
  f.app.hooks.sign_out_now = [&](App& app, std::stop_token) {
    note("sign_out_now");
    update(app, [](Shared& s) { s.current_snapshot.phase = Phase::SignedOut; });
  };

  f.shell.tray_menu("timer", "open");
  f.shell.tray_menu("timer", "open_main");
  f.shell.tray_menu("timer", "something");
  EXPECT_EQ(did, (std::vector<std::string>{"show_popover", "open_main"}));

  did.clear();
  // Sign-out runs as a task, so the test waits until none is running. The popover must come after
  // the sign-out, and the entry is disabled once the hook has published SignedOut.
  f.shell.tray_menu("timer", "sign_out");
  while (f.app.tasks.running() > 0) std::this_thread::yield();
  EXPECT_EQ(did, (std::vector<std::string>{"sign_out_now", "show_popover"}));
  EXPECT_FALSE(dynamic_cast<FakeMenuItem&>(*f.app.tray_items()->sign_out).enabled());

  EXPECT_FALSE(f.shell.exit_status());
  f.shell.tray_menu("timer", "quit");
  EXPECT_EQ(f.shell.exit_status(), 0);
}

// A click arrives as a press and a release; acting on both would toggle the popover twice and
// leave it as it was. The item's rectangle must reach the hook unchanged.
TEST(TrayClick, OnlyALeftReleaseToggles) {
  TrayFixture f;
  std::vector<platform::Rect> toggled;
  f.app.hooks.toggle_popover = [&](App&, platform::Rect r) { toggled.push_back(r); };
  platform::Rect rect{100, 0, false, 44, 24, false};
  const std::tuple<TrayEvent::Kind, MouseButton, ButtonState, bool> cases[] = {
      {TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up, true},
      {TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Down, false},
      {TrayEvent::Kind::Click, MouseButton::Right, ButtonState::Up, false},
      {TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Up, false},
      {TrayEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Up, false},
      {TrayEvent::Kind::Enter, MouseButton::Left, ButtonState::Up, false},
      {TrayEvent::Kind::Move, MouseButton::Left, ButtonState::Up, false},
      {TrayEvent::Kind::Leave, MouseButton::Left, ButtonState::Up, false},
  };
  for (auto [kind, button, state, toggles] : cases) {
    toggled.clear();
    f.shell.tray_event("timer", TrayEvent{kind, button, state, rect});
    EXPECT_EQ(toggled.size(), toggles ? 1u : 0u);
    if (toggles) {
      EXPECT_EQ(toggled[0], rect);
    }
  }
}
