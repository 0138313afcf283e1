#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Builds and runs every test of the project:
#   native    x86-64 build and its whole suite (library, tool, Python package;
#             the benchmarks are built here and run by the bench stage)
#   arm       Cortex-A9 hard-float cross build, whole suite under qemu-arm
#   identity  the same generated images give byte-identical templates,
#             records and identification results on x86-64 and on ARM
#   package   the Debian packages, natively and cross-built for armhf, with
#             lintian, checked unpacked (hosts built against -dev, the tool,
#             the Python package; armhf under qemu-arm), and the Python wheel
#             from the tree (scripts/package.sh)
#   bench     smoke run: every benchmark of the native build once (one
#             iteration, no timing checked), and the instruction-count driver
#             natively and under qemu-arm (when the arm stage's build
#             exists), which must print the same results
#   asan, fuzz, valgrind, tsan
#             the whole suite under ASan + UBSan, every fuzz target for a
#             bounded time, memcheck of the three entry points, and the
#             concurrency test under ThreadSanitizer (scripts/robustness.sh)
# Run a subset with e.g.  FV_STAGES="native arm" scripts/test.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh"

stages="${FV_STAGES:-native arm identity package bench asan fuzz valgrind tsan}"
native="$root/build/native"
arm="$root/build/arm"
sysroot=/usr/arm-linux-gnueabihf

run_native() {
  step "native build and test suite (x86-64)"
  configure_build "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFV_BUILD_PYTHON=ON -DFV_BUILD_BENCH=ON
  cmake --build "$native" -j "$jobs"
  ctest --test-dir "$native" -j "$jobs" --timeout 900
}

run_arm() {
  step "ARM build (Cortex-A9, hard-float) and test suite under qemu-arm"
  configure_build "$arm" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake" \
    -DFV_TEST_REPEAT_DIVISOR=8
  cmake --build "$arm" -j "$jobs"
  ctest --test-dir "$arm" -j "$jobs" --timeout 1800
}

run_identity() {
  step "x86-64 / ARM bit identity"
  for dir in "$native" "$arm"; do
    if [ ! -x "$dir/tests/identity/fv_identity" ]; then
      echo "missing $dir/tests/identity/fv_identity: run the native and arm stages first" >&2
      exit 1
    fi
  done
  local out="$root/build/identity"
  mkdir -p "$out"
  "$native/tests/identity/fv_identity" "$out/x86_64.bin" > "$out/x86_64.txt"
  qemu-arm -L "$sysroot" "$arm/tests/identity/fv_identity" "$out/arm.bin" > "$out/arm.txt"
  if cmp "$out/x86_64.bin" "$out/arm.bin" && cmp "$out/x86_64.txt" "$out/arm.txt"; then
    echo "identical: $(wc -c < "$out/x86_64.bin") bytes of templates, records and results"
    tail -n 3 "$out/x86_64.txt"
  else
    echo "x86-64 and ARM results differ" >&2
    diff "$out/x86_64.txt" "$out/arm.txt" | head -n 20 >&2 || true
    exit 1
  fi
}

run_bench() {
  step "benchmark smoke run (each benchmark once) and the instruction-count driver"
  if [ ! -x "$native/bench/fv_bench" ] || [ ! -x "$native/bench/fv_count" ]; then
    echo "missing $native/bench/fv_bench or fv_count: run the native stage first" >&2
    exit 1
  fi
  # One iteration per benchmark: this only shows that each one runs.
  "$native/bench/fv_bench" --benchmark_min_time=0 --benchmark_color=false
  if [ -x "$native/bench/gallery/fv_gallery_bench" ]; then
    "$native/bench/gallery/fv_gallery_bench" --benchmark_min_time=0 --benchmark_color=false
  fi
  local mode native_out="" arm_out=""
  for mode in "extract 320x240" "quality 254x99" "session 3" "identify 100" "coarse-fast 100"; do
    # shellcheck disable=SC2086  # the mode is a command and its argument
    native_out+="$("$native/bench/fv_count" $mode)"$'\n'
  done
  printf '%s' "$native_out"
  if [ -f "$arm/CMakeCache.txt" ]; then
    configure_build "$arm" -DFV_BUILD_BENCH=ON
    cmake --build "$arm" -j "$jobs" --target fv_count
    for mode in "extract 320x240" "quality 254x99" "session 3" "identify 100" "coarse-fast 100"; do
      # shellcheck disable=SC2086
      arm_out+="$(qemu-arm -L "$sysroot" "$arm/bench/fv_count" $mode)"$'\n'
    done
    if [ "$native_out" != "$arm_out" ]; then
      echo "fv_count prints other results on ARM:" >&2
      printf '%s' "$arm_out" >&2
      exit 1
    fi
    echo "fv_count under qemu-arm: the same results"
  else
    echo "no ARM build in $arm (arm stage not run): fv_count under qemu-arm skipped"
  fi
}

for stage in $stages; do
  start=$SECONDS
  case "$stage" in
    native) run_native ;;
    arm) run_arm ;;
    identity) run_identity ;;
    bench) run_bench ;;
    package) "$root/scripts/package.sh" ;;
    asan | fuzz | valgrind | tsan)
      # robustness.sh reports the stage's time itself.
      FV_NATIVE_BUILD="$native" "$root/scripts/robustness.sh" "$stage"
      continue
      ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
  echo "stage $stage: $((SECONDS - start)) s"
done
echo
echo "all test stages passed: $stages"
