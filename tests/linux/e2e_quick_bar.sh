#!/usr/bin/env bash
# The quick bar and the popover as a user sees them, on a virtual display
# with a private bus and keyring, the stand-in status-bar host and the fake
# service with a stored session:
#   e2e_quick_bar.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR [wm]
# With "wm" under a window manager (openbox), else on the bare X server.
# The quick page, built hidden at start, fails to load there (the fake
# service's answer is unreadable) and loads at the first reveal. Then,
# hidden and shown, it asks the service nothing while nothing happens. The
# quick bar maps at 680 × 72 and at each height its page asks for, held to
# 72 … 460. Without a compositor the quick bar and the popover draw opaque,
# corners and all; a compositor started while the program runs gives them
# clear corners, and stopping it makes them opaque again. Under the window
# manager, a menu of the main window's menu bar leaves the page as it was
# when it closes, with and without the compositor.
set -euo pipefail
program=$1 fake=$2 artifacts=$3 mode=${4:-bare}
. "$(dirname "$0")/session-lib.sh"
e2e_begin "e2e_quick_bar_$mode" "$artifacts"
rm -f "$artifacts"/*.png

mkdir -p "$XDG_CONFIG_HOME/morva-timer"
printf '{\n  "shortcut": "Ctrl+Alt+K"\n}\n' >"$XDG_CONFIG_HOME/morva-timer/settings.json"
if [ "$mode" = wm ]; then
  start_window_manager "$artifacts/wm" || die "no window manager"
fi
start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" || die "the fake service did not start"
# The quick bar built at start gets an answer that no client reads: the
# engine shows its error page, as for a start before the network is up.
fake_do "broken /quick" || die "the fake service took no broken answer"
start_to_main "$program"
wait_for 20 seen /focus || die "the main window did not load the service"

# ---- What the screen shows

# shoot NAME: the whole screen as NAME.png among the artifacts.
shoot() { import -window root "$artifacts/$1.png"; }
# pixel NAME X Y: the colour there, as six hexadecimal digits.
pixel() { convert "$artifacts/$1.png" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
# geometry WINDOW: sets X, Y (on the screen), WIDTH and HEIGHT of the
# window as the X server maps it, inside any frame of the window manager.
geometry() {
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X:/ { print "X=" $4 } /Absolute upper-left Y:/ { print "Y=" $4 }
    /Width:/ { print "WIDTH=" $2 } /Height:/ { print "HEIGHT=" $2 }')"
}
size_of() {
  geometry "$1"
  echo "${WIDTH}x$HEIGHT"
}

show_quick() {
  quick_shown >/dev/null || press
  wait_for 20 quick_shown || die "the shortcut did not show the quick bar"
  quick=$(quick_shown | head -n1)
}
hide_quick() {
  quick_hidden || press
  wait_for 20 quick_hidden || die "the shortcut did not hide the quick bar"
}
quick_size_is() { [ "$(size_of "$quick")" = "$1" ]; }
# ask HEIGHT: the quick page calls show_quick_bar with that height ("none":
# without one) and says so.
asked=0
ask() {
  asked=$((asked + 1))
  fake_do "quick $1" || die "the fake service did not take the height $1"
  wait_for 20 seen /quick/done "$asked" || die "the quick page did not call show_quick_bar with $1"
}

# quiet STATE: the service's pages ask it nothing for two seconds (the
# program's own readings of /api/ are not theirs).
quiet() {
  local before since busy
  before=$(tally)
  sleep 2
  since=$(tally_since "$before")
  busy=$(page_requests "$since" | tr '\n' ' ')
  [ -z "$busy" ] || die "with the quick bar $1 the service's pages asked it within two seconds for: $busy"
}

# ---- 0. A quick page that failed to load at start loads at the first
# reveal (the engine keeps the quick page's address for its error page),
# and then waits without asking

wait_for 30 seen /quick || die "the quick bar built at start did not ask for the quick page"
wait_for 30 quick_failed || die "the quick bar's failed load at start was not said"
quick_shown >/dev/null && die "the quick bar showed at start"
show_quick
wait_for 30 seen /quick 2 || die "the first reveal after the failed load did not ask for the quick page again"
wait_for 30 quick_painted || die "the quick bar did not paint its page after the failed load (see quick-bar.png)"
hide_quick
say "a quick page that failed to load at start loaded at the first reveal"
wait_for 30 seen /quick/ask || die "the quick bar did not load the quick page"
quiet hidden
say "the hidden quick bar's page asks the service nothing while nothing happens"

# ---- 1. The quick bar's size

show_quick
wait_for 20 seen /quick || die "the quick bar did not load the quick page"
wait_for 10 quick_size_is 680x72 || die "the quick bar shows at $(size_of "$quick"), not 680x72"
shoot quick-72
for step in 150:150 460:460 10:72 1000:460 none:460 72:72; do
  ask "${step%:*}"
  wait_for 10 quick_size_is "680x${step#*:}" ||
    die "asked for the height ${step%:*}, the quick bar is $(size_of "$quick"), not 680x${step#*:}"
  quick_shown >/dev/null || die "asked for the height ${step%:*}, the quick bar went away"
done
say "the quick bar maps at 680x72 and at each height its page asks for, within 72 … 460"
# Each answer brings the page's next ask, which waits.
wait_for 20 seen /quick/ask $((asked + 1)) || die "the quick page did not ask again after its last height"
quiet shown
say "the shown quick bar's page asks the service nothing while nothing happens"

# ---- 2. Opaque without a compositor, clear corners with one

# looks_over NAME WINDOW HOW: the window, shown over what NAME.png shows,
# has in its top left corner, which its page leaves clear, anything but
# black ("opaque") or what lies under it ("clear"); the quick bar shows its
# page's card inside.
looks_over() {
  shoot now
  geometry "$2"
  local corner
  corner=$(pixel now "$X" "$Y")
  if [ "$2" = "${quick:-}" ]; then [ "$(pixel now $((X + 8)) $((Y + HEIGHT / 2)))" = "$card" ] || return 1; fi
  if [ "$3" = opaque ]; then [ "$corner" != 000000 ]; else [ "$corner" = "$(pixel "$1" "$X" "$Y")" ]; fi
}
popover_shown_at() { win=$(popover_shown | head -n1) && [ -n "$win" ]; }
show_popover() {
  activate_item || die "Activate failed"
  wait_for 20 popover_shown_at || die "the item's click did not show the popover"
}
hide_popover() {
  activate_item || die "Activate failed"
  wait_for 20 popover_hidden || die "the item's second click did not hide the popover"
}
popover_hidden() { ! popover_shown; }

# looks HOW: the quick bar and the popover, each shown alone, look as they
# should with the compositor in that state ("opaque": none; "clear": one).
looks() {
  local how=$1
  hide_quick
  shoot "under-quick-$how"
  show_quick
  wait_for 20 looks_over "under-quick-$how" "$quick" "$how" ||
    die "the quick bar's corner is $(pixel now "$X" "$Y") and its card $(pixel now $((X + 8)) $((Y + HEIGHT / 2))), not $how (now.png)"
  cp "$artifacts/now.png" "$artifacts/quick-$how.png"
  hide_quick
  shoot "under-popover-$how"
  show_popover
  wait_for 20 looks_over "under-popover-$how" "$win" "$how" ||
    die "the popover's corner at $X,$Y ${WIDTH}x$HEIGHT is $(pixel now "$X" "$Y"), not $how (now.png)"
  cp "$artifacts/now.png" "$artifacts/popover-$how.png"
  hide_popover
}

# ---- 3. A menu of the main window leaves no patch

main_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
# main_shot NAME: the main window's part of the screen as NAME.png.
main_shot() {
  geometry "$main"
  import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$artifacts/$1.png"
}
main_differs() { main_shot main-now && [ "$(compare -metric AE "$artifacts/$1.png" "$artifacts/main-now.png" null: 2>&1)" != 0 ]; }
main_same() { ! main_differs "$1"; }
menu_leaves_no_patch() {
  local how=$1
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  wait_for 10 main_active || die "the main window did not take the focus"
  main_shot "main-before-$how"
  xdotool key F10
  wait_for 10 main_differs "main-before-$how" || die "F10 opened no menu"
  cp "$artifacts/main-now.png" "$artifacts/main-menu-$how.png"
  xdotool key Escape
  wait_for 10 main_same "main-before-$how" ||
    die "the page kept a patch where the menu was, with the compositor $how (main-now.png)"
}

if [ "$mode" = wm ]; then
  menu_leaves_no_patch opaque
  say "a closed menu left the main window's page as it was"
fi
looks opaque
say "without a compositor the quick bar and the popover are opaque"

xcompmgr -n >"$artifacts/xcompmgr.log" 2>&1 &
compositor=$!
session_pids+=($compositor)
looks clear
if [ "$mode" = wm ]; then menu_leaves_no_patch clear; fi
say "with a compositor their corners are clear"

kill "$compositor"
wait "$compositor" 2>/dev/null || true
looks opaque
say "once the compositor stopped they are opaque again"
say "passed"
