#!/usr/bin/env bash
# Signing in with the real program, end to end: it starts signed out with an
# empty keychain, the popover page's sign-in button opens the fake service's
# authorization page in the main window, which sends it on to the program's
# loopback listener; the program exchanges the code, keeps the session in
# the keychain and shows the timer. A link of the program's scheme given to
# a second launch then reaches the first. Run like e2e.sh:
#   e2e_signin.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_signin "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.txt "$artifacts"/*.tsv

# The keychain's entry, judged without ever showing it: "kept" when it holds
# a session for the fake service, else what is wrong with it.
kept_session() {
  secret-tool lookup service app.morva.timer account sign-in 2>/dev/null | python3 -c '
import json, sys
try:
    s = json.load(sys.stdin)
except ValueError:
    sys.exit("nothing readable")
if s.get("server") != sys.argv[1]:
    sys.exit("another server")
if not all(isinstance(s.get(k), str) and s[k] for k in ("clientId", "accessToken", "refreshToken")):
    sys.exit("tokens missing")
print("kept")' "$fake_url"
}

start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" signed-out || die "the fake service did not start"
! kept_session >/dev/null 2>&1 || die "the keychain holds a session before the test"
start_program "$program" "$log"
app=$app_pid
await_item

# Signed out, the menu's "Sign out" is disabled.
menu_path=$(item_get Menu | grep -o "'/[^']*'" | tr -d "'") || die "the item names no menu"
sign_out_enabled() {
  gdbus call --session --dest "$item_bus" --object-path "$menu_path" \
    --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '[]' | grep -q "'label': <'Sign out'>, 'enabled': <$1>"
}
wait_for 20 sign_out_enabled false || die "Sign out is enabled while signed out"

# 1. The popover's sign-in gate; its button calls "sign_in". The main window
# opens at the start as well, maybe over the popover.
wait_for 30 main_shown || die "the main window did not open"
wait_for 20 seen /focus || die "the main window did not load the service"
popover_shown >/dev/null || activate_item || die "Activate failed"
wait_for 20 popover_shown || die "the popover did not show"
win=$(popover_shown | head -n1)
wait_for 20 page_shows gate "Sign in with Morva" || die "the page showed no sign-in button: $(cat "$artifacts/gate.txt")"
page_click button Sign in with Morva || die "the sign-in button was not found on the page (see $artifacts/button.png)"
say "pressed Sign in with Morva"

# 2. The main window asks the fake to authorize; the fake sends it on to the
# loopback listener with the code, which the program exchanges.
wait_for 20 seen /oauth/authorize || die "the main window never asked for authorization"
exchanged() { [[ $(fake_ask "requests POST /api/oauth/token") == *authorization_code* ]]; }
wait_for 20 exchanged || die "the program never exchanged the code"
say "authorized through the main window and the loopback listener"

# 3. Signed in: the session is in the keychain, "Sign out" is enabled and
# the tooltip shows the fake's timer.
wait_for 20 kept_session || die "the keychain holds no session: $(kept_session 2>&1 || true)"
wait_for 20 sign_out_enabled true || die "Sign out is not enabled after signing in"
wait_for 20 tooltip_has Website || die "the tooltip never named the running timer: $(item_get ToolTip)"
say "signed in: session kept, menu and tooltip ready"

# 4. A link given to a second launch opens the first one's main window there;
# the second launch ends with status 0.
focus_via_link() { [[ $(fake_ask "requests GET /focus") == *'"query":"from=link"'* ]]; }
! focus_via_link || die "the main window opened the link's page before the link"
MORVA_URL=$fake_url timeout 20 "$program" 'morva://open?path=%2Ffocus%3Ffrom%3Dlink' >>"$log" 2>&1 ||
  die "the second launch did not end with status 0"
wait_for 20 focus_via_link || die "the link did not open the main window at its path: $(fake_ask "requests GET /focus")"
kill -0 "$app" 2>/dev/null || die "the first instance is gone after the link"
say "the link reached the first instance"

kill "$app" 2>/dev/null || true
say "passed"
