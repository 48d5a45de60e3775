#!/usr/bin/env bash
# tools/sign-release signs only a built program, and only as a plain
# semantic version: anything else is refused with its reason before
# anything is signed or written.
#   sign_release_test.sh PROGRAM   (an ELF executable to sign)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sign=$here/../../tools/sign-release
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
minisign -G -W -p key.pub -s key.sec >/dev/null
cp "$program" program
printf '#!/bin/sh\necho 0.5.0\n' >script
head -c 4096 /dev/urandom >random
printf '\177ELF' >stub  # the magic alone: no header behind it
failed=0

# expect OUTCOME FILE VERSION [REASON]: OUTCOME is "signs" or "refuses".
expect() {
  local outcome=$1 file=$2 version=$3 reason=${4:-}
  rm -rf out
  local status=0
  "$sign" -s key.sec -e "$file" -v "$version" -u http://127.0.0.1/p -o out >/dev/null 2>err || status=$?
  if [[ $outcome == signs ]]; then
    if [[ $status -ne 0 ]] || ! grep -q "\"version\": \"$version\"" out/release.json 2>/dev/null ||
       ! minisign -V -q -p key.pub -m "$file" -x "out/$(basename "$file").minisig"; then
      echo "FAIL: $file as '$version' was not signed: $(cat err)"
      failed=1
    fi
  elif [[ $status -eq 0 || -e out ]] || ! grep -qF "$reason" err; then
    echo "FAIL: $file as '$version' was not refused with '$reason' (status $status): $(cat err)"
    failed=1
  fi
}

for version in 0.5.0 1.0.0-rc.1 0.5.0+build.7 10.20.30-alpha.beta+exp.sha.5114f85; do
  expect signs program "$version"
done
for version in v0.5.0 0.5 0.5.0.1 01.5.0 0.05.0 0.5.0-rc..1 0.5.0-01 "0.5.0 " " 0.5.0" 0x5x0; do
  expect refuses program "$version" "is not a plain semantic version such as 0.5.0"
done
for file in script random stub; do
  expect refuses "$file" 0.5.0 "is not an ELF executable"
done
expect refuses missing 0.5.0 "is not a file"
[[ $failed -eq 0 ]] && echo "sign-release: all cases hold"
exit $failed
