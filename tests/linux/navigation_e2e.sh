#!/usr/bin/env bash
# The service's windows in the real program, on a virtual display with a
# private bus and keyring and the fake service with a stored session:
#   navigation_e2e.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
# A hostile page in the main window embeds, opens and follows target=_blank
# links to pages of every kind;
# only what the navigation rules allow loads, what belongs in the browser
# reaches the desktop's default browser (a recorder here), and a loopback
# listener of another origin is never reached. The quick-bar shortcut, sent
# as a synthetic key press, shows the quick bar.
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin navigation "$artifacts"

scratch=$(mktemp -d /tmp/morva-navigation-XXXXXX)
cleanup() {
  stop_session
  rm -rf "$scratch" 2>/dev/null || true
}
trap cleanup EXIT

# The default browser: a recorder that appends each URL it is given.
opened=$scratch/opened
mkdir -p "$scratch/data/applications" "$scratch/config"
cat >"$scratch/recorder" <<SH
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a" >>"$opened"; done
SH
chmod +x "$scratch/recorder"
printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n' \
  "$scratch/recorder" >"$scratch/data/applications/recorder.desktop"
printf '[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n' \
  >"$scratch/config/mimeapps.list"
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
: >"$opened"

# A listener on the loopback host that no page of another origin may reach.
bait_log=$scratch/bait
python3 -c '
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        open(sys.argv[1], "a").write(self.path + "\n")
        self.send_response(200); self.end_headers(); self.wfile.write(b"bait")
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
' "$bait_log" >"$scratch/bait_port" &
session_pids+=($!)
wait_for 60 test -s "$scratch/bait_port" || die "the loopback listener did not start"
bait="http://127.0.0.1:$(cat "$scratch/bait_port")"
touch "$bait_log"

start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" || die "the fake service did not start"
start_program "$program" "$log"
app=$app_pid

# The main window opens at start and shows the service.
wait_for 60 main_shown || die "the main window did not open"
wait_for 60 seen /focus || die "the main window did not load the service"

enc() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }
query="frame=$(enc "$fake_url/landed")&frame=$(enc "https://evil.example/framed")"
query+="&frame=$(enc "$bait/framed")&frame=$(enc "javascript:void(0)")&frame=$(enc "file:///etc/passwd")"
query+="&open=$(enc "https://evil.example/opened")&open=$(enc "$bait/opened")&open=$(enc "$fake_url/landed")"
query+="&open=$(enc "mailto:team@evil.example")&blank=$(enc "https://evil.example/blanked")"
query+="&sized=$(enc "$fake_url/landed")"
# A link of the program's scheme sends the main window there.
timeout 60 "$program" "morva://open?path=$(enc "/hostile?$query")" >>"$log" 2>&1 || die "the link did not hand over"
wait_for 60 seen /hostile || die "the main window did not load the hostile page"

# The service's own page loads in the frame and in a pop-out of its own.
wait_for 60 seen /landed 2 || die "the service's page did not load in the frame and the pop-out"
popouts() { [ "$(shown_windows '^Morva$' | wc -l)" -ge 3 ]; }
wait_for 60 popouts || die "no pop-out window opened"
# A pop-out takes the place and size that the page asked for; one opened
# without features has a size to work in.
geometries() {
  local w
  for w in $(shown_windows '^Morva$'); do
    (eval "$(xdotool getwindowgeometry --shell "$w")" && echo "$X,$Y ${WIDTH}x$HEIGHT")
  done
}
sized_there() { grep -qx "50,60 400x300" <<<"$(geometries)"; }
wait_for 60 sized_there || die "no pop-out at the asked place and size: $(geometries | tr '\n' ' ')"
grep -q " 960x720$" <<<"$(geometries)" || die "the pop-out without features has no usable size: $(geometries | tr '\n' ' ')"
echo "navigation: windows $(geometries | tr '\n' ' ')" >>"$log"
# Out of the way of the clicks on the main window below.
for w in $(shown_windows '^Morva$'); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  [ "$WIDTH" -ge 1000 ] || xdotool windowmove "$w" 1250 1000
done
# The pop-out's page may not call the service pages' commands, nor may a frame.
wait_for 60 seen /report/top-refused || die "the pop-out's command call was not refused"
frame_stopped() { seen /report/frame-absent || seen /report/frame-refused; }
wait_for 60 frame_stopped || die "the frame's command call was not stopped"
! seen /report/frame-allowed || die "a frame called a command"
! seen /report/top-allowed || die "the pop-out called a command"
# Other sites go to the browser, never into the window.
recorded() { grep -qxF "$1" "$opened"; }
wait_for 60 recorded "https://evil.example/framed" || die "the framed site did not reach the browser: $(cat "$opened")"
wait_for 60 recorded "https://evil.example/opened" || die "the opened site did not reach the browser: $(cat "$opened")"
wait_for 60 recorded "mailto:team@evil.example" || die "the mail link did not reach the browser: $(cat "$opened")"
wait_for 60 recorded "https://evil.example/blanked" || die "the target=_blank link did not reach the browser: $(cat "$opened")"
sleep 1
[ ! -s "$bait_log" ] || die "a page reached the loopback listener: $(cat "$bait_log")"
# A frame on the loopback host is refused outright; a window.open of it goes
# to the browser like any other site of another origin.
! grep -qxF "$bait/framed" "$opened" || die "the browser got the loopback frame: $(cat "$opened")"
! grep -q "^javascript:\|^file:" "$opened" || die "the browser got what nothing may load: $(cat "$opened")"
import -window root "$artifacts/navigation.png" || true
say "hostile page refused where the rules refuse"

# The main window (the pop-outs carry the same title but are far smaller):
# sets win to it, and X, Y, WIDTH and HEIGHT to its place and size.
main_window() {
  local w
  for w in $(shown_windows '^Morva$'); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -ge 1000 ]; then
      win=$w
      return 0
    fi
  done
  return 1
}
# offline_shown NAME: the main window shows the offline page: its amber
# "Try again" button lies just below the middle, where the service's pages
# are white. The picture is kept as NAME.png among the artifacts.
offline_shown() {
  main_window || return 1
  local pic=$artifacts/$1.png rgb r g b
  import -window "$win" "$pic" 2>/dev/null || return 1
  rgb=$(convert "$pic" -format "%[fx:int(255*p{$((WIDTH / 2)),$((HEIGHT / 2 + 100))}.r)] %[fx:int(255*p{$((WIDTH / 2)),$((HEIGHT / 2 + 100))}.g)] %[fx:int(255*p{$((WIDTH / 2)),$((HEIGHT / 2 + 100))}.b)]" info:) || return 1
  read -r r g b <<<"$rgb"
  [ "$r" -ge 180 ] && [ "$g" -ge 100 ] && [ "$g" -le 210 ] && [ "$b" -le 120 ]
}

# A service that does not answer: the main window shows the offline page,
# and its "Try again" loads the page once the service answers again.
landed_before=$(fake_ask "seen /landed")
fake_do away || die "the fake service did not go away"
timeout 60 "$program" "morva://open?path=%2Flanded%3Fagain%3D1" >>"$log" 2>&1 || die "the link did not hand over"
# Once the check has given up.
wait_for 60 offline_shown offline || die "the main window did not show the offline page"
[ "$(fake_ask "seen /landed")" -eq "$landed_before" ] || die "the page loaded although the service did not answer"
# The button sits just below the middle of the main window.
main_window || die "the main window is gone"
echo "navigation: main window at $X,$Y ${WIDTH}x$HEIGHT" >>"$log"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2 + 100)) click 1
wait_for 60 seen /landed $((landed_before + 1)) || die "Try again did not load the service's page"
# In the main window the service's page may call its commands.
wait_for 60 seen /report/top-allowed || die "the main window's page could not call its command"
say "the offline page tries again"

# A service page that fails to load although the service answered the
# check: the offline page for it, whose "Try again" loads it.
landed_before=$(fake_ask "seen /landed")
reports_before=$(fake_ask "seen /report/top-allowed")
fake_do "broken /landed" || die "the fake service did not break the page"
timeout 60 "$program" "morva://open?path=%2Flanded%3Fbroken%3D1" >>"$log" 2>&1 || die "the link did not hand over"
wait_for 60 seen /landed $((landed_before + 1)) || die "the main window did not ask for the page"
wait_for 60 offline_shown failed-load || die "the failed load did not show the offline page"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2 + 100)) click 1
wait_for 60 seen /landed $((landed_before + 2)) || die "no offline page to try again after the failed load"
# The page is there and has run its script.
wait_for 60 seen /report/top-allowed $((reports_before + 1)) || die "the page tried again did not run"
say "a failed load shows the offline page, which tries again"

# The shortcut shows the quick bar.
quick_shown() { shown_windows '^Morva quick bar$'; }
! quick_shown || die "the quick bar showed before the shortcut"
xdotool key --clearmodifiers alt+space
wait_for 60 quick_shown || die "the shortcut did not show the quick bar"
wait_for 60 seen /quick || die "the quick bar did not load the quick page"
say "the shortcut shows the quick bar"

kill "$app" 2>/dev/null || true
say "passed"
