#!/usr/bin/env bash
# Login starts, where the program and the panel start side by side (run like
# e2e.sh):
#   e2e_late_panel.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
# A panel that comes 1.5 s after the program shows the item and the user is
# told nothing, not even once the program's wait for a host is over; when the
# panel quits before the program (a logout), nothing is said either. Then a
# watcher without a host that comes 2 s after the program: a second launch
# opens the popover.
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_late_panel "$artifacts"
notes=$artifacts/notifications.log
rm -f "$notes"
host=$(dirname "$fake")/morva-standin-host
# The program's item is on the bus (a slow start may take longer than the
# panel's delay, which then would not be late at all).
item_on_bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep "org.kde.StatusNotifierItem-$app_pid-" >/dev/null
}

"$host" --notifications "$notes" &
session_pids+=($!)
wait_for 10 test -e "$notes" || die "the notification server did not start"
start_fake "$fake" || die "the fake service did not start"

say "a panel 1.5 s after a login start"
start_program "$program" "$log" --autostart
wait_for 30 item_on_bus || die "the program put no item on the bus"
started=$(date +%s)
sleep 1.5
start_panel "$host" "$artifacts/host" || die "no status-bar host"
await_item
wait_for 20 grep -q "^item " "$artifacts/host/host.log" || die "the panel did not find the item"
# Past the program's wait for a host (10 s), with room to spare.
while [ $(($(date +%s) - started)) -lt 14 ]; do sleep 0.2; done
! grep -q "^notify" "$notes" || die "the user was told: $(cat "$notes")"

say "the panel quits before the program"
kill "$host_pid" "$watcher_pid"
sleep 2
kill -TERM "$app_pid"
ends_well "$app_pid"
! grep -q "^notify" "$notes" || die "the user was told at the panel's end: $(cat "$notes")"
! grep -q "couldn't show its status-bar item" "$log" || die "the program reported the panel's end as a failure"

say "a watcher without a host 2 s after a login start"
start_program "$program" "$log" --autostart
wait_for 30 item_on_bus || die "the program put no item on the bus"
sleep 2
start_watcher
await_item
! popover_shown >/dev/null || die "the popover opened at a login start"
timeout 20 "$program" >>"$log" 2>&1 || die "the second launch did not end with status 0"
wait_for 20 popover_shown || die "a second launch did not open the popover"
say "passed"
