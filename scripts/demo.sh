#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# The main job: builds the library and the tool in Release, generates a
# synthetic finger-vein dataset, enrols the first three captures of every
# finger, identifies the rest and prints the evaluation summary (in the
# terms of ISO/IEC 19795-1, every rate with its counts and 95 % interval),
# beside the figures of real development frames when they are at hand;
# shows the enrolment session of a few fingers (each capture's quality and
# reason, what the session made of it, the triple it fused) and the failure
# to enrol it gives at 3 to 6 attempts; then enrols every finger into a
# gallery database, as a terminal keeps its enrolments, checks it and
# identifies a few captures against it.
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

# Real full frames of public research sensors, when the shared folder is
# beside the checkout: their figures are printed beside the synthetic ones.
real="${FV_REALDEV:-$root/../shared/realdev}"
reference=()
if [ -d "$real" ]; then
  step "real development frames: $real (finger located in each frame)"
  "$tool" eval "$real" --roi --json-out "$out/real.json" > "$out/real.txt"
  grep -E '^  (fingers|failure to enrol|false non-match rate|genuine decision|impostor decision)' \
    "$out/real.txt"
  reference=(--reference "$out/real.json")
fi

step "evaluate: enrol 3 captures per finger, identify the rest"
"$tool" eval "$out/images" --plot "$out/det.png" --json-out "$out/summary.json" \
  --scores "$out/scores.txt" --html "$out/report.html" "${reference[@]}"
echo
echo "DET and ROC curves: $out/det.png, $out/det_roc.png (and .svg); summary: $out/summary.json;"
echo "the report as a page: $out/report.html;"
echo "every comparison: $out/scores.txt (claimed real probe score, score = -decision distance)"

step "enrolment sessions: each capture rated, every triple with it tried, the best fusion kept"
session_db="$out/sessions.db"
"$tool" gallery create "$session_db" > /dev/null
for finger in f0001 f0008 f0024 f0035; do  # the last three need a fourth capture
  echo "$finger:"
  "$tool" gallery add "$session_db" "$finger" "$out/images/${finger}"_c{0,1,2,3,4,5}.png \
    --attempts 6 --report 2>&1 | sed 's/^fingervein: /  /; s/^enrolled /  enrolled /' || true
done
python3 - "$out/summary.json" <<'PY'
import json, sys
for a in json.load(open(sys.argv[1]))["enrolment"]["by_attempts"]:
    print(f"FTE at {a['attempts']} attempts: {a['fte']['count']}/{a['fte']['trials']} "
          f"({a['fusions']} fusion calls, at most {a['most_fusions_per_finger']} for one finger)")
PY

step "enrolment database: enrol every finger, check the gallery, identify against it"
db="$out/gallery.db"
# One line per refused finger goes to the log; the summary line is shown.
"$tool" gallery import "$db" "$out/images" 2>"$out/gallery_import.log" ||
  { cat "$out/gallery_import.log" >&2; exit 1; }
"$tool" gallery check "$db"
for probe in f0000_c3 f0010_c4 f0008_c3; do  # f0008 was not enrolled
  printf '%s: ' "$probe"
  "$tool" identify "$out/images/$probe.png" "$db" || [ $? -eq 1 ]  # 1: no match
done
echo "gallery: $db (fingervein gallery list $db); refused enrolments: $out/gallery_import.log"
