#!/bin/sh
# The program without a session bus: one line that says what it needs, and
# status 1.
set -u
out=$(DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/morva-bus DISPLAY= "$1" 2>&1)
status=$?
want="Morva Timer needs a desktop session: it couldn't reach the session bus (D-Bus)."
[ "$status" -eq 1 ] || { echo "exit status $status, not 1; output:"; echo "$out"; exit 1; }
[ "$out" = "$want" ] || { echo "said:"; echo "$out"; exit 1; }
