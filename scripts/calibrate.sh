#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Calibration of the synthetic captures against real ones: measures the real
# development frames (full frames, finger located with --roi) and the
# synthetic default dataset (50 fingers x 6 captures, seed 7, synth's
# defaults), and says whether the synthetic genuine and impostor median
# distances, FTE and FNMR fall inside the real figures' 95 % intervals.
# Exit 0 when all four do, 1 when one does not (docs/calibration.md).
#
#   scripts/calibrate.sh [REAL_DIR] [-- SYNTH OPTIONS...]
#
# REAL_DIR defaults to $FV_REALDEV, else ../shared/realdev beside the
# checkout; synth options after -- try another model (e.g. --variation
# harsh).  The reports go to $FV_CALIBRATE_OUT (default out/calibration).
set -euo pipefail
source "$(dirname "$0")/common.sh"

real="${FV_REALDEV:-$root/../shared/realdev}"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then real="$1"; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi
if [ ! -d "$real" ]; then
  echo "no real captures at $real: give their directory (fNNNN_cK full frames)" >&2
  exit 2
fi
out="${FV_CALIBRATE_OUT:-$root/out/calibration}"
tool="${FV_TOOL:-}"
if [ -z "$tool" ]; then
  "$root/scripts/deps.sh"
  build="$root/build/release"
  configure_build "$build" -DCMAKE_BUILD_TYPE=Release -DFV_BUILD_TESTS=OFF
  cmake --build "$build" -j "$jobs" --target fingervein_cli
  tool="$build/tools/fingervein"
fi
rm -rf "$out"
mkdir -p "$out"

step "real captures: $real (--roi)"
"$tool" eval "$real" --roi --json-out "$out/real.json" > "$out/real.txt"
grep -E 'failure to enrol|false non-match rate|decision distance' "$out/real.txt"

step "synthetic default dataset: 50 fingers x 6 captures, seed 7 $*"
"$tool" synth -o "$out/images" --fingers 50 --captures 6 --seed 7 "$@" > /dev/null
"$tool" eval "$out/images" --reference "$out/real.json" --json-out "$out/synthetic.json" \
  > "$out/synthetic.txt"
sed -n '/^compared with/,$p' "$out/synthetic.txt"
echo "reports: $out/real.txt, $out/synthetic.txt (and .json)"
grep -q '"all_inside": true' "$out/synthetic.json"
