#!/usr/bin/env bash
# Launches as a desktop makes them, end to end: a second launch 0.1 s after
# the first and three launches at once leave exactly one program serving the
# status-bar item, and the others end with status 0 (which one stays is the
# one that reached the session bus first: on a busy machine a launch 0.1 s
# later can get there before one still loading); then a stop signal right
# after the popover was moved ends it with status 0 and the new place saved.
# GDK_BACKEND asks for Wayland throughout: the program runs on X11 anyway.
#   e2e_launch.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_launch "$artifacts"
export GDK_BACKEND=wayland

start_watcher
start_fake "$fake" || die "the fake service did not start"

# launch: starts one more program in the background; sets launched.
launch() {
  MORVA_URL=$fake_url "$program" >>"$log" 2>&1 &
  launched=$!
  session_pids+=($launched)
}
alive() { kill -0 "$1" 2>/dev/null; }
# The process that serves the registered item.
item_pid() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$(item_owner | grep -o "':[^']*'" | tr -d "'")" |
    grep -oE '[0-9]+' | tail -n1
}
# one_left LAUNCHES...: one of the launches serves the item and still runs;
# the others handed over and ended with status 0. Sets survivor.
one_left() {
  local p others=()
  wait_for 30 item_registered || die "none of the launches ($*) registered an item"
  find_item
  survivor=$(item_pid)
  for p in "$@"; do [ "$p" = "$survivor" ] || others+=("$p"); done
  [ ${#others[@]} -eq $(($# - 1)) ] || die "the item is served by $survivor, none of the launches ($*)"
  for p in "${others[@]}"; do ends_well "$p"; done
  app_pid=$survivor
  await_item
  # Long enough for a crash that a held launch would cause to show.
  sleep 2
  alive "$survivor" || die "the program that serves the item is gone"
  [ "$(item_pid)" = "$survivor" ] || die "the item moved from $survivor to $(item_pid)"
}

# A second launch 0.1 s after the first, while the first is still starting.
launch
first=$launched
sleep 0.1
launch
one_left "$first" "$launched"
say "a second launch 0.1 s after the first left one program ($([ "$survivor" = "$first" ] && echo the first || echo the second))"
kill -TERM "$survivor"
ends_well "$survivor"
wait_for 20 no_item || die "the item outlived its program"

# Three at once.
launch
a=$launched
launch
b=$launched
launch
c=$launched
one_left "$a" "$b" "$c"
say "three launches at once left one program"

# A stop signal 200 ms after the popover was moved: the move is saved as the
# menu's Quit would save it, and the program ends with status 0.
app=$survivor
activate_item || die "Activate failed"
wait_for 20 popover_shown || die "the popover did not show"
win=$(popover_shown | head -n1)
# Moves within half a second of showing are the program's own placing.
sleep 1
xdotool windowmove --sync "$win" 321 234 || die "the popover could not be moved"
sleep 0.2
kill -TERM "$app"
ends_well "$app"
settings=$XDG_CONFIG_HOME/morva-timer/settings.json
[ -f "$settings" ] || die "no settings were saved"
tr -d ' \n' <"$settings" | grep -q '"windowAt":\[321,234\]' || die "the popover's new place was not saved: $(cat "$settings")"
say "SIGTERM kept the popover's new place and ended with status 0"
say "passed"
