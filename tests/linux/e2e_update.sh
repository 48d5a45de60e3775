#!/usr/bin/env bash
# Self-update of the real program end to end: a release of this version,
# signed in through the keychain and started by a link, finds the next
# release at the fake service and offers it on the popover page. First the
# release is a signed package that cannot start (a library it needs is
# missing; then half of the program): pressing the page's button leaves the
# old program in place, running, with nothing beside it, and it starts again
# afterwards. Then
# the release is the real next version: it is installed when the button is
# pressed and comes back as the new version, one instance, still signed in,
# without routing the first launch's link again. Runs on a virtual display
# with a private session bus and keyring
# (with-display.sh, with-keyring.sh):
#   e2e_update.sh RELEASES_DIR FAKE_SERVICE PORT OLD_VERSION NEW_VERSION ARTIFACT_DIR
# RELEASES_DIR holds key.sec, old/ and new/ and the build tree (build/) of
# tests/linux/update-programs.sh; the releases ask the service at
# http://127.0.0.1:PORT.
set -euo pipefail
releases=$1 fake=$2 port=$3 old_version=$4 new_version=$5 artifacts=$6
here=$(dirname "$0")
. "$here/session-lib.sh"
e2e_begin e2e-update "$artifacts"
work=$(mktemp -d)
trap 'stop_session; rm -rf "$work" 2>/dev/null || true' EXIT

# The update replaces the program where it lies, so the old release runs
# from a copy, beside the build tree's web-process extension.
mkdir "$work/bin"
cp "$releases/old/morva-timer" "$work/bin/morva-timer"
ln -s "$releases/build/web-extensions" "$work/bin/web-extensions"
ln -s "$releases/build/resources" "$work/bin/resources"
program=$work/bin/morva-timer

package_path=/downloads/morva-timer-$new_version
"$here/../../tools/sign-release" -s "$releases/key.sec" -e "$releases/new/morva-timer" -v "$new_version" \
  -u "http://127.0.0.1:$port$package_path" -n "The end-to-end test's release" -o "$work/release" \
  -c "$releases/build/morva-release-check" >/dev/null || die "the new release could not be signed"
# Programs for this machine that pass every check of the package and still
# cannot start: one needs a library no computer has, the other is cut in
# half. The release step refuses them, so they are signed by hand as it
# would have signed them.
broken_packages=(missing-library half)
sed 's/libspng\.so\.0/libspnX.so.0/' "$releases/new/morva-timer" >"$work/missing-library"
cmp -s "$work/missing-library" "$releases/new/morva-timer" && die "the new release needs no libspng.so.0"
head -c $(($(stat -c %s "$releases/new/morva-timer") / 2)) "$releases/new/morva-timer" >"$work/half"
for broken in "${broken_packages[@]}"; do
  ! "$here/../../tools/sign-release" -s "$releases/key.sec" -e "$work/$broken" -v "$new_version" \
    -u "http://127.0.0.1:$port/downloads/$broken" -o "$work/$broken-refused" \
    -c "$releases/build/morva-release-check" >/dev/null 2>&1 || die "the release step signed the package $broken"
  mkdir "$work/$broken-release"
  minisign -S -s "$releases/key.sec" -m "$work/$broken" -x "$work/$broken-release/$broken.minisig" \
    -t "version:$new_version target:linux arch:$(uname -m)" >/dev/null || die "the package $broken could not be signed"
  printf '{"version": "%s", "url": "%s", "signature": "%s"}\n' "$new_version" \
    "http://127.0.0.1:$port/downloads/$broken" "$(base64 -w0 "$work/$broken-release/$broken.minisig")" \
    >"$work/$broken-release/release.json"
done
link='morva://open?path=%2Flanded%3Ffrom%3Dlink'

start_watcher
watcher_up() { watcher_get RegisteredStatusNotifierItems; }
wait_for 10 watcher_up || die "the status-bar watcher did not start"
start_fake "$fake" --port "$port" || die "the fake service did not start on port $port"
fake_do "serve $package_path $releases/new/morva-timer" || die "the fake service refused the package"
for broken in "${broken_packages[@]}"; do
  fake_do "serve /downloads/$broken $work/$broken" || die "the fake service refused the package $broken"
done
started=$(date +%s)

# start_old: the old release, started by the link, signed in; sets app.
start_old() {
  MORVA_URL=$fake_url "$program" "$link" >>"$log" 2>&1 &
  app=$! app_pid=$!
  session_pids+=($app)
  await_item
  wait_for 20 tooltip_has Website || die "the old release is not signed in: $(item_get ToolTip)"
  agent=$(fake_ask "agent /api/v1/timer")
  [ "$agent" = "MorvaTimer/$old_version (macos)" ] || die "the old release reads the timer as '$agent'"
}
# press_update NAME: waits for the offer's download, shows the popover and
# presses its update button; the screen is kept as NAME.png.
press_update() {
  wait_for 45 seen "$1" || die "the package $1 was not downloaded"
  say "package $1 downloaded $(($(date +%s) - started)) s after start"
  activate_item || die "Activate failed"
  wait_for 20 popover_shown || die "the popover did not show"
  win=$(shown_windows '^Morva Timer$' | head -n1)
  sleep 1  # let the page paint before the picture is taken
  import -window root "$artifacts/$2.png" || die "no screenshot"
  say "the offer's screenshot in $artifacts/$2.png"
  # The keyboard reaches the button from the search box: past the pin, the
  # mini bar and the menu buttons, the update banner comes first.
  xdotool windowfocus --sync "$win" >/dev/null 2>&1 || true
  xdotool mousemove --window "$win" 120 24 click 1
  xdotool key Tab Tab Tab Tab space
}
quit_program() {
  menu_layout || die "the item has no menu"
  quit_id=$(menu_id Quit)
  [ -n "$quit_id" ] || die "no Quit item in the menu: $layout"
  menu_click "$quit_id" || die "the Quit click failed"
  timeout 20 tail --pid="$app" -f /dev/null || die "the program did not quit"
  status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || die "the program quit with status $status"
}
only_program_beside() { [ "$(ls -A "$work/bin")" = "$(printf 'morva-timer\nresources\nweb-extensions')" ]; }

# Packages that cannot start: the old program stays, in place and running,
# and nothing is left beside it.
landed=0
for broken in "${broken_packages[@]}"; do
  fake_do "release $(tr -d '\n' <"$work/$broken-release/release.json")" || die "the fake service refused the release"
  start_old
  landed=$((landed + 1))
  wait_for 20 seen /landed $landed || die "the start's link did not open its page"
  press_update "/downloads/$broken" "$broken-offer"
  wait_for 20 page_shows "$broken-failed" "couldn't" update computer || die "the page did not say the update $broken failed"
  say "the failed update's screenshot in $artifacts/$broken-failed.png"
  kill -0 "$app" 2>/dev/null || die "the program ended when the package $broken could not start"
  cmp -s "$program" "$releases/old/morva-timer" || die "the old program was replaced by the package $broken"
  cmp -s "/proc/$app/exe" "$releases/old/morva-timer" || die "the running program is not the old one"
  only_program_beside || die "the update left files beside the program: $(ls -A "$work/bin")"
  [ "$(fake_ask "seen /landed")" -eq $landed ] || die "the link's page was opened again"
  quit_program
  say "the old program stayed after the package $broken, which cannot start"
done

# The real next release; the old program starts again, by the same link.
fake_do "release $(tr -d '\n' <"$work/release/release.json")" || die "the fake service refused the release"
start_old
wait_for 20 seen /landed $((landed + 1)) || die "the start's link did not open its page"
owner_before=$(item_owner)
press_update "$package_path" offer

# The same process comes back as the new release: its executable is the
# package, the item is registered again and it reads the timer with the new
# version, signed in as before.
exe_is_new() { cmp -s "/proc/$app/exe" "$releases/new/morva-timer"; }
wait_for 20 exe_is_new || die "the program was not replaced by the new release"
say "installed $(($(date +%s) - started)) s after start"
cmp -s "$program" "$releases/new/morva-timer" || die "the installed file is not the package"
# The item's name comes from the process id, which the restart keeps; the
# connection that owns it is new.
new_item() { item_registered && find_item && [ "$(item_owner)" != "$owner_before" ]; }
wait_for 30 new_item || die "the new release registered no status-bar item"
agent_is_new() { [ "$(fake_ask "agent /api/v1/timer")" = "MorvaTimer/$new_version (macos)" ]; }
wait_for 20 agent_is_new || die "the new release did not read the timer: $(fake_ask "agent /api/v1/timer")"
wait_for 20 tooltip_has Website || die "the new release is not signed in: $(item_get ToolTip)"
# The restart goes on with the session: the link the old release was started
# by is not routed again, and no window opens by itself.
sleep 2
[ "$(fake_ask "seen /landed")" -eq $((landed + 1)) ] || die "the restarted program opened the start's link again"
! main_shown || die "the restarted program opened the main window"
only_program_beside || die "the update left files beside the program: $(ls -A "$work/bin")"
# The old image's web processes end with it, and the new one waits for them.
no_zombies() { ! ps -o stat= --ppid "$app" | grep '^Z' >/dev/null; }
wait_for 20 no_zombies || die "the old release's processes linger: $(ps -o pid=,stat=,comm= --ppid "$app")"
entries=$(watcher_get RegisteredStatusNotifierItems | grep -o "'[^']*'" | wc -l)
[ "$entries" -eq 1 ] || die "$entries status-bar items after the restart"

# One instance: a second launch hands over to the new release and leaves.
timeout 20 "$program" >>"$log" 2>&1 || die "a launch after the update did not hand over to the new release"
kill -0 "$app" 2>/dev/null || die "the new release is gone after a second launch"

# Still signed in: the menu's Sign out is enabled; its Quit ends the program.
menu_layout || die "the item has no menu"
grep -q "'label': <'Sign out'>, 'enabled': <true>" <<<"$layout" || die "Sign out is not enabled after the update: $layout"
quit_program
say "passed in $(($(date +%s) - started)) s"
