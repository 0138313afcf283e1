#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Runs the example programs (examples/) as a terminal and a server run them,
# and checks what they answer:
#   examples.sh BIN TOOL WORK
# BIN holds fv_terminal and fv_server, TOOL is the fingervein tool of the
# same target (it makes the frames), WORK a scratch folder.  With
# FV_EMULATE set (e.g. "qemu-arm -L /usr/arm-linux-gnueabihf"), every
# program runs under it.  The installed-host checks call this for a
# `cmake --install` prefix (package.install_and_host, package.cross_host)
# and for the unpacked Debian packages (scripts/package.sh).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: examples.sh BIN TOOL WORK" >&2; exit 2; }
bin="$1" tool="$2" work="$3"
# shellcheck disable=SC2206  # the emulator's command is words
emulate=(${FV_EMULATE:-})

fail() { echo "examples: $*" >&2; exit 1; }

# expect <exit code> <text> <command...>: the command exits so and prints
# a line holding the text.
expect() {
  local code="$1" want="$2" got rc=0
  shift 2
  got="$("${emulate[@]}" "$@" 2>&1)" || rc=$?
  [ "$rc" -eq "$code" ] || fail "$(basename "$1") ${*:2}: exit $rc, not $code:"$'\n'"$got"
  grep -qF -- "$want" <<< "$got" || fail "$(basename "$1") ${*:2}: no line with '$want':"$'\n'"$got"
}

rm -rf "$work"
mkdir -p "$work"
frames="$work/frames"
"${emulate[@]}" "$tool" synth -o "$frames" --fingers 3 --captures 6 --seed 7 --full-frame \
  --format pgm > /dev/null
"${emulate[@]}" "$tool" synth -o "$work/noise" --sensor noise --fingers 1 --captures 1 \
  --frame-width 320 --frame-height 240 --format pgm > /dev/null
t="$bin/fv_terminal" g="$work/gallery.db"

# Enrolment through a session into a new gallery, and a name taken.
expect 0 'enrolled "f0000"' "$t" enrol "$g" f0000 "$frames"/f0000_c{0,1,2,3,4,5}.pgm
expect 0 'enrolled "f0001"' "$t" enrol "$g" f0001 "$frames"/f0001_c{0,1,2,3,4,5}.pgm
expect 1 '(FV_EXISTS)' "$t" enrol "$g" f0001 "$frames"/f0001_c{0,1,2,3,4,5}.pgm
# Identification: a capture that no session saw, a finger never enrolled,
# a frame without a finger, and files that are not galleries.
expect 0 'recognised: f0000' "$t" identify "$g" "$frames/f0000_c5.pgm"
expect 1 'not recognised' "$t" identify "$g" "$frames/f0002_c0.pgm"
expect 1 'no finger found' "$t" identify "$g" "$work/noise/f0000_c0.pgm"
echo "not a gallery" > "$work/text.db"
expect 2 '(FV_NOT_GALLERY)' "$t" identify "$work/text.db" "$frames/f0000_c5.pgm"
expect 2 '(FV_NOT_FOUND)' "$t" identify "$work/none.db" "$frames/f0000_c5.pgm"
expect 0 'template written' "$t" capture "$frames/f0001_c4.pgm" "$work/p1.fvt"
[ "$(stat -c %a "$work/p1.fvt")" = 600 ] || fail "the probe template is not mode 0600"
echo "fv_terminal: enrolled, recognised, refused as it should"

# The server: requests answered from three threads on one index and pool,
# printed in the order given; a damaged probe is refused, not "no match".
expect 0 'template written' "$t" capture "$frames/f0002_c1.pgm" "$work/p2.fvt"
head -c 5776 "$frames/f0000_c0.pgm" > "$work/bad.fvt"
out="$work/server.txt"
rc=0
"${emulate[@]}" "$bin/fv_server" -r 3 -p 2 "$g" "$work"/p1.fvt "$work"/p2.fvt "$work"/bad.fvt \
  "$work"/p1.fvt > "$out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "fv_server: exit $rc, not 1 (one request refused): $(cat "$out")"
want=("recognised: f0001" "not recognised" "refused: corrupt template (FV_CORRUPT_TEMPLATE)"
      "recognised: f0001")
for k in 0 1 2 3; do
  line="$(sed -n "$((k + 2))p" "$out")"
  grep -qF -- "${want[$k]}" <<< "$line" || fail "fv_server: answer $((k + 1)) is '$line'"
done
echo "fv_server: four requests from three threads answered in order"
