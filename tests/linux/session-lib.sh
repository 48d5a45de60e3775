# Shared by the end-to-end test and the demo (sourced by bash): a headless
# status-bar watcher, the fake service with a stored session, the program
# against it, and the item it registers. Expects a session bus with a
# keyring (tests/with-keyring.sh) and an X display.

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
# output, kept there), and say and die that name the test. die shows the log
# and leaves a picture of the screen as failed.png; the session is stopped
# on exit.
e2e_begin() {
  e2e_name=$1 e2e_artifacts=$2
  mkdir -p "$e2e_artifacts"
  log=$e2e_artifacts/program.log
  : >"$log"
  trap stop_session EXIT
}
say() { echo "$e2e_name: $*"; }
die() {
  echo "$e2e_name: FAILED: $*" >&2
  import -window root "$e2e_artifacts/failed.png" 2>/dev/null || true
  sed 's/^/  program: /' "$log" >&2
  exit 1
}

session_pids=()
stop_session() { for p in "${session_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }

start_watcher() {
  status-notifier-watcher >/dev/null 2>&1 &
  session_pids+=($!)
}

# start_fake FAKE_PROGRAM [ARGS...]: sets fake_url; fake_do "COMMAND" sends
# it a line.
start_fake() {
  local program=$1
  shift
  coproc FAKE { exec "$program" --store-session "$@"; }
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

# start_program PROGRAM LOG: sets app_pid.
start_program() {
  MORVA_URL=$fake_url "$1" >>"$2" 2>&1 &
  app_pid=$!
  session_pids+=($app_pid)
}

watcher_get() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"
}
item_registered() { watcher_get RegisteredStatusNotifierItems | grep -q "'"; }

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
# wait_for_item: waits for the program (app_pid) to register its item and
# finds it, or dies.
wait_for_item() {
  up_or_gone() { item_registered || ! kill -0 "$app_pid" 2>/dev/null; }
  wait_for 30 up_or_gone || true
  item_registered || die "no status-bar item registered with the watcher"
  find_item
}
tooltip_has() { item_get ToolTip | grep -q "$1"; }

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
popover_shown() { xdotool search --onlyvisible --name '^Morva Timer$'; }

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
