# Shared by the end-to-end tests and the demo (sourced by bash): a headless
# status-bar watcher, the fake service (signed in or out), the program
# against it, the item it registers and the popover page read off the
# screen. Expects a session bus with a keyring (tests/with-keyring.sh) and an
# X display.
# The tests run under pipefail: a check reads all the output it judges
# (grep ... >/dev/null), since a grep -q that leaves at the first match can
# end a producer still writing with SIGPIPE, which reads as no match.

# wait_for SECONDS COMMAND...: polls every 50 ms until the command succeeds,
# for at most that long however slow the command is.
wait_for() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt $deadline ] || return 1
    sleep 0.05
  done
}

# e2e_begin NAME ARTIFACT_DIR: a test's start; sets log (the program's
# output, kept there), and say and die that name the test. die shows the
# state (e2e_state, kept as state.txt) and the log and leaves a picture of
# the screen as failed.png, so those left by an earlier run go first; the
# session is stopped on exit.
e2e_begin() {
  e2e_name=$1 e2e_artifacts=$2
  mkdir -p "$e2e_artifacts"
  rm -f "$e2e_artifacts/failed.png" "$e2e_artifacts/state.txt"
  log=$e2e_artifacts/program.log
  : >"$log"
  trap stop_session EXIT
}
say() { echo "$e2e_name: $*"; }
die() {
  echo "$e2e_name: FAILED: $*" >&2
  import -window root "$e2e_artifacts/failed.png" 2>/dev/null || true
  # Into a file first: a pipeline's subshell has no coprocess descriptors.
  e2e_state >"$e2e_artifacts/state.txt" 2>&1
  sed 's/^/  state: /' "$e2e_artifacts/state.txt" >&2
  sed 's/^/  program: /' "$log" >&2
  exit 1
}
# e2e_state: what tells a slow machine from a lost request or a dead program
# when a check fails: the load, whether the program (app_pid) still runs and
# its processes, the windows shown and the requests the fake service has had
# (asked with a time limit: a service stuck in a request must not hold up
# the report).
e2e_state() {
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ -n "${app_pid:-}" ]; then
    if kill -0 "$app_pid" 2>/dev/null; then
      echo "the program ($app_pid) runs:"
      ps -o pid=,stat=,etimes=,comm= -p "$(echo "$app_pid" $(descendants "$app_pid") | tr ' ' ,)" | sed 's/^/  /' || true
    else
      echo "the program ($app_pid) has ended"
    fi
  fi
  # A second launch hands its link, over the test's own bus, to the copy
  # that holds the program's name there: any other one never sees it.
  local holder
  holder=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID app.morva.timer 2>/dev/null |
    sed -n "s/.*uint32 \([0-9]*\).*/\1/p") || true
  if [ -z "$holder" ]; then
    echo "no copy of the program holds its name on the test's bus: a launch would start one of its own"
  elif [ "$holder" != "${app_pid:-}" ]; then
    echo "links go to process $holder ($(ps -o args= -p "$holder" 2>/dev/null || echo gone)), not the program under test"
  fi
  local ids w
  ids=$(shown_windows .) || true
  echo "windows shown:"
  for w in $ids; do echo "  $w $(xdotool getwindowname "$w" 2>/dev/null || echo '(gone)')"; done
  if [ -n "${FAKE_PID:-}" ] && kill -0 "$FAKE_PID" 2>/dev/null; then
    local counts=
    { echo tally >&"${FAKE[1]}" && read -r -t 5 counts <&"${FAKE[0]}"; } 2>/dev/null || true
    echo "the fake service's requests: ${counts:-(no answer)}"
  fi
  return 0
}

session_pids=()
# descendants PID: the process's children, theirs, and so on, a line each.
descendants() {
  local c
  for c in $(pgrep -P "$1" 2>/dev/null); do
    echo "$c"
    descendants "$c"
  done
}
# Ends what the session started and their children (the program's web
# processes), and waits for them, so that nothing still writes into the
# private home while it is removed.
stop_session() {
  local all=() p
  # A zombie child of this shell counts as ended.
  alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
  }
  for p in "${session_pids[@]}"; do all+=("$p" $(descendants "$p")); done
  [ ${#all[@]} -gt 0 ] || return 0
  kill "${all[@]}" 2>/dev/null || true
  local tries=100
  while [ $tries -gt 0 ]; do
    local still=()
    for p in "${all[@]}"; do alive "$p" && still+=("$p"); done
    all=("${still[@]}")
    [ ${#all[@]} -gt 0 ] || break
    sleep 0.05
    tries=$((tries - 1))
  done
  [ ${#all[@]} -eq 0 ] || kill -KILL "${all[@]}" 2>/dev/null || true
  for p in "${session_pids[@]}"; do wait "$p" 2>/dev/null || true; done
}

# A watcher alone: a desktop that shows no status-bar items; sets
# watcher_pid.
start_watcher() {
  status-notifier-watcher >/dev/null 2>&1 &
  watcher_pid=$!
  session_pids+=($watcher_pid)
}

# start_panel HOST_PROGRAM DIR: a watcher and a host that shows items (the
# stand-in host, tests/linux/standin_host.cpp, keeping its log and strips in
# DIR); sets host_pid.
start_panel() {
  start_watcher
  mkdir -p "$2"
  rm -f "$2/host.log"
  "$1" "$2" &
  host_pid=$!
  session_pids+=($host_pid)
  wait_for 20 grep -q "host registered" "$2/host.log" || {
    echo "the stand-in status-bar host did not register" >&2
    return 1
  }
}

# start_fake FAKE_PROGRAM [signed-out] [ARGS...]: sets fake_url; fake_do
# "COMMAND" sends it a line. The fake keeps a session in the keychain unless
# signed-out.
start_fake() {
  local program=$1 keep=--store-session
  shift
  if [ "${1:-}" = signed-out ]; then
    keep=
    shift
  fi
  coproc FAKE { exec "$program" $keep "$@"; }
  session_pids+=($FAKE_PID)
  local line
  read -r line <&"${FAKE[0]}"
  fake_url=$(sed -E 's/.*"url":"([^"]+)".*/\1/' <<<"$line")
  [[ $fake_url == http://127.0.0.1:* ]] || { echo "the fake service gave no address: $line" >&2; return 1; }
}
fake_ask() {
  local answer
  echo "$1" >&"${FAKE[1]}"
  read -r answer <&"${FAKE[0]}"
  echo "$answer"
}
fake_do() { [ "$(fake_ask "$1")" = ok ]; }
# seen PATH [COUNT]: the fake service has had at least COUNT requests there.
seen() { [ "$(fake_ask "seen $1")" -ge "${2:-1}" ]; }
# tally: the fake service's requests so far, "COUNT PATH" a line.
tally() {
  # A pipeline's subshell has no coprocess descriptors.
  local counts
  counts=$(fake_ask tally)
  awk '{
    gsub(/^\{|\}$/, "")
    n = split($0, entries, ",")
    for (i = 1; i <= n; i++) {
      path = count = entries[i]
      sub(/:[0-9]+$/, "", path)
      gsub(/"/, "", path)
      sub(/.*:/, "", count)
      print count, path
    }
  }' <<<"$counts"
}
# tally_since BEFORE: the requests since tally answered BEFORE, "COUNT PATH"
# a line, for each path that had any.
tally_since() {
  local now
  now=$(tally)
  awk -v before="$1" '
    BEGIN { n = split(before, lines, "\n"); for (i = 1; i <= n; i++) { split(lines[i], f, " "); had[f[2]] = f[1] } }
    $1 > had[$2] + 0 { print $1 - had[$2], $2 }' <<<"$now"
}
# page_requests TALLY: the lines of TALLY (as tally or tally_since write
# them) of the service's pages, without the program's own requests to /api/.
page_requests() { awk 'NF == 2 && $2 !~ /^\/api\// { print }' <<<"$1"; }

# start_program PROGRAM LOG [ARGS...]: sets app_pid.
start_program() {
  local program=$1 out=$2
  shift 2
  MORVA_URL=$fake_url "$program" "$@" >>"$out" 2>&1 &
  app_pid=$!
  session_pids+=($app_pid)
}

# start_to_main PROGRAM: starts the program and waits for its item and its
# main window, with ceilings that a loaded machine meets (the sanitizers
# make its start slow); sets app and main.
start_to_main() {
  start_program "$1" "$log"
  app=$app_pid
  wait_for 90 item_registered || true
  await_item
  wait_for 30 main_shown || die "the main window did not open at start"
  main=$(main_shown | head -n1)
}

# ends_well PID: waits for the program (a child of this shell) to end and
# dies unless its status is 0.
ends_well() {
  local status=0
  timeout 30 tail --pid="$1" -f /dev/null || die "program $1 did not end"
  wait "$1" || status=$?
  [ "$status" -eq 0 ] || die "program $1 ended with status $status"
}

watcher_get() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"
}
item_registered() { watcher_get RegisteredStatusNotifierItems | grep -q "'"; }
no_item() { ! item_registered; }

# await_item: waits for the program (app_pid) to register its item and finds
# it; dies when it does not.
await_item() {
  up_or_gone() { item_registered || ! kill -0 "$app_pid" 2>/dev/null; }
  wait_for 30 up_or_gone || true
  item_registered || die "no status-bar item registered with the watcher"
  find_item
}

# find_item: sets item_bus and item_path from the watcher's first entry.
find_item() {
  local entry
  entry=$(watcher_get RegisteredStatusNotifierItems | grep -o "'[^']*'" | head -n1 | tr -d "'")
  if [[ $entry == */* ]]; then
    item_bus=${entry%%/*} item_path=/${entry#*/}
  else
    item_bus=$entry item_path=/StatusNotifierItem
  fi
}

# The unique bus name of the connection that serves the item.
item_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetNameOwner "$item_bus"
}
item_get() {
  gdbus call --session --dest "$item_bus" --object-path "$item_path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
# The item's left click at a point of the panel.
activate_item() {
  gdbus call --session --dest "$item_bus" --object-path "$item_path" \
    --method org.kde.StatusNotifierItem.Activate "${1:-600}" "${2:-0}" >/dev/null
}
tooltip_has() { item_get ToolTip | grep -q "$1"; }
# shown_windows NAME_REGEX: the visible windows so named, one id a line; fails
# when there is none. xdotool's search walks the window tree and dies on an X
# error when a window vanishes under it (a program just ended, a tooltip
# closing); such a search is tried again rather than taken as "none".
shown_windows() {
  local out try
  for try in 1 2 3 4 5; do
    out=$(xdotool search --onlyvisible --name "$1" 2>&1) || true
    [[ $out == *"X Error"* ]] || break
    sleep 0.1
  done
  out=$(grep -E '^[0-9]+$' <<<"$out") || return 1
  printf '%s\n' "$out"
}
popover_shown() { shown_windows '^Morva Timer$'; }

# menu_layout: sets menu_path and layout, the item's whole menu.
menu_layout() {
  menu_path=$(item_get Menu | grep -o "'/[^']*'" | tr -d "'") || return 1
  layout=$(gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '[]')
}
# menu_id LABEL: the id of the layout's first entry whose label starts so.
menu_id() {
  grep -oE "\(([0-9]+), \{[^}]*'label': <'$1[^']*'>" <<<"$layout" | grep -oE '^\([0-9]+' | tr -d '(' | head -n1
}
menu_click() {
  gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.Event "$1" clicked '<0>' 'uint32 0' >/dev/null
}
main_shown() { shown_windows '^Morva$'; }

# The quick bar, toggled by the shortcut the tests set (Ctrl+Alt+K).
quick_shown() { shown_windows '^Morva quick bar$'; }
quick_hidden() { ! quick_shown; }
press() { xdotool key --clearmodifiers ctrl+alt+k; }
card=E8D8B0 # the quick page's card (tests/linux/fake_service_main.cpp)
# quick_failed: the program said that a load of the quick page failed.
quick_failed() { grep -q "couldn't load the quick bar's page; its next reveal loads it again" "$log"; }
# quick_painted: the shown quick bar shows the quick page's card (its
# picture kept as quick-bar.png).
quick_painted() {
  timeout 20 import -window "$(quick_shown | head -n1)" "$e2e_artifacts/quick-bar.png" 2>/dev/null || return 1
  convert "$e2e_artifacts/quick-bar.png" -format "%c" histogram:info:- | grep -i "#$card" >/dev/null
}

# What the popover page ($win) shows is read off the screen: a picture of it,
# enlarged for the text recogniser. Each call keeps the picture as NAME.png,
# the text as NAME.txt and the words with their places as NAME.tsv among the
# artifacts. With page_crop set (GEOMETRY, as ImageMagick reads it), only
# that part of the window is read: a large window takes the recogniser long.
page_text() {
  local pic=$e2e_artifacts/$1
  # import waits for ever on a window that went away (a program that ended).
  timeout 20 import -window "$win" ${page_crop:+-crop "$page_crop" +repage} "$pic.png" 2>/dev/null || return 1
  # The corners hold no text; without a compositor they show the window's
  # own colour, which throws the recogniser off the line beside them.
  local w h
  read -r w h <<<"$(identify -format "%w %h" "$pic.png")" || return 1
  convert "$pic.png" -fill black -draw "rectangle 0,0 15,15" -draw "rectangle $((w - 16)),0 $w,15" \
    -draw "rectangle 0,$((h - 16)) 15,$h" -draw "rectangle $((w - 16)),$((h - 16)) $w,$h" \
    -resize 300% -colorspace Gray -negate -level 20%,80% "$pic.big.png" || return 1
  # Its worker threads spin for minutes on a busy machine; one reads a small
  # picture in time.
  OMP_THREAD_LIMIT=1 tesseract "$pic.big.png" "$pic" txt tsv >/dev/null 2>&1
  rm -f "$pic.big.png"
}
page_shows() {
  local name=$1
  shift
  page_text "$name" || return 1
  local word
  for word in "$@"; do grep -qi -- "$word" "$e2e_artifacts/$name.txt" || return 1; done
}
# page_click NAME WORD...: clicks the middle of the first line on the page
# that holds each of the words (a button's label), as page_text NAME reads it.
page_click() {
  local name=$1 at
  shift
  page_text "$name" || return 1
  at=$(awk -F'\t' -v want="$*" '
    $1 == 5 && $12 != "" {
      k = $3 " " $4 " " $5
      if (!(k in text)) { order[++n] = k; l[k] = $7; t[k] = $8; r[k] = $7 + $9; b[k] = $8 + $10 }
      text[k] = text[k] " " tolower($12)
      if ($7 < l[k]) l[k] = $7
      if ($8 < t[k]) t[k] = $8
      if ($7 + $9 > r[k]) r[k] = $7 + $9
      if ($8 + $10 > b[k]) b[k] = $8 + $10
    }
    END {
      m = split(tolower(want), words, " ")
      for (i = 1; i <= n; i++) {
        k = order[i]; all = 1
        for (j = 1; j <= m; j++) if (index(text[k] " ", " " words[j] " ") == 0) all = 0
        # The picture was enlarged three times for the recogniser.
        if (all) { printf "%d %d\n", (l[k] + r[k]) / 6, (t[k] + b[k]) / 6; exit }
      }
    }' "$e2e_artifacts/$name.tsv")
  [ -n "$at" ] || return 1
  # Another window may lie over it.
  xdotool windowraise "$win"
  xdotool mousemove --window "$win" ${at% *} ${at#* } click 1
}

# press_sign_in: shows the popover and presses the page's sign-in button;
# sets win.
press_sign_in() {
  popover_shown >/dev/null || activate_item || die "Activate failed"
  wait_for 20 popover_shown || die "the popover did not show"
  win=$(popover_shown | head -n1)
  wait_for 30 page_click button Sign in with Morva || die "no sign-in button on the page (see $e2e_artifacts/button.png)"
}

# The keyring's unlock prompt (gcr-prompter, on the virtual display).
prompt_window() { shown_windows '^Unlock Login Keyring$' | head -n1; }
prompt_gone() { [ -z "$(prompt_window)" ]; }
# answer_prompt KEYS...: types into the open prompt.
answer_prompt() {
  local w
  w=$(prompt_window)
  [ -n "$w" ] || return 1
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  "$@" 2>/dev/null
}
# unlock_prompt: types the keyring's password into the open prompt.
unlock_prompt() {
  answer_prompt xdotool type testpass && xdotool key Return 2>/dev/null
}
# dismiss_prompt: Escape on the prompt until it is gone; a key sent while the
# prompt was still taking the focus is lost, so it is sent again.
dismiss_prompt() {
  local try
  for try in 1 2 3; do
    answer_prompt xdotool key Escape || true
    wait_for 4 prompt_gone && return 0
  done
  return 1
}

# keyring_daemon: the process id of the Secret Service of this private
# session (gnome-keyring, see tests/with-keyring.sh).
keyring_daemon() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets 2>/dev/null |
    grep -oE '[0-9]+' | tail -n1
}
# restart_keyring [locked]: ends the keyring daemon and starts another on the
# same keyrings, as at a new login: unlocked with the test password, or, with
# "locked", as after an automatic login, its login keyring locked since it
# was loaded (its items' times hidden until the user unlocks it).
restart_keyring() {
  local old unlock=--unlock
  old=$(keyring_daemon)
  [ -n "$old" ] || { echo "no keyring daemon runs" >&2; return 1; }
  kill "$old"
  keyring_gone() { [ -z "$(keyring_daemon)" ]; }
  wait_for 20 keyring_gone || { echo "the keyring daemon did not end" >&2; return 1; }
  [ "${1:-}" != locked ] || unlock=
  printf %s testpass | gnome-keyring-daemon --foreground $unlock --components=secrets >/dev/null 2>&1 &
  session_pids+=($!)
  keyring_up() { [ -n "$(keyring_daemon)" ]; }
  wait_for 20 keyring_up || { echo "the keyring daemon did not start again" >&2; return 1; }
}

# start_window_manager DIR: openbox, the window manager a desktop would
# have, with a configuration of its own in DIR that binds no keys (the
# program's shortcut stays free) and focuses and raises a window on a click,
# as desktops do, handing the click on to the window (a binding in the Frame
# context would keep it from the window); waits until it manages the screen.
# Sets wm_pid.
start_window_manager() {
  local dir=$1
  mkdir -p "$dir"
  cat >"$dir/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <mouse>
    <context name="Client Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
XML
  openbox --config-file "$dir/rc.xml" >"$dir/openbox.log" 2>&1 &
  wm_pid=$!
  session_pids+=($wm_pid)
  wait_for 20 wm_running || {
    echo "openbox did not take the screen: $(cat "$dir/openbox.log")" >&2
    return 1
  }
}
# Whether a window manager has announced itself on the screen.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
