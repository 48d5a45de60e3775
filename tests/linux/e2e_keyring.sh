#!/usr/bin/env bash
# A locked keyring, as after an automatic login, end to end: the stored
# session waits behind gnome-keyring's unlock prompt (gcr-prompter, on the
# virtual display). The status-bar item appears while the prompt is open; a
# session the user unlocks is taken up as the sign-in; a dismissed prompt
# leaves the program signed out and the stored session in place; a stop
# signal while the prompt is open still ends the program with status 0, and
# so does one while a sign-in's save waits behind a second prompt.
#   e2e_keyring.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_keyring "$artifacts"

start_watcher
# The fake keeps a signed-in session in the keyring.
start_fake "$fake" || die "the fake service did not start"

lock_keyring() {
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null
}
# start_locked: locks the keyring and starts the program; the item must come
# while the unlock prompt is still open.
start_locked() {
  lock_keyring || die "the keyring could not be locked"
  local started
  started=$(date +%s%N)
  start_program "$program" "$log"
  wait_for 15 item_registered || die "no status-bar item while the keyring is locked"
  find_item
  say "item registered after $((($(date +%s%N) - started) / 1000000)) ms with the keyring locked"
  wait_for 20 prompt_window || die "no unlock prompt came"
  wait_for 10 tooltip_has "sign in" || die "the program is not signed out while it waits: $(item_get ToolTip)"
}

# Unlocked by the user: the stored session becomes the sign-in.
start_locked
import -window root "$artifacts/prompt.png" 2>/dev/null || true
unlock_prompt || die "the prompt could not be answered"
wait_for 20 tooltip_has Website || die "the unlocked session was not taken up: $(item_get ToolTip)"
say "the session read once the keyring was unlocked is the sign-in"
kill -TERM "$app_pid"
ends_well "$app_pid"
wait_for 20 no_item || die "the item outlived its program"

# Dismissed: signed out, and the stored session stays.
start_locked
dismiss_prompt || die "the prompt stayed after Escape"
sleep 2
tooltip_has "sign in" || die "a dismissed prompt did not leave the program signed out: $(item_get ToolTip)"
kill -0 "$app_pid" 2>/dev/null || die "the program is gone after the prompt was dismissed"
kill -TERM "$app_pid"
ends_well "$app_pid"
wait_for 20 no_item || die "the item outlived its program"
say "a dismissed prompt leaves the program signed out"

# A stop signal while the prompt waits ends the program at once. The prompt
# is gnome-keyring's and stays until answered.
start_locked
kill -TERM "$app_pid"
ends_well "$app_pid"
say "SIGTERM while the prompt is open ends the program with status 0"
dismiss_prompt || die "the prompt stayed after Escape"

# Signing in while the keyring stays locked: the new session is in use at
# once while its save waits behind a second unlock prompt, and a stop signal
# still ends the program within 2 s, saying that the sign-in was not kept.
start_locked
dismiss_prompt || die "the prompt stayed after Escape"
press_sign_in
wait_for 20 prompt_window || die "no unlock prompt came for the new session"
wait_for 20 tooltip_has Website || die "the sign-in waited for the keychain: $(item_get ToolTip)"
say "signed in while the new session's save waits for the unlock prompt"
import -window root "$artifacts/second-prompt.png" 2>/dev/null || true
kill -TERM "$app_pid"
gone() { ! kill -0 "$app_pid" 2>/dev/null || [[ $(ps -o stat= -p "$app_pid" 2>/dev/null) == Z* ]]; }
wait_for 2 gone || die "the program still ran 2 s after SIGTERM while the keychain waited"
ends_well "$app_pid"
grep -q "^Morva Timer couldn't keep the sign-in: " "$log" || die "the unkept sign-in was not reported"
say "SIGTERM while the save waits ends the program with status 0 within 2 s"
dismiss_prompt || die "the prompt stayed after Escape"

# The stored session is still there (the lookup asks to unlock once more).
lock_keyring
secret-tool lookup service app.morva.timer account sign-in >"$artifacts/stored.txt" 2>/dev/null &
lookup=$!
session_pids+=($lookup)
wait_for 20 prompt_window || die "no unlock prompt for the lookup"
unlock_prompt || die "the lookup's prompt could not be answered"
wait "$lookup" || die "the stored session is gone"
grep -q accessToken "$artifacts/stored.txt" || die "the stored session is gone"
rm -f "$artifacts/stored.txt"
say "the stored session is kept"
say "passed"
