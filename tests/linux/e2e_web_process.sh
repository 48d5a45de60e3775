#!/usr/bin/env bash
# Web processes that end under the real program, as the memory-pressure
# killer or a crash in the web engine ends them (SIGKILL), on a virtual
# display under openbox with a private bus and keyring, the stand-in
# status-bar host and the fake service with a stored session:
#   e2e_web_process.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
# A page whose process ends in its first load, before the engine has a page
# to reload, loads the page it was asked for: the hidden popover of a login
# start at its show, the shown main window at once. The shown popover loads
# its page again at once, three times within a minute, and then waits for
# its next show; a hidden one loads it at its next show. When the process
# that the service's windows share ends, the shown main window and pop-out
# load their pages again and the hidden quick bar at its next reveal. That
# holds where one of the windows is still in its first load (the fake
# service stalls its page): the windows that showed a page show it again
# (the main window's Reload still asks the service), and a pop-out loads the
# page its opener asked for. A quick page whose load fails at its reveal
# loads at the next. After an end the main window keeps Back and Forward,
# comes back on the page it showed when the end cut a navigation short, and
# does not send a form's POST again before Reload. Each end is one line of
# the program's; a logout's stop signal, which ends the web processes with
# the program, gives none.
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_web_process "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.txt

mkdir -p "$XDG_CONFIG_HOME/morva-timer"
printf '{\n  "shortcut": "Ctrl+Alt+K"\n}\n' >"$XDG_CONFIG_HOME/morva-timer/settings.json"
start_window_manager "$artifacts/wm" || die "no window manager"
start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" || die "the fake service did not start"
# The program's web processes, one a line.
web_processes() {
  local p
  for p in $(descendants "$app"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ] && echo "$p"
  done
  return 0
}
# one_web_process: sets web to the program's one web process; fails while
# there is none or more than one.
one_web_process() {
  local all
  all=$(web_processes)
  [ -n "$all" ] && [ "$(wc -l <<<"$all")" -eq 1 ] || return 1
  web=$all
}
# new_web_process OLD: sets web to a web process that is not OLD.
new_web_process() {
  web=$(web_processes | grep -vx "$1" | head -n1)
  [ -n "$web" ]
}
lines() { grep -c "couldn't keep the page of its" "$log" || true; }
# ends WINDOW TAIL: the number of lines for that window's end ending so;
# ended WINDOW TAIL [COUNT]: there are COUNT of them (default 1).
ends() { grep -cF "couldn't keep the page of its \"$1\" window: its web process crashed$2" "$log" || true; }
ended() { [ "$(ends "$1" "$2")" -ge "${3:-1}" ]; }
# settled: the web process in web has run for two seconds. One that ends
# before it has told the program its process id takes the program down with
# it (WebKitGTK: "readPIDFromPeer: Unexpected short read"), which no program
# can prevent; ends come to a page that has loaded.
settled() { [ "$(ps -o etimes= -p "$web" | tr -d ' ')" -ge 2 ]; }
# no_new_web_process OLD...: no web process beside OLD comes within a second.
no_new_web_process() {
  sleep 1
  [ -z "$(web_processes | grep -vxF "$(printf '%s\n' "$@")")" ]
}
# ours PID: the process is the program's or descends from it.
ours() {
  local p=$1 stat parent
  while [ "$p" -gt 1 ]; do
    [ "$p" = "$app" ] && return 0
    read -r stat 2>/dev/null <"/proc/$p/stat" || return 1
    # The parent follows the state, after the name in parentheses (which
    # may hold spaces).
    read -r _ parent _ <<<"${stat##*) }"
    p=$parent
  done
  return 1
}
# hold_first_load OLD...: holds the program's next web process (one not
# among OLD, set in web) in its first load. The program is stopped the
# moment that process appears, so the page cannot commit: it waits on the
# program for the navigation's decision and for the program's own pages.
# It returns once the process has run for two seconds (settled); then
# end_held ends it and lets the program go on. The search loops without a
# pause, since the page commits about 200 ms after its process appears.
hold_first_load() {
  local deadline=$((EPOCHSECONDS + 60)) p
  web=
  while [ -z "$web" ]; do
    [ "$EPOCHSECONDS" -lt $deadline ] || return 1
    for p in $(pgrep -x WebKitWebProces || true); do
      [[ " $* " == *" $p "* ]] || ! ours "$p" || {
        web=$p
        break
      }
    done
  done
  kill -STOP "$app"
  wait_for 20 settled || {
    kill -CONT "$app"
    return 1
  }
}
end_held() {
  kill -KILL "$web"
  kill -CONT "$app"
}

popover_hidden() { ! popover_shown >/dev/null; }
active() { xdotool getactivewindow 2>/dev/null; }
popover_active() { [ "$(active)" = "$(popover_shown | head -n1)" ]; }
show_popover() {
  popover_shown >/dev/null || activate_item || die "Activate failed"
  wait_for 20 popover_shown || die "the item's click did not show the popover"
  wait_for 10 popover_active || die "the popover shows without the focus (the focus is on $(active))"
  win=$(popover_shown | head -n1)
}
hide_popover() {
  popover_hidden || activate_item || die "Activate failed"
  wait_for 20 popover_hidden || die "the item's click did not hide the popover"
}
# shows_timer NAME: the popover page shows the running timer (its picture
# kept as NAME.png).
shows_timer() { wait_for 30 page_shows "$1" Design Website; }

enc() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
# link PATH: a second launch hands the program a link to that page.
link() { timeout 20 "$program" "morva://open?path=$1" >>"$log" 2>&1; }
# service_web: sets web to the processes of the service's windows, all but
# the popover's. They share one until it ends; the engine may then give the
# windows that load again processes of their own.
service_web() { web=$(web_processes | grep -vx "$popover_web" | tr '\n' ' ') && [ -n "$web" ]; }
# main_shows NAME: the main window shows the service's Focus page (its top,
# with the menu bar and the page's heading, read off the screen as NAME.png
# and NAME.txt).
main_shows() { main_reads "$1" Focus; }
# main_reads NAME WORD...: the top of the main window holds the words.
main_reads() { win=$main page_crop=640x160+0+0 page_shows "$@"; }

# ---- 1. A login start opens neither the main window nor the quick bar: the
# one web process is the hidden popover's. Ended in its first load, it has
# no page the engine could reload; the popover loads the one it was asked
# for at its show.
start_program "$program" "$log" --autostart
app=$app_pid
hold_first_load || die "the popover's first web process did not come"
end_held
await_item
wait_for 30 tooltip_has Website || die "the tooltip never named the running timer: $(item_get ToolTip)"
wait_for 20 ended popover "; it loads again when the window shows" ||
  die "the end in the first load did not say that the page loads again at the show"
no_new_web_process "$web" || die "the hidden popover started a web process before it showed"
old=$web
show_popover
wait_for 30 new_web_process "$old" || die "the popover's show after the end in its first load started no web process"
shows_timer first-load ||
  die "the popover shown after the end in its first load did not show the running timer: $(cat "$artifacts/first-load.txt")"
say "the popover whose first web process ended in its first load showed its page at its show"

# ---- 2. The shown popover loads its page again at once.
wait_for 20 one_web_process || die "not one web process for the popover alone: $(web_processes | tr '\n' ' ')"
for n in 1 2 3; do
  wait_for 20 settled || die "end $n of the shown popover's process: its process did not run"
  old=$web
  kill -KILL "$old"
  wait_for 20 ended popover "; loading it again" $n || die "end $n of the shown popover's process: no line said it loads again"
  wait_for 30 new_web_process "$old" || die "end $n of the shown popover's process: no new web process came"
done
shows_timer shown-again || die "the popover did not show the running timer again: $(cat "$artifacts/shown-again.txt")"
say "the shown popover loaded its page again after each of three ends"

# ---- 3. A fourth end within the minute waits for the popover's next show.
wait_for 20 settled || die "the popover's third process did not run"
old=$web
kill -KILL "$old"
wait_for 20 ended popover " again; after 3 loads within a minute it waits for the window's next show or Reload" ||
  die "the fourth end within a minute did not say that it waits"
no_new_web_process || die "the fourth end within a minute loaded the page again by itself"
hide_popover
show_popover
wait_for 30 new_web_process "$old" || die "the next show after the fourth end did not load the page"
shows_timer after-wait || die "the popover shown again did not show the running timer: $(cat "$artifacts/after-wait.txt")"
say "a fourth end within the minute waited for the next show, which loaded the page"

# ---- 4. The hidden popover loads its page at its next show.
hide_popover
old=$web
kill -KILL "$old"
wait_for 20 ended popover "; it loads again when the window shows" ||
  die "the hidden popover's end did not say that it loads again at its show"
no_new_web_process || die "the hidden popover started a web process before it showed"
show_popover
wait_for 30 new_web_process "$old" || die "the popover's show did not load its page"
shows_timer hidden-shown || die "the popover shown after its end did not show the running timer: $(cat "$artifacts/hidden-shown.txt")"
say "the hidden popover loaded its page at its next show"
popover_web=$web
hide_popover

# ---- 5. The main window, opened by a link and shown, whose first web
# process ends in its first load, loads the page it was asked for at once.
link /focus &
linked=$!
hold_first_load "$popover_web" || die "the main window's first web process did not come"
[ "$(fake_ask "seen /focus")" -eq 0 ] || {
  end_held
  die "the main window's first load reached the service while the program was stopped"
}
end_held
wait "$linked" || die "the link did not hand over"
wait_for 30 main_shown || die "the link did not open the main window"
main=$(main_shown | head -n1)
wait_for 20 ended main "; loading it again" || die "the main window's end in its first load did not say that it loads again"
wait_for 30 seen /focus || die "the main window did not load its page after the end in its first load"
say "the main window whose first web process ended in its first load loaded its page at once"

# ---- 6. The service's windows: the main window and a pop-out of its page
# shown, the quick bar hidden.
link "$(enc "/hostile?open=$(enc "$fake_url/landed")")" || die "the link did not hand over"
wait_for 30 main_shown || die "the link did not open the main window"
popout_shown() { [ "$(shown_windows '^Morva$' | wc -l)" -ge 2 ]; }
wait_for 30 popout_shown || die "the service's page opened no pop-out"
wait_for 30 seen /landed || die "the pop-out did not load its page"
# The main window on a page that opens nothing, the pop-out left open.
focus_links=$(fake_ask "seen /focus")
link /focus || die "the second link did not hand over"
wait_for 30 seen /focus $((focus_links + 1)) || die "the main window did not load the service"
press
wait_for 20 quick_shown || die "the shortcut did not show the quick bar"
wait_for 30 seen /quick || die "the quick bar did not load the quick page"
press
wait_for 20 quick_hidden || die "the shortcut did not hide the quick bar"
wait_for 10 service_web || die "no web process for the service's windows"
old=$web
focus_before=$(fake_ask "seen /focus")
landed_before=$(fake_ask "seen /landed")
quick_before=$(fake_ask "seen /quick")
main_ends=$(ends main "; loading it again")
kill -KILL $old
wait_for 20 ended main "; loading it again" $((main_ends + 1)) || die "the main window's end did not say that it loads again"
wait_for 20 ended popout-1 "; loading it again" || die "the pop-out's end did not say that it loads again"
wait_for 20 ended quickbar "; it loads again when the window shows" ||
  die "the hidden quick bar's end did not say that it loads again at its show"
wait_for 30 seen /focus $((focus_before + 1)) || die "the main window did not ask the service for its page again"
wait_for 30 seen /landed $((landed_before + 1)) || die "the pop-out did not ask the service for its page again"
[ "$(fake_ask "seen /quick")" -eq "$quick_before" ] || die "the hidden quick bar loaded its page before it showed"
# The quick page's load at the reveal fails (an answer no client reads):
# the reveal after it loads the page again.
fake_do "broken /quick" || die "the fake service took no broken answer"
press
wait_for 20 quick_shown || die "the shortcut did not show the quick bar after its end"
wait_for 30 seen /quick $((quick_before + 1)) || die "the quick bar's reveal did not load the quick page again"
wait_for 30 quick_failed || die "the quick bar's failed load at its reveal was not said"
press
wait_for 20 quick_hidden || die "the shortcut did not hide the quick bar"
press
wait_for 20 quick_shown || die "the shortcut did not show the quick bar after its failed load"
wait_for 30 seen /quick $((quick_before + 2)) || die "the reveal after a failed load did not load the quick page again"
wait_for 30 quick_painted || die "the quick bar shown after its end did not paint its page (see $artifacts/quick-bar.png)"
import -window root "$artifacts/service-windows.png" 2>/dev/null || true
say "the shown main window and pop-out loaded their pages again, the hidden quick bar at its reveal (again after that load failed)"

press
wait_for 20 quick_hidden || die "the shortcut did not hide the quick bar"

# ---- 7. The main window, its page shown, beside a pop-out still in its
# first load. Once one window of a shared process loads a page after its
# end, the engine gives the others a new process with an empty page: a
# window that showed a page goes back to it, and still reloads it at
# Reload; the pop-out loads the page its opener asked for (at an address of
# its own, so that its requests are told from the first pop-out's). The
# main window is closed (hidden) before the end, so that the pop-out loads
# first, whatever order the engine tells the windows of the end in.
fake_do "stall /landed-too" || die "the fake service took no stall"
link "$(enc "/hostile?open=$(enc "$fake_url/landed-too")")" || die "the link did not hand over"
wait_for 30 seen /landed-too || die "the second pop-out did not ask for its page"
focus_before=$(fake_ask "seen /focus")
link /focus || die "the link back to the main window's page did not hand over"
wait_for 30 seen /focus $((focus_before + 1)) || die "the main window did not load its page"
wait_for 30 main_shows main-before || die "the main window did not show its page: $(cat "$artifacts/main-before.txt")"
# The pop-outs share the main window's title: these judge the main window
# by its id.
main_visible() { shown_windows '^Morva$' | grep -x "$main" >/dev/null; }
main_hidden() { ! main_visible; }
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || die "the main window could not be focused"
xdotool key alt+F4
wait_for 20 main_hidden || die "the main window did not close"
wait_for 10 service_web || die "no web process for the service's windows"
old=$web
focus_before=$(fake_ask "seen /focus")
main_ends=$(ends main "; it loads again when the window shows")
kill -KILL $old
wait_for 20 ended popout-2 "; loading it again" ||
  die "the end of the pop-out in its first load did not say that it loads again"
wait_for 30 seen /landed-too 2 ||
  die "the pop-out ended in its first load did not ask the service for the page its opener asked for"
wait_for 20 ended main "; it loads again when the window shows" $((main_ends + 1)) ||
  die "the hidden main window's end did not say that it loads again at its show"
[ "$(fake_ask "seen /focus")" -eq "$focus_before" ] || die "the hidden main window loaded its page before it showed"
# A launch without a link shows the main window as it is.
timeout 20 "$program" >>"$log" 2>&1 || die "a launch did not hand over"
wait_for 30 main_visible || die "a launch did not show the main window"
wait_for 30 seen /focus $((focus_before + 1)) ||
  die "the main window shown beside a pop-out ended in its first load did not ask the service for its page again"
wait_for 30 main_shows main-again ||
  die "the main window shown beside a pop-out ended in its first load did not show its page: $(cat "$artifacts/main-again.txt")"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || die "the main window could not be focused"
xdotool key --clearmodifiers ctrl+r
wait_for 30 seen /focus $((focus_before + 2)) || die "the main window's Reload did not ask the service for its page"
say "beside a pop-out ended in its first load, the main window showed its page again at its show and reloaded it; the pop-out asked its own"

# ---- 8. A logout ends the web processes with the program: no line, no load.
before=$(lines)
kill -TERM "$app" $(web_processes)
ends_well "$app"
[ "$(lines)" -eq "$before" ] || die "the stop signal's ends were taken for crashes: $(grep "couldn't keep the page" "$log" | tail -n 2)"
say "a stop signal to the program and its web processes ended it with nothing said of them"

# ---- 9. Started again at login: the quick bar, its page shown and hidden,
# beside the main window still in its first load. The main window loads its
# page at once; the quick bar goes back to its own at its reveal.
start_program "$program" "$log" --autostart
app=$app_pid
await_item
wait_for 30 one_web_process || die "not one web process for the popover alone: $(web_processes | tr '\n' ' ')"
popover_web=$web
asks=$(fake_ask "seen /quick/ask")
press
wait_for 20 quick_shown || die "the shortcut did not show the quick bar"
wait_for 30 seen /quick/ask $((asks + 1)) || die "the quick bar's page did not run"
press
wait_for 20 quick_hidden || die "the shortcut did not hide the quick bar"
fake_do "stall /focus" || die "the fake service took no stall"
focus_before=$(fake_ask "seen /focus")
link /focus || die "the link did not hand over"
wait_for 30 main_shown || die "the link did not open the main window"
main=$(main_shown | head -n1)
wait_for 30 seen /focus $((focus_before + 1)) || die "the main window did not ask for its page"
wait_for 10 service_web || die "no web process for the service's windows"
old=$web
quick_before=$(fake_ask "seen /quick")
main_ends=$(ends main "; loading it again")
quick_ends=$(ends quickbar "; it loads again when the window shows")
kill -KILL $old
wait_for 20 ended main "; loading it again" $((main_ends + 1)) ||
  die "the main window's end in its first load did not say that it loads again"
wait_for 20 ended quickbar "; it loads again when the window shows" $((quick_ends + 1)) ||
  die "the hidden quick bar's end did not say that it loads again at its show"
wait_for 30 seen /focus $((focus_before + 2)) || die "the main window did not ask for its page again after the end in its first load"
wait_for 30 main_shows main-first-load ||
  die "the main window ended in its first load did not show its page: $(cat "$artifacts/main-first-load.txt")"
press
wait_for 20 quick_shown || die "the shortcut did not show the quick bar after its end"
wait_for 30 seen /quick $((quick_before + 1)) ||
  die "the quick bar's reveal beside a main window ended in its first load did not load the quick page again"
wait_for 30 quick_painted ||
  die "the quick bar shown beside a main window ended in its first load did not paint its page (see $artifacts/quick-bar.png)"
say "beside the main window ended in its first load, the quick bar showed its page again at its reveal"
press
wait_for 20 quick_hidden || die "the shortcut did not hide the quick bar"

# ---- 10. A page that a form's POST answered is not sent again until
# Reload; the main window's history comes back with its page; an end during
# a navigation brings back the page shown. The POST's end comes first, while
# the main window has loaded its page by itself only once within the minute:
# a load after it would still be below the limit. The two loads after it are
# the second and third.
focus_main() { xdotool windowactivate --sync "$main" >/dev/null 2>&1 || die "the main window could not be focused"; }
# end_service_windows: ends the service's windows' processes.
end_service_windows() {
  wait_for 10 service_web || die "no web process for the service's windows"
  kill -KILL $web
}
form_shown=$(fake_ask "seen /form/shown")
link /form || die "the link to the form did not hand over"
wait_for 30 seen /form/shown $((form_shown + 1)) || die "the main window did not show the form page"
focus_main
xdotool key Return
wait_for 30 seen /posted/shown || die "the form page did not post its form"
end_service_windows
wait_for 20 ended main "; its page answered a form, so it waits for Reload rather than send the form again" ||
  die "the end of a page that a POST answered did not say that it waits for Reload"
sleep 5
[ "$(fake_ask "seen /posted")" -eq 1 ] || die "the main window sent the form again by itself after its end"
timeout 20 import -window "$main" "$artifacts/posted-waits.png" 2>/dev/null || true
focus_main
xdotool key --clearmodifiers ctrl+r
wait_for 30 seen /posted 2 || die "the main window's Reload did not send the form again"
wait_for 30 seen /posted/shown 2 || die "the main window's Reload did not show the form's answer"
wait_for 30 main_reads posted Posted || die "the main window did not show the form's answer: $(cat "$artifacts/posted.txt")"
say "the main window waited for Reload to send a form again after its end"

# Back from here would send the form again: the history checked is of
# pages fetched.
main_ends=$(ends main "; loading it again")
focus_before=$(fake_ask "seen /focus")
link /focus || die "the link did not hand over"
wait_for 30 seen /focus $((focus_before + 1)) || die "the main window did not load its page"
form_shown=$(fake_ask "seen /form/shown")
link /form || die "the link to the form did not hand over"
wait_for 30 seen /form/shown $((form_shown + 1)) || die "the main window did not show the form page"
end_service_windows
wait_for 20 ended main "; loading it again" $((main_ends + 1)) || die "the main window's end did not say that it loads again"
wait_for 30 seen /form/shown $((form_shown + 2)) || die "the main window did not show its page again after its end"
focus_main
xdotool key --clearmodifiers ctrl+bracketleft
wait_for 30 seen /focus $((focus_before + 2)) || die "Back after the end did not go to the page before"
xdotool key --clearmodifiers ctrl+bracketright
wait_for 30 seen /form/shown $((form_shown + 3)) || die "Forward after the end did not come back to the page"
say "after its end the main window kept Back and Forward as they were"

fake_do "stall /focus" || die "the fake service took no stall"
focus_before=$(fake_ask "seen /focus")
link /focus || die "the link did not hand over"
wait_for 30 seen /focus $((focus_before + 1)) || die "the main window did not ask for the page it navigates to"
end_service_windows
wait_for 20 ended main "; loading it again" $((main_ends + 2)) || die "the main window's end did not say that it loads again"
wait_for 30 seen /form/shown $((form_shown + 4)) ||
  die "the main window whose process ended during a navigation did not show the page it showed"
[ "$(fake_ask "seen /focus")" -eq $((focus_before + 1)) ] || die "the main window went on to the page it was navigating to"
say "the main window whose process ended during a navigation came back on the page it showed"

kill -TERM "$app"
ends_well "$app"
say "passed"
