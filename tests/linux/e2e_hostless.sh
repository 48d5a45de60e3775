#!/usr/bin/env bash
# A desktop without a status-bar host (a watcher, but no host registered
# with it; run like e2e.sh):
#   e2e_hostless.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
# The user is told once in a desktop notification, and a second launch opens
# the popover as well as the main window.
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_hostless "$artifacts"
notes=$artifacts/notifications.log
rm -f "$notes"

start_watcher
"$(dirname "$fake")/morva-standin-host" --notifications "$notes" &
session_pids+=($!)
wait_for 10 test -e "$notes" || die "the notification server did not start"
start_fake "$fake" || die "the fake service did not start"
# A start at login opens nothing of its own.
MORVA_URL=$fake_url "$program" --autostart >>"$log" 2>&1 &
app=$! app_pid=$!
session_pids+=($app)
await_item

told() { grep -q "^notify Morva Timer has no status-bar icon here$" "$notes"; }
wait_for 30 told || die "no notification said that the desktop shows no status-bar icons"
! popover_shown >/dev/null || die "the popover opened at a login start"

timeout 20 "$program" >>"$log" 2>&1 || die "the second launch did not end with status 0"
wait_for 20 popover_shown || die "a second launch did not open the popover"
wait_for 20 main_shown || die "a second launch did not open the main window"
# Centred at the top of the screen's work area (the whole screen here).
win=$(popover_shown | head -n1)
eval "$(xdotool getwindowgeometry --shell "$win")"
centre=$((X + WIDTH / 2))
[ $((centre - 640)) -le 2 ] && [ $((640 - centre)) -le 2 ] && [ "$Y" -le 20 ] ||
  die "the popover opened at $X,$Y (${WIDTH}x$HEIGHT), not centred at the top"
xdotool windowraise "$win"
sleep 1
import -window root "$artifacts/second-launch.png" || true
[ "$(grep -c "^notify Morva Timer has no status-bar icon here$" "$notes")" -eq 1 ] || die "the notification came more than once"
say "passed"
