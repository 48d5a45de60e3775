// Stop signals from the program's first moment: a session logout,
// systemctl or kill (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP)
// end the program with status 0 whenever they come. Until the window shell's
// loop takes them over, they are only noted, and start-up ends at its next
// step.
#pragma once

namespace morva::platform::desktop {

// First thing in `main`: from now on each stop signal is noted, also one
// that waited, blocked by whoever started the program.
void note_stop_signals();

// Whether a stop signal was noted.
bool stop_noted();

}  // namespace morva::platform::desktop
