#!/usr/bin/env bash
# A sign-out that the keychain cannot answer in time, end to end: signed in,
# the keyring daemon stalls (SIGSTOP) just before the menu's "Sign out", and
# "Quit" follows 0.3 s later. The program still quits at once with status 0
# and says that the sign-in was not yet forgotten. A start while no Secret
# Service is there keeps the sign-out's note; once the keyring runs again,
# the next start is signed out without reading the timer, and it deletes
# the stored session in the background.
#   e2e_signout.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_signout "$artifacts"

start_watcher
# The fake keeps a signed-in session in the keyring.
start_fake "$fake" || die "the fake service did not start"
mark=${XDG_CONFIG_HOME:-$HOME/.config}/morva-timer/signed-out

stored() { secret-tool lookup service app.morva.timer account sign-in 2>/dev/null | grep -q accessToken; }
# The keyring daemon of this private session: the owner of the Secret
# Service's name.
keyring=$(keyring_daemon)
[ -n "$keyring" ] || die "the keyring daemon was not found"
stalled=false
resume_keyring() { ! $stalled || { kill -CONT "$keyring" 2>/dev/null || true; stalled=false; }; }
trap 'resume_keyring; stop_session' EXIT

start_program "$program" "$log"
await_item
wait_for 20 tooltip_has Website || die "the stored session did not start signed in: $(item_get ToolTip)"
stored || die "no session in the keyring before the sign-out"
menu_layout || die "no menu"
sign_out=$(menu_id "Sign out") quit=$(menu_id Quit)
[ -n "$sign_out" ] && [ -n "$quit" ] || die "no Sign out or Quit item: $layout"

kill -STOP "$keyring"
stalled=true
started=$(date +%s%N)
menu_click "$sign_out" || die "the Sign out click failed"
sleep 0.3
menu_click "$quit" || die "the Quit click failed"
ends_well "$app_pid"
say "quit $((($(date +%s%N) - started) / 1000000)) ms after the sign-out with the keyring stalled"
grep -q "^Morva Timer couldn't forget the sign-in: " "$log" || die "the unfinished deletion was not reported"
[ -f "$mark" ] || die "no note of the sign-out was left for the next start"
sleep 1.1
resume_keyring

# A start while no Secret Service is there (none running yet at a login, or
# a password manager that serves one only while it is open): here a bus of
# its own with nothing to start one. The sign-out waits for a keychain: its
# note stays, and nothing is said of it.
bare=$artifacts/bare-bus
mkdir -p "$bare"
cat >"$bare/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$bare</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
dbus-daemon --config-file="$bare/bus.conf" --nofork --print-address=3 3>"$bare/address" 2>/dev/null &
session_pids+=($!)
wait_for 20 test -s "$bare/address" || die "the bus without a Secret Service did not start"
bare_address=$(head -n1 "$bare/address")
bare_log=$artifacts/no-keychain.log
: >"$bare_log"
DBUS_SESSION_BUS_ADDRESS=$bare_address start_program "$program" "$bare_log"
wait_for 30 grep -q "^Morva Timer can't reach a keychain" "$bare_log" ||
  die "the start without a keychain said nothing of it"
wait_for 30 popover_shown || die "the start without a keychain showed no popover"
sleep 1
kill -TERM "$app_pid"
ends_well "$app_pid"
[ -f "$mark" ] || die "a start without a keychain took the sign-out as done"
! grep -E "sign-in|sign-out" "$bare_log" | grep -v "^Morva Timer can't reach a keychain" ||
  die "a start without a keychain spoke of the sign-out"
say "a start without a Secret Service keeps the sign-out's note and says nothing of it"

# The next start: signed out, the timer never read, the session deleted.
timer_reads=$(fake_ask "seen /api/v1/timer")
start_program "$program" "$log"
await_item
wait_for 20 tooltip_has "sign in" || die "the next start is not signed out: $(item_get ToolTip)"
wait_for 20 popover_shown && import -window root "$artifacts/next-start.png" 2>/dev/null || true
wait_for 20 test ! -e "$mark" || die "the sign-out's note stayed"
! stored || die "the session is still in the keyring"
sleep 1
tooltip_has "sign in" || die "the next start signed in again: $(item_get ToolTip)"
[ "$(fake_ask "seen /api/v1/timer")" = "$timer_reads" ] || die "the next start read the timer with the old session"
say "the next start is signed out and the keyring holds no session"
kill -TERM "$app_pid"
ends_well "$app_pid"
say "passed"
