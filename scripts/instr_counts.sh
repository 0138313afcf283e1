#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Instructions executed by one call of the library, on x86-64 and on ARM:
#   extraction of a generated 672 x 380, 320 x 240, 320 x 128 and 254 x 99
#   image, the measures of capture quality of the 254 x 99 one (what quality
#   adds to its extraction), an enrolment session over six captures,
#   identification of a probe among 1,000 and 10,000 records, and the coarse search of
#   identification over 1,000 records, fast (fv::coarse_scores) and plain
#   reference (fv::coarse_scores_reference), reported per record.
# Prints a markdown table (also written to build/perf/instr_counts.md).
#
# What is counted: the driver bench/count/fv_count.cpp builds its input
# first (generated images, gallery) and then runs the measured call inside
# fv_count_measured(), between the markers fv_count_on() / fv_count_off();
# only that region is counted.  Printing the library's diagnostic lines
# (to /dev/null) belongs to the call and is counted.
#   x86-64  callgrind, --collect-atstart=no --toggle-collect=fv_count_measured:
#           the Ir (instructions executed) of the region
#   ARM     qemu-arm with the TCG plugin bench/count/insn_count_plugin.c,
#           which counts the guest instructions executed between the
#           markers.  The plugin is compiled here against qemu-plugin.h of
#           the installed qemu-user version, taken from Debian's source
#           package (apt-get source with a private deb-src list under
#           build/qemu-plugin, the system's apt setup is left alone), or
#           from FV_QEMU_PLUGIN_H=<path of qemu-plugin.h> if given.
# The coarse rows search FV_COARSE_RECORDS records (default 1,000) and
# report the count per record.  The counts are deterministic
# up to a few hundred instructions (identification prints clock timings).
#
# One command:  scripts/instr_counts.sh            (both targets)
#               FV_COUNT_TARGETS=native scripts/instr_counts.sh
# Builds: build/count-native, build/count-arm (Release, FV_BUILD_BENCH=ON).
# The vector kernels are the build's default (FV_SIMD=auto: the widest set
# of the build machine on x86-64, NEON on ARM); FV_COUNT_SIMD=<set> overrides
# it on x86-64.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$root/scripts/qemu_plugin.sh"
"$root/scripts/deps.sh" >&2

targets="${FV_COUNT_TARGETS:-native arm}"
repeat="${FV_COARSE_RECORDS:-1000}"
native="$root/build/count-native"
arm="$root/build/count-arm"
sysroot=/usr/arm-linux-gnueabihf
out_md="$root/build/perf/instr_counts.md"
# FV_COUNT_CPU=<cpu> pins the counted runs (the counts do not depend on it).
pin=()
if [ -n "${FV_COUNT_CPU:-}" ]; then pin=(taskset -c "$FV_COUNT_CPU"); fi
mkdir -p "$(dirname "$out_md")"

build_native() {
  configure_build "$native" -DCMAKE_BUILD_TYPE=Release -DFV_BUILD_BENCH=ON \
    -DFV_BUILD_TESTS=OFF -DFV_BUILD_TOOLS=ON -DFV_SIMD="${FV_COUNT_SIMD:-auto}"
  cmake --build "$native" -j "$jobs" --target fv_count >/dev/null
}

build_arm() {
  configure_build "$arm" -DCMAKE_BUILD_TYPE=Release -DFV_BUILD_BENCH=ON -DFV_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake"
  cmake --build "$arm" -j "$jobs" --target fv_count >/dev/null
}

# count_<target> <fv_count arguments...>: instructions of the measured region.
count_native() {
  local cg="$native/callgrind.out"
  "${pin[@]}" valgrind --tool=callgrind --callgrind-out-file="$cg" \
    --collect-atstart=no --toggle-collect=fv_count_measured \
    "$native/bench/fv_count" "$@" >/dev/null 2>"$native/callgrind.log"
  awk '/^summary:/ { print $2 }' "$cg"
}

# On ARM also the quadword NEON instructions and the double divides and
# roots of the region (see the plugin), kept in quad[] and divsqrt[].
count_arm() {
  "${pin[@]}" qemu-arm -L "$sysroot" -plugin "$plugin_dir/libinsn_count.so" \
    "$arm/bench/fv_count" "$@" 2>&1 >/dev/null | awk '/^fv-insn-count:/ { print $3, $7, $9 }'
}

declare -A counts quad divsqrt
rows=("extract 672x380" "extract 320x240" "extract 320x128" "extract 254x99" "quality 254x99"
  "session 3" "identify 1000" "identify 10000" "coarse-fast $repeat" "coarse-reference $repeat")
for target in $targets; do
  case "$target" in
    native)
      step "x86-64: building fv_count, counting with callgrind"
      build_native
      run=("$native/bench/fv_count")
      ;;
    arm)
      step "ARM: building fv_count and the qemu plugin, counting under qemu-arm"
      build_arm
      build_plugin
      run=(qemu-arm -L "$sysroot" "$arm/bench/fv_count")
      ;;
    *) echo "unknown target: $target (native or arm)" >&2; exit 2 ;;
  esac
  for row in "${rows[@]}"; do
    read -r -a args <<< "$row"
    read -r n q d <<< "$("count_$target" "${args[@]}")"
    if [ -z "$n" ]; then
      echo "no count for '$row' on $target" >&2
      exit 1
    fi
    case "${args[0]}" in coarse-*) n=$((n / repeat)) q=$((${q:-0} / repeat)) d=$((${d:-0} / repeat)) ;; esac
    counts["$target/$row"]="$n"
    quad["$target/$row"]="${q:-}"
    divsqrt["$target/$row"]="${d:-}"
    echo "$row: $n"
  done
done

# Thousands separators, n/a kept.
fmt() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
share() {
  if [[ "$1" =~ ^[0-9]+$ && "$2" =~ ^[0-9]+$ && "$2" -gt 0 ]]; then
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f %%", 100 * a / b }'
  else
    echo "n/a"
  fi
}
ratio() {
  if [[ "$1" =~ ^[0-9]+$ && "$2" =~ ^[0-9]+$ && "$2" -gt 0 ]]; then
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1fx", a / b }'
  else
    echo "n/a"
  fi
}

{
  echo "Instructions executed by one call ($(date -u +%Y-%m-%d), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown))"
  echo
  [[ " $targets " == *" native "* ]] && echo "- x86-64: callgrind Ir, $(valgrind --version), $(c++ --version | head -n 1), vector kernels: $(grep -o 'FV_SIMD_CHOSEN:INTERNAL=.*' "$native/CMakeCache.txt" 2>/dev/null | cut -d= -f2 || echo -)"
  [[ " $targets " == *" arm "* ]] && echo "- ARM: guest instructions under $(qemu-arm --version | head -n 1), $(arm-linux-gnueabihf-g++ --version | head -n 1), -mcpu=cortex-a9 -mfpu=neon, vector kernels: $(grep -o 'FV_SIMD_CHOSEN:INTERNAL=.*' "$arm/CMakeCache.txt" 2>/dev/null | cut -d= -f2 || echo -)"
  echo
  echo "| call | x86-64 | ARM |"
  echo "| --- | ---: | ---: |"
  declare -A label=(
    ["extract 672x380"]="extraction, 672 x 380"
    ["extract 320x240"]="extraction, 320 x 240"
    ["extract 320x128"]="extraction, 320 x 128"
    ["extract 254x99"]="extraction, 254 x 99 (a crop of a 320 x 240 frame)"
    ["quality 254x99"]="capture quality, 254 x 99, beyond its extraction"
    ["session 3"]="enrolment session of finger 3 (enrolled at its fourth capture, 3 fusion calls)"
    ["identify 1000"]="identification, 1,000 records"
    ["identify 10000"]="identification, 10,000 records"
    ["coarse-fast $repeat"]="coarse search, per record, fast (coarse_scores)"
    ["coarse-reference $repeat"]="coarse search, per record, reference (coarse_scores_reference)"
  )
  for row in "${rows[@]}"; do
    echo "| ${label[$row]} | $(fmt "${counts[native/$row]:--}") | $(fmt "${counts[arm/$row]:--}") |"
  done
  echo "| capture quality / extraction, 254 x 99 | $(share "${counts[native/quality 254x99]:-}" "${counts[native/extract 254x99]:-}") | $(share "${counts[arm/quality 254x99]:-}" "${counts[arm/extract 254x99]:-}") |"
  echo "| coarse search, reference / fast | $(ratio "${counts[native/coarse-reference $repeat]:-}" "${counts[native/coarse-fast $repeat]:-}") | $(ratio "${counts[arm/coarse-reference $repeat]:-}" "${counts[arm/coarse-fast $repeat]:-}") |"
  if [[ " $targets " == *" arm "* ]]; then
    # An estimate of Cortex-A9 cycles from the counts: one cycle an
    # instruction, one more for a quadword NEON instruction (a 64-bit NEON
    # datapath), 24 more for a double divide or square root (about 25
    # cycles, one at a time); memory stalls, dual issue and interlocks are
    # not modelled.  Time at 1 GHz.
    echo
    echo "ARM, of the instructions above: quadword NEON instructions, double-precision divides"
    echo "and square roots, and an estimate of Cortex-A9 cycles (instructions + quadword"
    echo "NEON instructions + 24 x divides and roots; memory stalls not included) and of the"
    echo "time at 1 GHz."
    echo
    echo "| call | ARM instructions | quadword NEON | divides and roots | estimated cycles | estimated time at 1 GHz |"
    echo "| --- | ---: | ---: | ---: | ---: | ---: |"
    for row in "${rows[@]}"; do
      case "$row" in coarse-reference*) continue ;; esac
      n="${counts[arm/$row]:-}" q="${quad[arm/$row]:-}" d="${divsqrt[arm/$row]:-}"
      [[ "$n" =~ ^[0-9]+$ && "$q" =~ ^[0-9]+$ && "$d" =~ ^[0-9]+$ ]] || continue
      c=$((n + q + 24 * d))
      echo "| ${label[$row]} | $(fmt "$n") | $(fmt "$q") | $(fmt "$d") | $(fmt "$c") | $(awk -v c="$c" 'BEGIN { if (c >= 1e6) printf "%.1f ms", c / 1e6; else printf "%.1f µs", c / 1e3 }') |"
    done
  fi
} | tee "$out_md"
