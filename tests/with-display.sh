#!/bin/sh
# Runs a command on a virtual X server of its own. Xvfb picks a free display
# number itself (-displayfd), so runs side by side never take the same one;
# it never resets when its last client leaves, so tests may come and go.
# MORVA_SCREEN sets the screen's size and depth (default 640x480x24).
# The Composite extension is on, so that a compositor can run there.
set -eu
dir=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }; rm -rf "$dir"' EXIT
mkfifo "$dir/display"
Xvfb -displayfd 3 +extension COMPOSITE -screen 0 "${MORVA_SCREEN:-640x480x24}" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
read -r number < "$dir/display" || { cat "$dir/log" >&2; exit 1; }
status=0
DISPLAY=":$number" "$@" || status=$?
exit $status
