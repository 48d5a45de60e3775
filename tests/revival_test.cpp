// How a window answers its page's web process ending, on the program's clock.
#include "platform/revival.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/clock.h"

using namespace morva::platform;
using morva::runtime::ManualClock;
using std::chrono::seconds;

namespace {

// One end of the web process and the answer expected to it.
struct End {
  int at_s;  // seconds from the first
  bool shown;
  Revive expected;
  bool posted = false;  // the page answered a POST
};

struct Case {
  const char* what;
  std::vector<End> ends;
};

// A shown page that answered no form loads at once unless three loads were already made in the
// last 60 s. Ends while hidden, after a form or during the wait add nothing to that count.
TEST(Revival, AShownPageLoadsAgainAFewTimesAMinuteAndThenWaitsForTheUser) {
  constexpr auto now = Revive::Now;
  constexpr auto at_show = Revive::AtShow;
  constexpr auto wait = Revive::WaitForUser;
  constexpr auto reload = Revive::WaitForReload;
  // In the row about a load leaving the count, loads at 0, 10 and 20 make 59 wait. At 60 the first
  // has left, so the page loads; 61 waits again with 10, 20 and 60 counted, and 70 loads because
  // 10 has left too.
  const Case cases[] = {
      {"a shown page loads again at once", {{0, true, now}}},
      {"a hidden one at its next show", {{0, false, at_show}}},
      {"three loads in a minute, then it waits",
       {{0, true, now}, {1, true, now}, {2, true, now}, {3, true, wait}, {4, true, wait}}},
      {"hidden ends count no load, however many",
       {{0, false, at_show}, {0, false, at_show}, {0, false, at_show}, {0, false, at_show}, {1, true, now},
        {2, true, now}, {3, true, now}, {4, true, wait}, {5, false, at_show}}},
      {"a load leaves the count a minute after it was made",
       {{0, true, now}, {10, true, now}, {20, true, now}, {59, true, wait}, {60, true, now}, {61, true, wait},
        {70, true, now}}},
      {"ends while it waits are no loads",
       {{0, true, now}, {1, true, now}, {2, true, now}, {3, true, wait}, {30, true, wait}, {59, true, wait},
        {60, true, now}, {61, true, now}, {62, true, now}, {63, true, wait}}},
      {"a process that ends now and then always loads again",
       {{0, true, now}, {30, true, now}, {60, true, now}, {90, true, now}, {120, true, now}, {150, true, now}}},
      {"a posted page waits for Reload, shown or hidden, and counts no load",
       {{0, true, reload, true}, {1, false, reload, true}, {2, true, now}, {3, true, now}, {4, true, now},
        {5, true, reload, true}, {6, true, wait}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    const auto start = clock.now();
    // One Revival per case, since it remembers its loads from one end to the next.
    Revival revival;
    for (const End& e : c.ends) {
      // Turns the absolute at_s into a step from the current time, so the ends of a case must be
      // listed in order; two at the same second advance by zero.
      clock.advance(start + seconds(e.at_s) - clock.now());
      EXPECT_EQ(revival.ended(e.shown, e.posted, clock.now()), e.expected) << "at " << e.at_s << " s";
    }
  }
}

// The cause comes from WhyEnded and the outlook from Revive, except that WaitForUser also turns
// crashed into crashed again.
TEST(Revival, TheLineNamesTheWindowTheCauseAndWhatComesNext) {
  struct Line {
    const char* window;
    WhyEnded why;
    Revive what;
    const char* text;
  };
  const Line lines[] = {
      {"popover", WhyEnded::Crashed, Revive::Now,
       "Morva Timer couldn't keep the page of its \"popover\" window: its web process crashed; loading it again"},
      {"popover", WhyEnded::MemoryLimit, Revive::AtShow,
       "Morva Timer couldn't keep the page of its \"popover\" window: its web process went over its memory limit; "
       "it loads again when the window shows"},
      {"popover", WhyEnded::Crashed, Revive::WaitForUser,
       "Morva Timer couldn't keep the page of its \"popover\" window: its web process crashed again; after 3 loads "
       "within a minute it waits for the window's next show or Reload"},
      {"main", WhyEnded::Crashed, Revive::WaitForReload,
       "Morva Timer couldn't keep the page of its \"main\" window: its web process crashed; its page answered a form, "
       "so it waits for Reload rather than send the form again"},
  };
  for (const Line& l : lines) EXPECT_EQ(ended_line(l.window, l.why, l.what), l.text);
}

}  // namespace
