#!/usr/bin/env bash
# Signing in with the real program, end to end: it starts signed out with an
# empty keychain, the popover page's sign-in button opens the fake service's
# authorization page in the main window, which sends it on to the program's
# loopback listener; the program exchanges the code, keeps the session in
# the keychain and shows the timer. A link of the program's scheme given to
# a second launch then reaches the first, and no secret of the sign-in is
# left in the program's output or files. Run like e2e.sh:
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
    --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '[]' | grep "'label': <'Sign out'>, 'enabled': <$1>" >/dev/null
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

# 5. No secret of the sign-in is left anywhere the program writes: neither
# the tokens, the code nor the verifier appears in its output, its settings
# or any other file under its home (its web data included), once it has
# ended and written everything. The keyring daemon's own files are not the
# program's. Only the names of offending files are shown, never a secret.
token_request=$(fake_ask "requests POST /api/oauth/token")
session_json=$(secret-tool lookup service app.morva.timer account sign-in)
kill "$app" 2>/dev/null || true
gone() { ! kill -0 "$app" 2>/dev/null; }
wait_for 20 gone || die "the program did not end"
stop_session
[ -n "$(find "$XDG_CONFIG_HOME" -type f -name '*.json' 2>/dev/null)" ] || die "the program wrote no settings file"
leaks=$(TOKEN_REQUEST=$token_request SESSION_JSON=$session_json python3 - "$log" "$HOME" "$XDG_DATA_HOME/keyrings" <<'PY'
import json, os, sys, urllib.parse
log, home, keyrings = sys.argv[1:4]
form = urllib.parse.parse_qs(json.loads(os.environ["TOKEN_REQUEST"])[-1]["body"])
session = json.loads(os.environ["SESSION_JSON"])
secrets = {"the code": form["code"][0], "the verifier": form["code_verifier"][0],
           "the access token": session["accessToken"], "the refresh token": session["refreshToken"]}
for name, value in secrets.items():
    if len(value) < 8:
        sys.exit("%s is too short to look for" % name)
forms = {name: {value.encode(), urllib.parse.quote(value, safe="").encode()} for name, value in secrets.items()}
files = [log]
for root, dirs, names in os.walk(home):
    if os.path.abspath(root).startswith(os.path.abspath(keyrings)):
        continue
    files += [os.path.join(root, n) for n in names]
for path in files:
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        continue
    for name, spellings in forms.items():
        if any(s in data for s in spellings):
            print("%s in %s" % (name, os.path.relpath(path, home) if path != log else "the program's output"))
PY
) || die "the secrets could not be looked for: $leaks"
[ -z "$leaks" ] || die "a secret of the sign-in was written down: $leaks"
say "no secret of the sign-in in the output or any file the program wrote"
say "passed"
