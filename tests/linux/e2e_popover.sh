#!/usr/bin/env bash
# The popover page of the real program against the fake service, end to
# end: it shows the running timer, its stop button stops the timer at the
# service, and its search box shows the service's search results. Run like
# e2e.sh, through with-keyring.sh on a virtual display:
#   e2e_popover.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_popover "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.txt

start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" || die "the fake service did not start"
start_program "$program" "$log"
app=$app_pid
await_item
wait_for 20 tooltip_has Website || die "the tooltip never named the running timer: $(item_get ToolTip)"

# A start that is not the login item's opens the main window by itself; the
# popover is opened after it, as a user would, so typing goes to the popover.
wait_for 20 seen /focus || die "the main window did not open at start"
activate_item || die "Activate failed"
wait_for 20 popover_shown || die "the popover did not show"
win=$(popover_shown | head -n1)

# 1. The page renders the fake's running timer.
wait_for 20 page_shows running Design Website || die "the page never showed the running timer: $(cat "$artifacts/running.txt")"
say "the page shows the running timer"

# 2. Typing goes to the search box at once, with no click first, even on
# the popover's first showing; the page asks the service and lists what it
# found. Escape empties the box again (OCR may drop the placeholder's comma).
xdotool type --delay 20 kiln
searched() { [[ $(fake_ask "requests GET /api/v1/timer/search") == *'"query":"q=kiln"'* ]]; }
wait_for 20 searched || die "the search box sent no search for kiln: $(fake_ask "requests GET /api/v1/timer/search")"
wait_for 20 page_shows found kiln "Kiln firmware" "Pottery" ||
  die "the page did not list the search results: $(cat "$artifacts/found.txt")"
say "the search box showed the service's results"
xdotool key Escape
wait_for 20 page_shows cleared "Ticket,\? to-do" || die "Escape did not empty the search box: $(cat "$artifacts/cleared.txt")"

# 3. The card's stop button, found by its colour (the one control of that
# colour on a running timer's page), stops the timer at the service.
stop_colour='#f0957e'
read -r stop_x stop_y stop_n < <(convert "$artifacts/running.png" -fuzz 4% -fill black +opaque "$stop_colour" \
  -fill white -opaque "$stop_colour" txt:- |
  awk -F'[,: ]+' '/#FFFFFF/ { x += $1; y += $2; n++ } END { printf "%d %d %d\n", n ? x / n : 0, n ? y / n : 0, n }')
[ "$stop_n" -gt 8 ] || die "no stop button on the page (see $artifacts/running.png)"
xdotool mousemove --window "$win" "$stop_x" "$stop_y" click 1
stopped() { [ "$(fake_ask "requests DELETE /api/v1/timer")" != "[]" ]; }
wait_for 20 stopped || die "the stop button sent no DELETE of the timer"
deletes=$(fake_ask "requests DELETE /api/v1/timer")
[ "$deletes" = '[{"body":{},"query":""}]' ] || die "the stop sent something else than one DELETE with {}: $deletes"
# The page's message lasts a few seconds only: it is read first.
wait_for 20 page_shows stopped "Not timing" "Stopped" "added to your timesheet" ||
  die "the page did not show the stopped timer: $(cat "$artifacts/stopped.txt")"
wait_for 20 tooltip_has "no timer running" || die "the tooltip did not follow the stop: $(item_get ToolTip)"
say "the stop button stopped the timer"

say "passed"
