# Shared by the end-to-end test and the demo (sourced by bash): a headless
# status-bar watcher, the fake service with a stored session, the program
# against it, and the item it registers. Expects a session bus with a
# keyring (tests/with-keyring.sh) and an X display.

# wait_for SECONDS COMMAND...: polls every 50 ms until the command succeeds.
wait_for() {
  local tries=$(($1 * 20)) i=0
  shift
  until "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    [ $i -lt $tries ] || return 1
    sleep 0.05
  done
}

# e2e_open NAME ARTIFACT_DIR: the program's log in the directory, and say and
# die, which name the test; die shows the program's output.
e2e_open() {
  e2e_name=$1
  mkdir -p "$2"
  log=$2/program.log
  : >"$log"
}
say() { echo "$e2e_name: $*"; }
die() {
  echo "$e2e_name: FAILED: $*" >&2
  sed 's/^/  program: /' "$log" >&2
  exit 1
}

session_pids=()
stop_session() { for p in "${session_pids[@]}"; do kill "$p" 2>/dev/null || true; done; }

start_watcher() {
  status-notifier-watcher >/dev/null 2>&1 &
  session_pids+=($!)
}

# start_fake FAKE_PROGRAM: sets fake_url; fake_do "COMMAND" sends it a line.
start_fake() {
  coproc FAKE { exec "$1" --store-session; }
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
