#!/usr/bin/env bash
# Builds the two releases that the end-to-end update test installs one over
# the other: the same sources with the test's update key and the fake
# service's address built in, once as OLD_VERSION and once as NEW_VERSION.
# One optimised build tree serves both (only the version's two files differ):
#   update-programs.sh SOURCE_DIR OUT_DIR PUBKEY SERVICE_URL OLD_VERSION NEW_VERSION
# leaves OUT_DIR/{old,new}/morva-timer and the tree in OUT_DIR/build, with
# the release step's morva-release-check.
set -euo pipefail
src=$1 out=$2 pubkey=$3 url=$4
build=$out/build
for which in old new; do
  version=$5
  [[ $which == new ]] && version=$6
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVA_TESTS=OFF -DMORVA_BENCH=OFF \
    -DMORVA_UPDATE_PUBKEY="$pubkey" -DMORVA_SERVICE_URL="$url" -DMORVA_PACKAGE_VERSION="$version" >/dev/null
  cmake --build "$build" --target morva morva_release_check
  mkdir -p "$out/$which"
  cp "$build/morva-timer" "$out/$which/morva-timer.part"
  mv "$out/$which/morva-timer.part" "$out/$which/morva-timer"
done
