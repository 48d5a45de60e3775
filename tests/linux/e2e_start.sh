#!/usr/bin/env bash
# The program's first moments, end to end: a start link and a link of a
# second launch that comes while the first still starts are each followed
# once; of two open links the later one wins, also when the service answers
# the earlier one's check last; a launch that the running program does not
# answer (it is stopped) says so once and ends with status 1, leaving the
# running one alone; a stop signal at any moment of start-up ends the
# program with status 0.
#   e2e_start.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_start "$artifacts"

start_watcher
start_fake "$fake" || die "the fake service did not start"

wait_for 10 watcher_get RegisteredStatusNotifierItems || die "the status-bar watcher did not start"

# requests PATH: how many requests the fake service has had there.
requests() { fake_ask "seen $1"; }
# claimed: a program holds the program's place on the bus.
claimed() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner app.morva.timer | grep -q true
}
# caught PID: the program has its own handler for SIGTERM (bit 15 of the
# caught signals' mask).
caught() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status") || return 1
  (((0x$mask >> 14) & 1))
}

# A start link, and a second launch with another link as soon as the first
# holds its place, long before it has set itself up: each is followed once.
# The two open different windows (the main window, the quick bar), whose
# pages the fake service counts; at login the quick bar is not made in
# advance.
start_program "$program" "$log" --autostart "morva://open?path=%2Fstart-link"
first=$app_pid
wait_for 30 claimed || die "the first launch did not take its place"
MORVA_URL=$fake_url timeout 60 "$program" "morva://quick-bar" >>"$log" 2>&1 || die "the second launch failed"
await_item
wait_for 30 seen /start-link || die "the start link was not followed"
wait_for 30 seen /quick || die "the second launch's link was not followed"
# Long enough for a link followed twice to be requested again.
sleep 2
[ "$(requests /start-link)" = 1 ] || die "the start link's page was requested $(requests /start-link) times"
[ "$(requests /quick)" = 1 ] || die "the quick bar's page was requested $(requests /quick) times"
say "a start link and a second launch's link close behind were each followed once"

# The running program stopped: a further launch hears no answer, says so in
# one line and ends with status 1; the running one keeps its item.
kill -STOP "$first"
status=0
out=$(MORVA_URL=$fake_url timeout 60 "$program" 2>&1) || status=$?
kill -CONT "$first"
[ "$status" -eq 1 ] || die "a launch beside a stopped program ended with status $status: $out"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && [[ $out == "Morva Timer couldn't start: "* ]] ||
  die "a launch beside a stopped program said: $out"
sleep 1
[ "$(watcher_get RegisteredStatusNotifierItems | grep -o "'[^']*'" | wc -l)" -eq 1 ] ||
  die "not one item: $(watcher_get RegisteredStatusNotifierItems)"
kill -0 "$first" || die "the first program is gone"
say "a launch beside a stopped program said: $out"
kill -TERM "$first"
ends_well "$first"
wait_for 20 no_item || die "the item outlived its program"

# Two open links, the second from a launch close behind the start: the
# service answers the first one's check late, after the second one's. The
# main window ends on the second link's page, and neither page is requested
# twice.
fake_do "late 3000" || die "the fake service took no late answer"
start_program "$program" "$log" --autostart "morva://open?path=%2Ffirst-link"
first=$app_pid
wait_for 30 claimed || die "the first launch did not take its place"
sleep 0.1
MORVA_URL=$fake_url timeout 60 "$program" "morva://open?path=%2Fsecond-link" >>"$log" 2>&1 ||
  die "the second launch failed"
ended_on() { fake_ask "last /first-link /second-link"; }
wait_for 30 main_shown || die "the main window did not show"
wait_for 30 seen /second-link || die "the second link was not followed; the main window ended on '$(ended_on)'"
# Longer than the late answer, so that a first link still followed would
# be requested by then.
sleep 4
[ "$(ended_on)" = /second-link ] || die "the main window ended on $(ended_on)"
[ "$(requests /second-link)" = 1 ] || die "the second link's page was requested $(requests /second-link) times"
[ "$(requests /first-link)" -le 1 ] || die "the first link's page was requested $(requests /first-link) times"
say "of two open links the later one won (the first one's page requested $(requests /first-link) times)"
kill -TERM "$first"
ends_well "$first"
wait_for 20 no_item || die "the item outlived its program"

# Stop signals during start-up: one that waits when the program begins
# (blocked by whoever started it), and one 0, 50, 100 and 200 ms after the
# program has begun to take them; each ends it with status 0.
perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM)) or die; kill "TERM", $$; exec @ARGV or die' \
  -- env MORVA_URL="$fake_url" "$program" >>"$log" 2>&1 &
early=$!
session_pids+=($early)
ends_well "$early"
for ms in 0 50 100 200; do
  start_program "$program" "$log"
  wait_for 20 caught "$app_pid" || die "the program did not take SIGTERM"
  sleep "$(printf '0.%03d' "$ms")"
  kill -TERM "$app_pid"
  ends_well "$app_pid"
done
no_item || die "an item outlived its program"
say "SIGTERM during start-up ended the program with status 0"
say "passed"
