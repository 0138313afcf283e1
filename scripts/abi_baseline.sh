#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Writes the ABI baselines of libfingervein, libfingervein_gallery and
# libfingervein_capture anew,
# from the builds of the test stages (build/native, and build/arm when the
# arm stage has run): tests/package/abi/<processor>/<library>.abi.  Run it
# only when a change to the exported interface is meant, and commit the
# baselines with that change (docs/abi.md).
#   scripts/abi_baseline.sh            both processors, building first
set -euo pipefail
source "$(dirname "$0")/common.sh"

write_baselines() {
  local build="$1" processor="$2" lib out
  out="$root/tests/package/abi/$processor"
  mkdir -p "$out"
  for lib in libfingervein libfingervein_gallery libfingervein_capture; do
    local path
    path="$(find "$build/src" -name "$lib.so.*.*.*" -type f | head -n 1)"
    if [ -z "$path" ]; then
      echo "no $lib in $build: build it first" >&2
      exit 1
    fi
    abidw --headers-dir "$root/include/fingervein" --drop-private-types --no-show-locs --short-locs \
      --no-corpus-path --no-comp-dir-path --drop-undefined-syms \
      --out-file "$out/$lib.abi" "$path"
    echo "$out/$lib.abi from $path"
  done
}

native="$root/build/native"
arm="$root/build/arm"
cmake --build "$native" -j "$jobs" --target fingervein fingervein_gallery fingervein_capture
write_baselines "$native" x86_64
if [ -f "$arm/CMakeCache.txt" ]; then
  cmake --build "$arm" -j "$jobs" --target fingervein fingervein_gallery fingervein_capture
  write_baselines "$arm" arm
else
  echo "no ARM build in $arm (run FV_STAGES=arm scripts/test.sh first): its baselines kept"
fi
