#!/usr/bin/env bash
# The status-bar item as a host reads and draws it (run like e2e.sh):
#   e2e_tray.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
# A stand-in host registers with the watcher and keeps host.log and panel
# strips of the item (see tests/linux/standin_host.cpp); each state's strips
# are kept as STATE-SIZE-SCHEME.png among the artifacts. The icons are
# installed as an install puts them (PROGRAM's directory is its build tree),
# so that the host, which shows a name its theme has before the pixmaps,
# sees what users see.
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_tray "$artifacts"
host_log=$artifacts/host.log
rm -f "$artifacts"/panel-*.png
prefix=$artifacts/prefix
rm -rf "$prefix"
cmake --install "$(dirname "$program")" --prefix "$prefix" --component icons >/dev/null || die "the icons did not install"
export XDG_DATA_DIRS=$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
symbolic=$prefix/share/icons/hicolor/symbolic/apps/morva-timer-symbolic.svg
[ -f "$symbolic" ] || die "no symbolic icon installed"

start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts" || die "no status-bar host"
start_fake "$fake" || die "the fake service did not start"
start_program "$program" "$log"
await_item
wait_for 20 grep -q "^item " "$host_log" || die "the stand-in host found no item"

# Every picture the item ever offered is square, at each size panels ask for.
all_square() {
  local bad
  bad=$(grep "^icon" "$host_log" | grep -v "^icon 16x16 22x22 24x24 32x32 48x48$" || true)
  [ -z "$bad" ] || die "the item offered pictures hosts cannot show: $bad"
}

iso() { date -u -d "@$1" +%FT%TZ; }
set_timer() { fake_do "timer $1" || die "the fake service refused the timer"; }
# The program reads the timer again when the popover opens.
# A click on a shown popover that lacks the focus only focuses it; the
# next one hides it.
reread() {
  local tries=0
  while popover_shown >/dev/null && [ $tries -lt 6 ]; do
    activate_item
    sleep 0.5
    tries=$((tries + 1))
  done
  activate_item
  wait_for 20 popover_shown || die "the popover did not show"
}
icons() { grep -c "^icon" "$host_log" || true; }
# What the host shows now: "source pixmaps" or "source name NAME FILE".
shown() { grep "^source" "$host_log" | tail -n 1; }
shows_pixmaps() { [ "$(shown)" = "source pixmaps" ]; }
shows_mark() { [ "$(shown)" = "source name morva-timer-symbolic $symbolic" ]; }
# keep STATE: the host's strips now, for each size and the scheme in force.
keep() {
  local scheme=$1 state=$2 f
  sleep 0.5
  for f in "$artifacts"/panel-*-"$scheme".png "$artifacts"/panel-*-"$scheme"@4.png; do
    cp "$f" "$artifacts/$state-${f##*/panel-}"
  done
}
# both STATE: the strips in the dark panel, then in the light one and back.
both() {
  keep dark "$1"
  local before
  before=$(icons)
  kill -USR1 "$host_pid"
  more_icons() { [ "$(icons)" -gt "$before" ]; }
  # A coloured picture is not inked again, so it may send no NewIcon.
  wait_for 5 more_icons || true
  keep light "$1"
  kill -USR1 "$host_pid"
  sleep 0.5
}

# Running: the label follows the timer second by second, the picture stays.
now=$(date +%s)
body="\"today\":{\"ms\":3600000,\"rate\":0},\"dayEnds\":\"2099-01-01T00:00:00Z\""
set_timer "{\"asOf\":\"$(iso "$now")\",$body,\"running\":{\"entryId\":\"e2\",\"project\":{\"id\":\"p2\",\"name\":\"Garden\"},\"activity\":{\"id\":\"a2\",\"name\":\"Digging\"},\"clock\":{\"ms\":3723000,\"rate\":1}}}"
reread
label_lines() { grep -c "^label 1:0[2-9]:" "$host_log" || true; }
ticking() { [ "$(label_lines)" -ge 5 ]; }
wait_for 30 ticking || die "the label did not follow the running timer: $(tail -n 5 "$host_log")"
icons_running=$(icons)
start=$(label_lines)
sleep 3
# Seconds of the labels seen: each one more than the one before.
secs=$(grep -oE "^label 1:0[2-9]:[0-9]{2}" "$host_log" | tail -n 4 | awk -F: '{print $2 * 60 + $3}')
prev=
for s in $secs; do
  [ -z "$prev" ] || [ $((s - prev)) -eq 1 ] || die "the label skipped or repeated a second: $(echo $secs)"
  prev=$s
done
[ "$(label_lines)" -ge $((start + 2)) ] || die "the label stood still"
[ "$(icons)" -eq "$icons_running" ] || die "the picture was sent again while only the time changed"
grep -q "^label 1:0[2-9]:[0-9]* 0:00:00$" "$host_log" || die "the label's guide is not the time in zeros"
say "the label follows the running timer second by second; no NewIcon meanwhile"
# A name would hide the state's picture from hosts that prefer names.
[ "$(item_get IconName)" = "(<''>,)" ] || die "running, the item names an icon: $(item_get IconName)"
shows_pixmaps || die "running, the host does not show the state's picture: $(shown)"
both running

# Paused, idle, the hunter's face: each a picture of its own.
pictures_before=$(item_get IconPixmap | md5sum)
set_timer "{\"asOf\":\"$(iso "$(date +%s)")\",$body,\"paused\":{\"project\":{\"id\":\"p2\",\"name\":\"Garden\"}}}"
reread
changed() { [ "$(item_get IconPixmap | md5sum)" != "$pictures_before" ]; }
wait_for 20 changed || die "the picture did not change when the timer paused"
both paused
pictures_before=$(item_get IconPixmap | md5sum)
set_timer "{\"asOf\":\"$(iso "$(date +%s)")\",$body}"
reread
wait_for 20 changed || die "the picture did not change when the timer stopped"
both idle
pictures_before=$(item_get IconPixmap | md5sum)
set_timer "{\"asOf\":\"$(iso "$(date +%s)")\",$body,\"hunter\":{\"art\":\"flame-female-hunter\"},\"running\":{\"entryId\":\"e3\",\"clock\":{\"ms\":5000,\"rate\":1}}}"
reread
wait_for 20 changed || die "the picture did not change for the hunter"
both hunter
shows_pixmaps || die "the host does not show the hunter's picture: $(shown)"

# Signed out: the plain mark, which name-first hosts show from the installed
# symbolic icon, inked for their panel (not the colour app tile).
menu_layout || die "no menu"
sign_out=$(menu_id "Sign out")
[ -n "$sign_out" ] || die "no Sign out item: $layout"
menu_click "$sign_out"
wait_for 20 tooltip_has "sign in to run your timer" || die "the item did not show the signed-out state"
wait_for 20 shows_mark || die "signed out, the host does not show the symbolic mark: $(shown)"
both signed-out
shows_mark || die "the symbolic mark went away with the panel's colour: $(shown)"
say "the host shows the state's pictures, and signed out the installed symbolic mark"
all_square
say "every picture square at 16, 22, 24, 32 and 48; strips in $artifacts"
say "passed"
