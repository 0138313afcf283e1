#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Calibration of the synthetic captures against real ones: measures the real
# development frames (full frames, finger located with --roi) and the
# synthetic default dataset (50 fingers x 6 captures, seed 7, synth's
# defaults), and says whether the synthetic genuine and impostor median
# distances, FTE and FNMR fall inside the real figures' 95 % intervals and
# whether the synthetic impostor pairs keep as far apart as the real ones;
# then the same at scale (200 fingers x 6 captures, seeds 11 and 3, every
# impostor pair compared): no false match, and impostors as far apart.
# Exit 0 when all of it holds, 1 when something does not
# (docs/calibration.md).
#
#   scripts/calibrate.sh [REAL_DIR] [-- SYNTH OPTIONS...]
#
# REAL_DIR defaults to $FV_REALDEV, else ../shared/realdev beside the
# checkout; synth options after -- try another model (e.g. --variation
# harsh).  The reports go to $FV_CALIBRATE_OUT (default out/calibration);
# $FV_CALIBRATE_SEEDS names the seeds at scale ("" skips that part).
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
seeds="${FV_CALIBRATE_SEEDS-11 3}"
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
agree=true
grep -q '"all_inside": true' "$out/synthetic.json" || agree=false

# At scale, every impostor pair: a false match here is a person let in as
# someone else, which no real set shows.
for seed in $seeds; do
  step "synthetic impostors at scale: 200 fingers x 6 captures, seed $seed $*"
  rm -rf "$out/scale"
  "$tool" synth -o "$out/scale" --fingers 200 --captures 6 --seed "$seed" "$@" > /dev/null
  "$tool" eval "$out/scale" --max-impostor 1000000 --bootstrap 0 --reference "$out/real.json" \
    --json-out "$out/scale_$seed.json" > "$out/scale_$seed.txt"
  grep -E '^  (impostor pairs  |false match rate|impostor pairs below)' "$out/scale_$seed.txt"
  python3 - "$out/scale_$seed.json" <<'PY' || agree=false
import json, sys
doc = json.load(open(sys.argv[1]))
far = doc["reference_check"]["impostor_tail"]["as_far_apart"]
sys.exit(0 if doc["verification"]["fmr"]["count"] == 0 and far else 1)
PY
done
rm -rf "$out/scale"
echo "reports: $out/real.txt, $out/synthetic.txt${seeds:+, $out/scale_SEED.txt} (and .json)"
$agree
