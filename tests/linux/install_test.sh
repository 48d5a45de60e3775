#!/usr/bin/env bash
# What an install puts on the desktop: installs the build into a fresh
# prefix, as `cmake --install BUILD --prefix PREFIX` does, and checks the
# program, its desktop entry and the icons of the hicolor theme.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install: FAILED: $*" >&2
  exit 1
}
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install did not finish"

[ -x "$prefix/bin/morva-timer" ] || fail "no program in bin"
entry=$prefix/share/applications/morva-timer.desktop
[ -f "$entry" ] || fail "no desktop entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ "$icon" = morva-timer ] || fail "the desktop entry names the icon \"$icon\""

# The entry's icon at every size menus, panels and launchers ask for (the
# freedesktop icon theme asks menus for 48 at least), each drawn at its size, and
# scalable; beside them the plain mark as the status-bar item's symbolic icon.
theme=$prefix/share/icons/hicolor
expected=()
for size in 16 22 24 32 48 64 128 256; do
  file=$theme/${size}x$size/apps/$icon.png
  expected+=("$file")
  [ -f "$file" ] || fail "no $size px icon"
  [ "$(identify -format '%m %w %h' "$file")" = "PNG $size $size" ] ||
    fail "the $size px icon is $(identify -format '%m %w x %h' "$file")"
done
svg_size() { sed -n 's/^<svg [^>]*width="\([0-9]*\)" height="\([0-9]*\)".*/\1 \2/p' "$1"; }
expected+=("$theme/scalable/apps/$icon.svg" "$theme/symbolic/apps/$icon-symbolic.svg")
[ "$(svg_size "$theme/scalable/apps/$icon.svg")" = "128 128" ] || fail "no scalable icon"
[ "$(svg_size "$theme/symbolic/apps/$icon-symbolic.svg")" = "16 16" ] || fail "no symbolic icon"
grep -q 'fill="currentColor"' "$theme/symbolic/apps/$icon-symbolic.svg" || fail "the symbolic icon takes no panel colour"
stray=$(find "$prefix/share/icons" -type f | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$stray" ] || fail "unexpected icons: $stray"
echo "install: the program, its entry and $((${#expected[@]})) icons in hicolor"
