#!/bin/sh
# Runs a command on a private D-Bus session bus with a gnome-keyring whose
# login collection is unlocked with a test password: a real Secret Service
# that needs no desktop, no X and no prompt, and leaves nothing behind.
set -eu
home=$(mktemp -d)
# A process that outlives the command may still write into the home for a
# moment; the clean-up tries again, and never fails the command it wrapped.
trap 'rm -rf "$home" 2>/dev/null || { sleep 1; rm -rf "$home" 2>/dev/null; } || true' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The end-to-end test keeps its virtual display.
[ -n "${MORVA_KEEP_DISPLAY:-}" ] || unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c '
  printf %s testpass | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null" EXIT
  i=0
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
    i=$((i + 1)); [ $i -lt 500 ] || { echo "gnome-keyring did not start" >&2; exit 1; }
    sleep 0.01
  done
  "$@"' sh "$@"
