#!/usr/bin/env bash
# The popover's grip and the program's end under a window manager (openbox),
# run like e2e.sh on a virtual display with a private bus and keyring, the
# stand-in status-bar host and the fake service with a stored session:
#   e2e_drag_quit.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
# A press and drag on the header's grip moves the popover. With the About
# box open over the main window, the item menu's Quit ends the program with
# status 0, and so does a stop signal (a logout's) in a second run.
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_drag_quit "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.txt

start_window_manager "$artifacts/wm" || die "no window manager"
start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" || die "the fake service did not start"

# place WINDOW: sets X and Y, the window's place on the screen.
place() { eval "$(xdotool getwindowgeometry --shell "$1")"; }

# about_box: opens "About Morva Timer" from the main window's menu bar, as
# a user would (F10 opens the bar's first menu, whose first item it is), and
# waits until the box shows over the main window; sets about.
about_shown() { shown_windows '^About Morva Timer$'; }
# A menu of the bar shows as a window of its own at the top of the screen.
menu_open() {
  local w
  for w in $(xwininfo -root -children | grep -oE '^ +0x[0-9a-f]+'); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -qE "_NET_WM_WINDOW_TYPE_(DROPDOWN|POPUP)_MENU" &&
      xwininfo -id "$w" | grep -q IsViewable && return 0
  done
  return 1
}
about_box() {
  xdotool windowactivate --sync "$main" || die "the main window could not be focused"
  xdotool key F10
  wait_for 20 menu_open || die "F10 opened no menu of the main window"
  xdotool key Down Return
  wait_for 20 about_shown || die "the About box did not open"
  about=$(about_shown | head -n1)
  local parent
  parent=$(xprop -id "$about" WM_TRANSIENT_FOR | grep -oE '0x[0-9a-f]+' || true)
  [ -n "$parent" ] && [ $((parent)) -eq "$main" ] ||
    die "the About box does not belong to the main window ($main): $(xprop -id "$about" WM_TRANSIENT_FOR)"
}

# ends_soon WHAT: the program ends with status 0 while the About box is still
# open: it has not waited for the box to close.
ends_soon() {
  local began=$(date +%s%N)
  ends_well "$app"
  say "$1 with the About box open ended the program in $((($(date +%s%N) - began) / 1000000)) ms"
}

start_to_main "$program"
wait_for 20 seen /focus || die "the main window did not load the service"

# 1. A press on the grip's dots and a drag move the popover with the pointer.
activate_item || die "Activate failed"
wait_for 20 popover_shown || die "the item's click did not show the popover"
win=$(popover_shown | head -n1)
# The page has drawn its header: the grip, the search box and the buttons.
header_drawn() {
  timeout 20 import -window "$win" -crop 340x44+0+0 +repage "$artifacts/header.png" 2>/dev/null &&
    [ "$(convert "$artifacts/header.png" -format %k info:)" -gt 20 ]
}
wait_for 30 header_drawn || die "the popover page never drew its header (see $artifacts/header.png)"
place "$win"
x0=$X y0=$Y
# The grip: the header's first 7 + 12 pixels, 44 high. The page asks for
# the move when it sees the press; from then on the window follows the
# pointer, a little, then further, and stays where it is let go.
xdotool mousemove --window "$win" 13 22 mousedown 1
following() {
  place "$win"
  [ "$X" -ne "$x0" ] || [ "$Y" -ne "$y0" ]
}
steps=0
until following; do
  [ $steps -lt 200 ] || { xdotool mouseup 1; die "a drag on the grip left the popover at $X,$Y"; }
  xdotool mousemove_relative -- 1 1
  sleep 0.05
  steps=$((steps + 1))
done
for _ in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove_relative -- 12 9
  sleep 0.05
done
xdotool mouseup 1
moved() {
  place "$win"
  [ $((X - x0)) -ge 100 ] && [ $((Y - y0)) -ge 80 ]
}
wait_for 10 moved || die "a drag on the grip took the popover from $x0,$y0 only to $X,$Y"
import -window root "$artifacts/dragged.png" || true
say "a drag on the grip moved the popover from $x0,$y0 to $X,$Y"

# 2. The item menu's Quit, with the About box open.
about_box
import -window root "$artifacts/about.png" || true
menu_layout || die "no menu"
quit=$(menu_id "Quit Morva Timer")
[ -n "$quit" ] || die "no Quit item: $layout"
menu_click "$quit"
ends_soon "the item menu's Quit"

# 3. A stop signal (a logout's), with the About box open.
start_to_main "$program"
about_box
kill -TERM "$app"
ends_soon "SIGTERM"
say "passed"
