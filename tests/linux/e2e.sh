#!/usr/bin/env bash
# The real program end to end, on a virtual display with a private session
# bus, a headless status-bar watcher, gnome-keyring and the fake service
# with a stored session (run through with-keyring.sh under xvfb-run):
#   e2e.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e "$artifacts"

start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" || die "the fake service did not start"
started=$(date +%s%N)
start_program "$program" "$log"
app=$app_pid

await_item
say "item registered after $((($(date +%s%N) - started) / 1000000)) ms"

# The tooltip and the label follow the fake's timer.
wait_for 20 tooltip_has Website || die "the tooltip never named the running timer: $(item_get ToolTip)"
item_get IconPixmap | grep "\[(" >/dev/null || die "the item has no picture"
now=$(date -u +%FT%TZ)
fake_do "timer {\"asOf\":\"$now\",\"today\":{\"ms\":0,\"rate\":1},\"dayEnds\":\"2099-01-01T00:00:00Z\",\"running\":{\"entryId\":\"e2\",\"project\":{\"id\":\"p2\",\"name\":\"Garden\"},\"activity\":{\"id\":\"a2\",\"name\":\"Digging\"},\"clock\":{\"ms\":60000,\"rate\":1}}}" || die "the fake service refused the timer"
label_has() { item_get XAyatanaLabel | grep -q "$1"; }

# A left click shows the popover, which reads the timer again at once.
activate_item || die "Activate failed"
wait_for 20 popover_shown || die "the popover did not show"
wait_for 20 tooltip_has Garden || die "the tooltip did not follow the timer: $(item_get ToolTip)"
wait_for 20 label_has "'0:0[1-9]:" || die "the label did not follow the timer: $(item_get XAyatanaLabel)"
sleep 1  # let the page paint before the picture is taken
import -window root "$artifacts/popover.png" || die "no screenshot"
say "screenshot in $artifacts/popover.png"

# Where bubblewrap works, every web process runs in its sandbox: its parent
# is bwrap, never the program itself.
if bwrap --unshare-all --die-with-parent --ro-bind / / --proc /proc --dev /dev true 2>/dev/null; then
  web=$(for p in $(descendants "$app"); do [ "$(ps -o comm= -p "$p")" = WebKitWebProces ] && echo "$p"; done)
  [ -n "$web" ] || die "the program runs no web process"
  for p in $web; do
    [ "$(ps -o comm= -p "$(ps -o ppid= -p "$p" | tr -d ' ')")" = bwrap ] || die "web process $p runs outside the sandbox"
  done
  ! grep -q "without a sandbox" "$log" || die "the program said it runs without a sandbox"
  say "the web processes run in the sandbox"
fi

# The page, served from the app origin, reaches the program through the
# bridge: Escape on it calls "hide", which hides the popover.
win=$(shown_windows '^Morva Timer$' | head -n1)
xdotool windowfocus --sync "$win" >/dev/null 2>&1 || true
xdotool mousemove --window "$win" 170 400 click 1
xdotool key Escape
popover_hidden() { ! popover_shown; }
wait_for 20 popover_hidden || die "Escape on the page did not hide the popover"

# A second launch hands over and leaves, the first one stays.
timeout 20 "$program" >>"$log" 2>&1 || die "the second launch did not end with status 0"
kill -0 "$app" 2>/dev/null || die "the first instance is gone after a second launch"

# The menu: "Sign out" is enabled while signed in.
menu_path=$(item_get Menu | grep -o "'/[^']*'" | tr -d "'") || die "the item names no menu"
layout=$(gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
  --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '[]') || die "the menu has no layout"
grep -q "'label': <'Sign out'>, 'enabled': <true>" <<<"$layout" || die "Sign out is not enabled while signed in: $layout"

# The menu's Sign out signs out, which disables it.
sign_out_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Sign out'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(' | head -n1)
gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
  --method com.canonical.dbusmenu.Event "$sign_out_id" clicked '<0>' 'uint32 0' >/dev/null || die "the Sign out click failed"
signed_out() {
  gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '[]' | grep "'label': <'Sign out'>, 'enabled': <false>" >/dev/null
}
wait_for 20 signed_out || die "Sign out stayed enabled after signing out"
wait_for 20 tooltip_has "sign in" || die "the tooltip did not follow the sign-out: $(item_get ToolTip)"

# The menu's Quit ends the program with status 0.
quit_id=$(grep -oE "\(([0-9]+), \{[^}]*'label': <'Quit[^']*'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(' | head -n1)
[ -n "$quit_id" ] || die "no Quit item in the menu: $layout"
gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
  --method com.canonical.dbusmenu.Event "$quit_id" clicked '<0>' 'uint32 0' >/dev/null || die "the Quit click failed"
status=0
timeout 20 tail --pid="$app" -f /dev/null || die "the program did not quit"
wait "$app" || status=$?
[ "$status" -eq 0 ] || die "the program quit with status $status"
say "passed"
