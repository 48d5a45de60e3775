#!/usr/bin/env bash
# tools/sign-release signs only a whole built program that starts here as
# the version it is signed as, and only a version the program accepts:
# anything else is refused with its reason before anything is signed or
# written.
#   sign_release_test.sh CANDIDATE CHECKER
# CANDIDATE is tests/linux/update_candidate.cpp's program (it answers its
# version as a line appended to it says), CHECKER the build's
# morva-release-check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sign=$here/../../tools/sign-release
candidate=$1 checker=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
minisign -G -W -p key.pub -s key.sec >/dev/null
# as NAME LINE: the candidate, doing what LINE says when asked its version.
as() { { cat "$candidate"; printf '\nmorva-candidate: %s\n' "$2"; } >"$1"; chmod 755 "$1"; }
as program 'version 0.5.0'
printf '#!/bin/sh\necho 0.5.0\n' >script
head -c 4096 /dev/urandom >random
printf '\177ELF' >stub  # the magic alone: no header behind it
head -c $(($(stat -c %s program) / 2)) program >half
library=$(ldconfig -p | awk '$1 == "libcurl.so.4" && !found { print $NF; found = 1 }')
cp "$library" library
failed=0

# expect OUTCOME FILE VERSION [REASON [OPTION...]]: OUTCOME is "signs" or
# "refuses".
expect() {
  local outcome=$1 file=$2 version=$3 reason=${4:-}
  shift $(($# < 4 ? $# : 4))
  rm -rf out
  local status=0
  "$sign" -s key.sec -e "$file" -v "$version" -u http://127.0.0.1/p -o out -c "$checker" "$@" >/dev/null 2>err ||
    status=$?
  if [[ $outcome == signs ]]; then
    if [[ $status -ne 0 ]] || ! grep -q "\"version\": \"$version\"" out/release.json 2>/dev/null ||
       ! minisign -V -q -p key.pub -m "$file" -x "out/$(basename "$file").minisig"; then
      echo "FAIL: $file as '$version' $* was not signed: $(cat err)"
      failed=1
    fi
  elif [[ $status -eq 0 || -e out ]] || ! grep -qF "$reason" err; then
    echo "FAIL: $file as '$version' $* was not refused with '$reason' (status $status): $(cat err)"
    failed=1
  fi
}

# The versions are the updater's own (release::parse_version): within 64
# bits, pre-release numbers too.
for version in 0.5.0 1.0.0-rc.1 0.5.0+build.7 10.20.30-alpha.beta+exp.sha.5114f85 18446744073709551615.0.0 \
               0.5.0-rc.18446744073709551615; do
  as "$version" "version $version"
  expect signs "$version" "$version"
done
for version in v0.5.0 0.5 0.5.0.1 01.5.0 0.05.0 0.5.0-rc..1 0.5.0-01 "0.5.0 " " 0.5.0" 0x5x0 \
               18446744073709551616.0.0 0.5.0-rc.99999999999999999999 99999999999999999999.0.0; do
  expect refuses program "$version" "is not a plain semantic version such as 0.5.0"
done
for file in script random stub; do
  expect refuses "$file" 0.5.0 "is not an ELF executable"
done
expect refuses library 0.5.0 "is a shared library, not a program"
expect refuses half 0.5.0 "is cut short"
expect refuses missing 0.5.0 "is not a file"

# What runs here must start and say it is the version it is signed as; for
# another processor only the checks above can be made.
as missing-library 'exit 127'
as crashes crash
as other-version 'version 0.6.0'
for file in missing-library crashes other-version; do
  expect refuses "$file" 0.5.0 "does not start here as version 0.5.0"
done
other_arch=riscv64
[[ $(uname -m) != "$other_arch" ]] || other_arch=x86_64
expect signs missing-library 0.5.0 "" -a "$other_arch"
expect refuses half 0.5.0 "is cut short" -a "$other_arch"
expect refuses program 0.5.0 "morva-release-check is missing" -c "$work/nowhere/morva-release-check"
[[ $failed -eq 0 ]] && echo "sign-release: all cases hold"
exit $failed
