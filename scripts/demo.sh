#!/usr/bin/env bash
# The main job: builds the library and the tool in Release, generates a
# synthetic finger-vein dataset, enrols the first three captures of every
# finger, identifies the rest and prints the evaluation summary (in the
# terms of ISO/IEC 19795-1, every rate with its counts and 95 % interval).
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh"

build="$root/build/release"
out="${FV_DEMO_OUT:-$root/out/demo}"
fingers="${FV_DEMO_FINGERS:-50}"
captures="${FV_DEMO_CAPTURES:-6}"

step "build (Release)"
configure_build "$build" -DCMAKE_BUILD_TYPE=Release -DFV_BUILD_TESTS=OFF
cmake --build "$build" -j "$jobs"
tool="$build/tools/fingervein"

step "synthesise $fingers fingers x $captures captures"
rm -rf "$out"
"$tool" synth -o "$out/images" --fingers "$fingers" --captures "$captures" --seed 7

step "evaluate: enrol 3 captures per finger, identify the rest"
"$tool" eval "$out/images" --plot "$out/det.png" --json-out "$out/summary.json" \
  --scores "$out/scores.txt"
echo
echo "DET and ROC curves: $out/det.png, $out/det_roc.png (and .svg); summary: $out/summary.json;"
echo "every comparison: $out/scores.txt (claimed real probe score, score = -decision distance)"
