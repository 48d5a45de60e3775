// What a window does when the web process under its page ends by itself (a
// crash, the memory-pressure killer): the engine then leaves the view blank
// and loads nothing until asked. A page the user sees loads again at once;
// a hidden one at its next show, so that a hidden window costs no process
// until then; and a page whose process keeps ending loads again by itself
// only a few times a minute, after which it waits for the user (the next
// show, or Reload). A page that a form's POST answered never loads again by
// itself, which would send the form again: it waits for Reload, where the
// user asks for that. Platform-free, on the program's clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "runtime/clock.h"

namespace morva::platform {

// Why the engine says the process ended.
enum class WhyEnded { Crashed, MemoryLimit };

enum class Revive {
  // Shown: load the page again now.
  Now,
  // Hidden: load it again when the window next shows.
  AtShow,
  // Ended too often: load it again only at the window's next show or a
  // Reload.
  WaitForUser,
  // The page answered a form's POST: load it again only at Reload.
  WaitForReload,
};

class Revival {
 public:
  static constexpr size_t kLoads = 3;
  static constexpr std::chrono::seconds kPer{60};

  // The page's process ended at `now`, the window shown or hidden then;
  // `posted`: its page answered a POST.
  Revive ended(bool shown, bool posted, runtime::Instant now);

 private:
  // The loads of the last `kPer` that the window made by itself.
  std::deque<runtime::Instant> loads_;
};

// The one line on standard error for an end: the window by its label, why
// it ended and what the window does about it.
std::string ended_line(std::string_view window, WhyEnded why, Revive what);

}  // namespace morva::platform
