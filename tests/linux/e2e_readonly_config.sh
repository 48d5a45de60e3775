#!/usr/bin/env bash
# A sign-out note that can no longer be removed never undoes a later
# sign-in. An earlier run left its "signed-out" note in the settings folder,
# which has since turned read-only (here: mounted so in a private mount
# namespace, as after a remount for disk errors). The program starts signed
# out, as the note asks; the user signs in, and the program says that it
# could not remove the note; the next start, on the same read-only folder,
# is signed in with that session, and so is a start whose keyring is locked
# since it was loaded, once the user unlocks it at the prompt of the old
# sign-out's deletion. Where no mount namespace can be made (a container),
# the note is one that stays for another reason: a folder of that name with
# a file in it.
#   e2e_readonly_config.sh PROGRAM FAKE_SERVICE ARTIFACT_DIR
set -euo pipefail
program=$1 fake=$2 artifacts=$3
. "$(dirname "$0")/session-lib.sh"
e2e_begin e2e_readonly_config "$artifacts"

config=${XDG_CONFIG_HOME:-$HOME/.config}/morva-timer
mark=$config/signed-out
mkdir -p "$config"
# The program, with its settings folder read-only; exec keeps its process id.
readonly_program=$artifacts/readonly-program
cat >"$readonly_program" <<SH
#!/bin/sh
exec unshare --mount sh -c 'mount --bind "\$1" "\$1" && mount -o remount,bind,ro "\$1" "\$1" && shift && exec "\$@"' \
  sh "$config" "$program" "\$@"
SH
chmod +x "$readonly_program"
if unshare --mount sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && ! touch "$1/x" 2>/dev/null' \
  sh "$config" 2>/dev/null; then
  echo "Morva Timer was signed out; the keychain's sign-in is to be deleted." >"$mark"
  why="Read-only file system"
else
  say "no private read-only mount here: the note is a folder with a file in it"
  mkdir -p "$mark"
  : >"$mark/x"
  readonly_program=$program
  why="Directory not empty"
fi
touch -d '-1 hour' "$mark"

kept_session() { secret-tool lookup service app.morva.timer account sign-in 2>/dev/null | grep -q accessToken; }
start_panel "$(dirname "$fake")/morva-standin-host" "$artifacts/host" || die "no status-bar host"
start_fake "$fake" signed-out || die "the fake service did not start"

start_program "$readonly_program" "$log"
await_item
wait_for 20 tooltip_has "sign in" || die "the start did not heed the sign-out note: $(item_get ToolTip)"
press_sign_in
wait_for 20 kept_session || die "the keychain holds no session after the sign-in"
wait_for 20 tooltip_has Website || die "the tooltip never named the running timer: $(item_get ToolTip)"
wait_for 10 grep -q "^Morva Timer couldn't remove its note of an earlier sign-out: $why" "$log" ||
  die "the note that stayed was not reported"
[ -e "$mark" ] || die "the note went although it cannot be removed"
say "signed in; the note that cannot be removed is said"
kill -TERM "$app_pid"
ends_well "$app_pid"

start_program "$readonly_program" "$log"
await_item
wait_for 20 tooltip_has Website || die "the next start undid the sign-in: $(item_get ToolTip)"
kept_session || die "the next start deleted the new session"
say "the next start is signed in with the later session"
kill -TERM "$app_pid"
ends_well "$app_pid"

# A start with the keyring locked since it was loaded (an automatic login):
# it hides the session's age, so the start is signed out, and the deletion
# that finishes the old sign-out asks the user to unlock it. Unlocked, the
# session shows to be the later one: it stays and becomes the sign-in, and
# nobody is asked again.
restart_keyring locked || die "the keyring could not be started locked"
start_program "$readonly_program" "$log"
await_item
wait_for 30 prompt_window || die "no unlock prompt came for the old sign-out's deletion"
tooltip_has "sign in" || die "the start with a locked keyring did not heed the note: $(item_get ToolTip)"
import -window root "$artifacts/locked-prompt.png" 2>/dev/null || true
unlock_prompt || die "the unlock prompt could not be answered"
wait_for 20 tooltip_has Website || die "the later session was not taken up once unlocked: $(item_get ToolTip)"
kept_session || die "the unlock deleted the later session"
sleep 1
prompt_gone || die "the user was asked to unlock the keyring a second time"
say "unlocked at the deletion's prompt, the later session is the sign-in and stays"
kill -TERM "$app_pid"
ends_well "$app_pid"
say "passed"
