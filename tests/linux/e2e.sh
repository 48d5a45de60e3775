#!/usr/bin/env bash
# The real program end to end, on a virtual display with a private session
# bus, a headless status-bar watcher, gnome-keyring and the fake service
# with a stored session (run through with-keyring.sh under xvfb-run):
#   e2e.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
# Exits 77 (skipped) while the build cannot start the desktop program.
set -euo pipefail
program=$1 fake=$2 artifacts=$3
mkdir -p "$artifacts"
log=$artifacts/program.log
: >"$log"

say() { echo "e2e: $*"; }
die() {
  echo "e2e: FAILED: $*" >&2
  sed 's/^/  program: /' "$log" >&2
  exit 1
}
# wait_for SECONDS COMMAND...: polls every 50 ms.
wait_for() {
  local tries=$(($1 * 20)) i=0
  shift
  until "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt $tries ] || return 1
    sleep 0.05
  done
}

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

status-notifier-watcher >/dev/null 2>&1 &
pids+=($!)
coproc FAKE { exec "$fake" --store-session; }
pids+=($FAKE_PID)
read -r line <&"${FAKE[0]}"
url=$(sed -E 's/.*"url":"([^"]+)".*/\1/' <<<"$line")
[[ $url == http://127.0.0.1:* ]] || die "the fake service gave no address: $line"
fake_do() {
  echo "$1" >&"${FAKE[1]}"
  read -r answer <&"${FAKE[0]}"
  [ "$answer" = ok ] || die "the fake service refused: $1"
}

export MORVA_URL=$url
started=$(date +%s%N)
"$program" >>"$log" 2>&1 &
app=$!
pids+=($app)

if grep -q "not part of this build" "$log" 2>/dev/null || { sleep 0.5; grep -q "not part of this build" "$log"; }; then
  say "the program cannot start its desktop yet; skipping"
  exit 77
fi

watcher() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"
}
registered() { watcher RegisteredStatusNotifierItems | grep -q "'"; }
wait_for 20 registered || die "no status-bar item registered with the watcher"
say "item registered after $((($(date +%s%N) - started) / 1000000)) ms"
entry=$(watcher RegisteredStatusNotifierItems | grep -o "'[^']*'" | head -n1 | tr -d "'")
if [[ $entry == */* ]]; then
  item_bus=${entry%%/*} item_path=/${entry#*/}
else
  item_bus=$entry item_path=/StatusNotifierItem
fi
item_get() {
  gdbus call --session --dest "$item_bus" --object-path "$item_path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}

# The tooltip and the picture follow the fake's timer.
tooltip_has() { item_get ToolTip | grep -q "$1"; }
wait_for 20 tooltip_has Website || die "the tooltip never named the running timer: $(item_get ToolTip)"
item_get IconPixmap | grep -q "\[(" || die "the item has no picture"
now=$(date -u +%FT%TZ)
fake_do "timer {\"asOf\":\"$now\",\"today\":{\"ms\":0,\"rate\":1},\"dayEnds\":\"2099-01-01T00:00:00Z\",\"running\":{\"entryId\":\"e2\",\"project\":{\"id\":\"p2\",\"name\":\"Garden\"},\"activity\":{\"id\":\"a2\",\"name\":\"Digging\"},\"clock\":{\"ms\":60000,\"rate\":1}}}"
picture_before=$(item_get IconPixmap | md5sum)

# A left click shows the popover, which reads the timer again at once.
gdbus call --session --dest "$item_bus" --object-path "$item_path" \
  --method org.kde.StatusNotifierItem.Activate 600 0 >/dev/null || die "Activate failed"
popover_shown() { xdotool search --onlyvisible --name '^Morva Timer$'; }
wait_for 20 popover_shown || die "the popover did not show"
wait_for 20 tooltip_has Garden || die "the tooltip did not follow the timer: $(item_get ToolTip)"
picture_changed() { [ "$(item_get IconPixmap | md5sum)" != "$picture_before" ]; }
wait_for 20 picture_changed || die "the picture did not follow the timer"
sleep 1  # let the page paint before the picture is taken
import -window root "$artifacts/popover.png" || die "no screenshot"
say "screenshot in $artifacts/popover.png"

# A second launch hands over and leaves, the first one stays.
timeout 20 "$program" >>"$log" 2>&1 || die "the second launch did not end with status 0"
kill -0 "$app" 2>/dev/null || die "the first instance is gone after a second launch"

# The menu's Quit ends the program with status 0.
menu_path=$(item_get Menu | grep -o "'/[^']*'" | tr -d "'")
layout=$(gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
  --method com.canonical.dbusmenu.GetLayout 0 -1 '[]')
quit_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Quit[^']*'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(' | head -n1)
[ -n "$quit_id" ] || die "no Quit item in the menu: $layout"
gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
  --method com.canonical.dbusmenu.Event "$quit_id" clicked '<0>' 0 >/dev/null || die "the Quit click failed"
status=0
timeout 20 tail --pid="$app" -f /dev/null || die "the program did not quit"
wait "$app" || status=$?
[ "$status" -eq 0 ] || die "the program quit with status $status"
say "passed"
