#!/usr/bin/env bash
# The program's windows under a window manager (openbox), as on a desktop,
# run like e2e.sh on a virtual display with a private bus and keyring, the
# stand-in status-bar host and the fake service with a stored session:
#   e2e_windows.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
# The quick-bar shortcut (Ctrl+Alt+K from the settings file) shows and
# hides the quick bar in turn; a click on another window hides it; a link
# of the program's scheme shows it; the item's clicks show and hide the
# popover under it; a second launch brings the main window to the front.
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_windows "$artifacts"
rm -f "$artifacts"/*.png

mkdir -p "$XDG_CONFIG_HOME/morva-timer"
printf '{\n  "shortcut": "Ctrl+Alt+K"\n}\n' >"$XDG_CONFIG_HOME/morva-timer/settings.json"
start_window_manager "$artifacts/wm" || die "no window manager"
start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" || die "the fake service did not start"
start_to_main "$program"
wait_for 20 seen /focus || die "the main window did not load the service"

quick_shown() { shown_windows '^Morva quick bar$'; }
quick_hidden() { ! quick_shown; }
# The window that has the keyboard focus, as the window manager tells it.
active() { xdotool getactivewindow 2>/dev/null; }
quick_active() { [ "$(active)" = "$(quick_shown | head -n1)" ]; }
# stays STATE: the quick bar is in that state now and still a second later
# (a focus-out from the shortcut's own key grab hid it within milliseconds).
stays() {
  local check=quick_$1
  wait_for 20 "$check" || return 1
  sleep 1
  "$check" >/dev/null
}
press() { xdotool key --clearmodifiers ctrl+alt+k; }

# 1. Each press toggles: shown and focused, hidden, shown, hidden.
press
stays shown || die "the first press did not show the quick bar"
wait_for 10 quick_active || die "the quick bar shows without the focus (the focus is on $(active))"
wait_for 20 seen /quick || die "the quick bar did not load the quick page"
import -window root "$artifacts/quick-bar.png" || true
press
stays hidden || die "the second press did not hide the quick bar"
press
stays shown || die "the third press did not show the quick bar"
wait_for 10 quick_active || die "the quick bar shows again without the focus (the focus is on $(active))"
press
stays hidden || die "the fourth press did not hide the quick bar"
main_shown >/dev/null || die "hiding the quick bar hid the main window too"
say "four presses showed and hid the quick bar in turn"

# 2. A click on another window hides the quick bar, and only the bar.
press
stays shown || die "the press did not show the quick bar"
wait_for 10 quick_active || die "the quick bar shows without the focus (the focus is on $(active))"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 60)) $((Y + HEIGHT - 60)) click 1
stays hidden || die "a click on the main window left the quick bar shown"
main_shown >/dev/null || die "the click on the main window hid it"
say "a click on another window hid the quick bar"

# 3. A link of the program's scheme shows the quick bar, and it stays; the
# shortcut then hides it.
timeout 20 "$program" "morva://quick-bar" >>"$log" 2>&1 || die "the link did not hand over"
stays shown || die "the link did not leave the quick bar shown"
wait_for 10 quick_active || die "the quick bar shows after the link without the focus (the focus is on $(active))"
press
stays hidden || die "the press after the link did not hide the quick bar"
say "a link showed the quick bar and the shortcut hid it"

# 4. The item's click shows the popover under the item, focused; the next
# click hides it.
popover_hidden() { ! popover_shown; }
popover_active() { [ "$(active)" = "$(popover_shown | head -n1)" ]; }
activate_item || die "Activate failed"
wait_for 20 popover_shown || die "the item's click did not show the popover"
wait_for 10 popover_active || die "the popover shows without the focus (the focus is on $(active))"
eval "$(xdotool getwindowgeometry --shell "$(popover_shown | head -n1)")"
echo "e2e_windows: popover at $X,$Y ${WIDTH}x$HEIGHT" >>"$log"
import -window root "$artifacts/popover.png" || true
[ "$WIDTH" -eq 340 ] || die "the popover is $WIDTH pixels wide"
[ "$X" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ "$Y" -ge 0 ] && [ $((Y + HEIGHT)) -le 1024 ] ||
  die "the popover at $X,$Y ${WIDTH}x$HEIGHT reaches off the screen"
[ "$Y" -lt 100 ] || die "the popover at $X,$Y is not under the item at the top of the screen"
activate_item || die "Activate failed"
wait_for 20 popover_hidden || die "the item's second click did not hide the popover"
sleep 1
popover_hidden || die "the popover came back after the second click"
say "the item's clicks showed and hid the popover"

# 5. A second launch brings the main window to the front, over a window of
# another program that the user clicked last.
xmessage -geometry 400x200+300+300 "another program" &
session_pids+=($!)
other_shown() { shown_windows '^xmessage$'; }
wait_for 20 other_shown || die "the other program's window did not show"
other=$(other_shown | head -n1)
xdotool mousemove 500 400 click 1
other_active() { [ "$(active)" = "$other" ]; }
wait_for 10 other_active || die "the other program's window did not take the focus"
timeout 20 "$program" >>"$log" 2>&1 || die "the second launch did not end with status 0"
main_active() { [ "$(active)" = "$main" ]; }
# Bottom to top, as the window manager stacks them.
main_on_top() {
  local stack
  stack=$(xprop -root _NET_CLIENT_LIST_STACKING | grep -oE '0x[0-9a-f]+' | while read -r w; do echo $((w)); done)
  [ "$(grep -nx "$main" <<<"$stack" | cut -d: -f1)" -gt "$(grep -nx "$other" <<<"$stack" | cut -d: -f1)" ]
}
wait_for 20 main_active || die "the second launch did not give the main window the focus (the focus is on $(active))"
wait_for 10 main_on_top || die "the second launch left the main window under the other program's"
import -window root "$artifacts/main-window.png" || true
say "a second launch brought the main window to the front"
say "passed"
