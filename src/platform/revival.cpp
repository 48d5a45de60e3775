/*
 * Chooses how a page comes back after its web process ends, and words that choice as one line of
 * text.
 */
#include "platform/revival.h"

namespace morva::platform {

Revive Revival::ended(bool shown, bool posted, runtime::Instant now) {
  if (posted) return Revive::WaitForReload;
  // A hidden window loads at its show, which the user asks for: no storm.
  if (!shown) return Revive::AtShow;
  while (!loads_.empty() && now - loads_.front() >= kPer) loads_.pop_front();
  // With loads at 0, 10 and 20 s, an end at 50 s waits for the user; at 60 s the first has dropped
  // out, so the page loads again.
  if (loads_.size() >= kLoads) return Revive::WaitForUser;
  // Only loads granted here count, so refused ends don't prolong the wait.
  loads_.push_back(now);
  return Revive::Now;
}

std::string ended_line(std::string_view window, WhyEnded why, Revive what) {
  std::string line = "Morva Timer couldn't keep the page of its \"" + std::string(window) + "\" window: its web process ";
  line += why == WhyEnded::MemoryLimit ? "went over its memory limit" : "crashed";
  switch (what) {
    case Revive::Now:
      return line + "; loading it again";
    case Revive::AtShow:
      return line + "; it loads again when the window shows";
    case Revive::WaitForUser:
      return line + " again; after " + std::to_string(Revival::kLoads) +
             " loads within a minute it waits for the window's next show or Reload";
    case Revive::WaitForReload:
      return line + "; its page answered a form, so it waits for Reload rather than send the form again";
  }
  return line;
}

}  // namespace morva::platform
