#include "platform/linux/stop_signals.h"

#include <pthread.h>

#include <atomic>
#include <csignal>

namespace morva::platform::desktop {

namespace {

// Set from a signal handler: it must not take a lock.
std::atomic<bool> noted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kStops[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

void note_stop_signals() {
  struct sigaction action {};
  action.sa_handler = [](int) { noted.store(true); };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : kStops) {
    sigaction(s, &action, nullptr);
    sigaddset(&stops, s);
  }
  // A blocked mask is inherited across exec: a stop that waits in it comes
  // now, and none would ever come otherwise.
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

bool stop_noted() { return noted.load(); }

}  // namespace morva::platform::desktop
