#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Memory, undefined-behaviour and thread checks of the library:
#   asan      build/asan with AddressSanitizer and UndefinedBehaviorSanitizer,
#             the whole test suite once
#   fuzz      build/fuzz (clang, libFuzzer, ASan + UBSan), every fuzz target
#             for FV_FUZZ_SECONDS (default 45) on a scratch copy of its seed
#             corpus (fuzz/corpus/<target>), after the inputs of earlier
#             findings (fuzz/regressions/<target>), which run first
#   valgrind  one extraction, one fusion and one identification of the
#             native build's driver under valgrind memcheck
#   tsan      build/tsan with ThreadSanitizer, the concurrency test and the
#             gallery index's searches during changes
# A sanitizer report, a fuzzer crash, leak or timeout, a memcheck error or a
# data race fails the stage.  Run a subset with e.g.
#   scripts/robustness.sh fuzz tsan
# Settings: FV_JOBS (parallel jobs and fuzzers), FV_FUZZ_SECONDS,
# FV_FUZZ_TARGETS (names, default all built), FV_ROBUSTNESS_PREFIX (default
# build/, so build/asan ...), FV_NATIVE_BUILD (default build/native).
set -euo pipefail
source "$(dirname "$0")/common.sh"

stages="${*:-asan fuzz valgrind tsan}"
prefix="${FV_ROBUSTNESS_PREFIX:-$root/build/}"
native="${FV_NATIVE_BUILD:-$root/build/native}"
fuzz_seconds="${FV_FUZZ_SECONDS:-45}"

# Sanitizer settings: stop at the first report, with a stack; leaks count.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Longest input per fuzz target: room for its largest seed and some growth.
declare -A fuzz_max_len=(
  [fuzz_extract]=50000 [fuzz_match]=50000 [fuzz_fusion]=20000
  [fuzz_compare]=12000 [fuzz_load_bmp]=20000 [fuzz_cli_image]=20000
  [fuzz_roi]=30000 [fuzz_capture]=30000
)

run_asan() {
  step "ASan + UBSan build and test suite"
  local dir="${prefix}asan"
  # gcc's sanitizer instrumentation makes -Wmaybe-uninitialized fire inside
  # the standard library (std::function in <regex>); every other warning
  # stays an error.
  configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFV_SANITIZE=address,undefined \
    -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized
  cmake --build "$dir" -j "$jobs"
  # The installed-package test builds an unsanitized host against the
  # installed library, which here needs the sanitizer runtime loaded first;
  # the native stage runs it.
  ctest --test-dir "$dir" -j "$jobs" --timeout 1800 -E '^package\.install_and_host$'
}

# fuzz_one <binary> <scratch dir>: runs one target on its corpus copy;
# prints one summary line and, on a finding, the report and the input.
fuzz_one() {
  local bin="$1" run="$2" name
  name="$(basename "$bin")"
  local corpus="$run/$name" log="$run/$name.log"
  rm -rf "$corpus" "$run/$name"-*
  mkdir -p "$corpus"
  if [ -d "$root/fuzz/corpus/$name" ]; then cp "$root/fuzz/corpus/$name"/* "$corpus"/; fi
  # Inputs of earlier findings join as a second, read-only corpus directory:
  # libFuzzer runs every one of them before it starts mutating.
  local extra=()
  if [ -d "$root/fuzz/regressions/$name" ]; then extra+=("$root/fuzz/regressions/$name"); fi
  local rc=0
  "$bin" -max_total_time="$fuzz_seconds" -timeout=60 -rss_limit_mb=2048 \
    -max_len="${fuzz_max_len[$name]:-20000}" -print_final_stats=1 \
    -artifact_prefix="$run/$name-" "$corpus" "${extra[@]}" >"$log" 2>&1 || rc=$?
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  if [ "$rc" -eq 0 ]; then
    printf '%-16s ok       %8s runs, corpus %s files\n' "$name" "${runs:-?}" "$(ls "$corpus" | wc -l)"
  else
    printf '%-16s FAILED   exit %s; report and input below\n' "$name" "$rc"
    grep -E -A 30 'ERROR|runtime error|check failed|Timeout|out-of-memory' "$log" | head -n 60 || tail -n 40 "$log"
    ls "$run/$name"-* 2>/dev/null || true
    return 1
  fi
}

run_fuzz() {
  step "fuzz targets (clang, libFuzzer, ASan + UBSan), ${fuzz_seconds}s each"
  local dir="${prefix}fuzz"
  CC=clang CXX=clang++ configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFV_BUILD_FUZZ=ON -DFV_SANITIZE=address,undefined -DFV_BUILD_TESTS=OFF -DFV_BUILD_TOOLS=ON
  cmake --build "$dir" -j "$jobs" --target fuzz_targets
  local run="$dir/run"
  mkdir -p "$run"
  local targets=() t
  for t in ${FV_FUZZ_TARGETS:-$(cd "$dir/fuzz" && ls fuzz_* 2>/dev/null)}; do
    if [ -f "$dir/fuzz/$t" ] && [ -x "$dir/fuzz/$t" ]; then targets+=("$dir/fuzz/$t"); fi
  done
  if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz target built" >&2
    return 1
  fi
  # Up to $jobs fuzzers at a time; each prints its own summary line.
  local failed=0 running=0
  for t in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    fuzz_one "$t" "$run" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return "$failed"
}

run_valgrind() {
  step "valgrind memcheck: extraction, fusion, identification"
  configure_build "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$native" -j "$jobs" --target fv_robustness_driver
  local mode
  for mode in extract fuse identify; do
    valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      "$native/tests/robustness/fv_robustness_driver" "$mode" >/dev/null
  done
}

run_tsan() {
  step "ThreadSanitizer: concurrent extraction, identification, fusion and enrolment sessions; searches of a gallery's index while it changes"
  local dir="${prefix}tsan"
  configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFV_SANITIZE=thread
  cmake --build "$dir" -j "$jobs" --target test_robustness test_capture test_gallery
  "$dir/tests/robustness/test_robustness" --gtest_filter='Concurrency.*'
  # One enrolment session shared by threads (the capture library).
  "$dir/tests/capture/test_capture" --gtest_filter='Session.Threads*'
  "$dir/tests/gallery/test_gallery" \
    --gtest_filter='GalleryIndex.SearchesDuringChangesSeeTheGalleryBeforeOrAfter:GalleryIndex.ViewsKeepTheirStateAndRefuseChangedRows:GalleryIndex.AnswersAsTheLoadedRecordsOnRandomTiedGalleries'
}

for stage in $stages; do
  case "$stage" in
    asan | fuzz | valgrind | tsan) ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done
for stage in $stages; do
  start=$SECONDS
  "run_$stage"
  echo "stage $stage: $((SECONDS - start)) s"
done
echo
echo "all robustness stages passed: $stages"
