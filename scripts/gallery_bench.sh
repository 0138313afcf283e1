#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Measures the enrolment database (libfingervein_gallery) and its search
# index, and prints a markdown report (also written to build/perf/gallery.md):
#   x86-64  fv_gallery_bench (Google Benchmark, Release): one enrolment into
#           a gallery of 1,000 fingers, opening and loading every record
#           (fvg_load, the way before the index), pinned to one core; then on
#           9 cores: opening the search index, one identification through it
#           with 1 and 8 threads (mean and 95th percentile), the same on the
#           loaded records (fv_identify), and a change seen by the next
#           search; opening the index cold (page cache dropped; as root);
#           peak resident memory of a process that opened the index
#           and searched once (fv_gallery_count search) against one that
#           loaded every record; the whole `fingervein identify P DB`
#           command; the size on disk per finger
#   ARM     fv_gallery_count under qemu-arm with the instruction-counting
#           plugin (bench/count/insn_count_plugin.c): guest instructions of
#           one enrolment, one open-and-load, one opening of the index and
#           one search through it, and the index's size and the process's
#           peak resident memory at the smallest size (under qemu-arm the
#           process is the emulator's: its peak is an upper bound)
# The galleries (about 17 GB with the 100,000- and 300,000-finger ones)
# live in build/perf/gallery and are removed at the end unless
# FV_GALLERY_KEEP=1.
#
# One command:  scripts/gallery_bench.sh
# Settings: FV_GALLERY_SIZES (default "10000 100000 300000"),
# FV_GALLERY_TARGETS (default "native arm"), FV_BENCH_CPU (core to pin the
# one-core benchmarks to; default the last core this shell may use),
# FV_BENCH_REPETITIONS (default 3).
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$root/scripts/qemu_plugin.sh"
"$root/scripts/deps.sh" >&2

sizes="${FV_GALLERY_SIZES:-10000 100000 300000}"
targets="${FV_GALLERY_TARGETS:-native arm}"
repetitions="${FV_BENCH_REPETITIONS:-3}"
native="$root/build/gallery-native"
arm="$root/build/gallery-arm"
work="$root/build/perf/gallery"
out_md="$root/build/perf/gallery.md"
sysroot=/usr/arm-linux-gnueabihf
mkdir -p "$work"
if [ -z "${FV_BENCH_CPU:-}" ]; then
  FV_BENCH_CPU="$(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')"
fi

step "Release build of the gallery benchmarks ($native)" >&2
configure_build "$native" -DCMAKE_BUILD_TYPE=Release -DFV_BUILD_BENCH=ON -DFV_BUILD_TESTS=OFF
cmake --build "$native" -j "$jobs" --target fv_gallery_bench fv_gallery_count fingervein_cli >&2

# Galleries for the counts (and the sizes on disk), built once.
for n in $sizes; do
  for kind in plain sealed; do
    db="$work/g$n-$kind.db"
    if [ ! -f "$db" ]; then
      key=()
      if [ "$kind" = sealed ]; then key=("$work/bench.key"); fi
      "$native/bench/gallery/fv_gallery_count" make "$db" "$n" "${key[@]}"
    fi
  done
done
declare -A result
for n in $sizes; do
  for kind in plain sealed; do
    size=$(stat -c %s "$work/g$n-$kind.db")
    result["disk/$n/$kind"]=$((size / n))
  done
done

# Median real time of each benchmark of a JSON report, in ms, and its p95
# counter where it has one.
read_medians() {
  while read -r name ms; do result["$name"]="$ms"; done < <(python3 - "$1" <<'PY'
import json, sys
def fmt(ms):
    return "%.0f" % ms if ms >= 100 else "%.1f" % ms if ms >= 10 else "%.2f" % ms
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        unit = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        name = b["run_name"].replace("/real_time", "")
        print("time/" + name, fmt(b["real_time"] * unit))
        if "p95_ms" in b:
            print("p95/" + name, fmt(b["p95_ms"]))
PY
)
}

if [[ " $targets " == *" native "* ]]; then
  step "fv_gallery_bench on core $FV_BENCH_CPU, $repetitions repetitions" >&2
  large=0
  if [[ " $sizes " == *" 100000 "* ]]; then large=1; fi
  FV_BENCH_GALLERY_LARGE=$large FV_BENCH_DIR="$work" taskset -c "$FV_BENCH_CPU" \
    "$native/bench/gallery/fv_gallery_bench" --benchmark_filter='BM_Gallery' \
    --benchmark_repetitions="$repetitions" \
    --benchmark_display_aggregates_only=true --benchmark_out="$work/bench.json" \
    --benchmark_out_format=json >&2
  read_medians "$work/bench.json"
  # The searches use up to 8 threads: 9 cores of those this shell may use
  # (the last ones), so that the 8 threads do not meet the benchmark's own.
  cores="$(taskset -pc $$ | sed 's/.*: *//')"
  last="$(echo "$cores" | tr ',' '\n' | tail -n 1 | sed 's/.*-//')"
  first=$((last >= 8 ? last - 8 : 0))
  step "fv_gallery_bench, the index: cores $first-$last, $repetitions repetitions" >&2
  FV_BENCH_GALLERY_SIZES="$sizes" FV_BENCH_DIR="$work" taskset -c "$first-$last" \
    "$native/bench/gallery/fv_gallery_bench" \
    --benchmark_filter='BM_Index|BM_LoadedIdentify' --benchmark_repetitions="$repetitions" \
    --benchmark_display_aggregates_only=true --benchmark_out="$work/index.json" \
    --benchmark_out_format=json >&2
  read_medians "$work/index.json"
  for n in $sizes; do
    db="$work/g$n-plain.db"
    result["rss/index/$n"]="$("$native/bench/gallery/fv_gallery_count" search "$db" |
      sed -n 's/.*peak resident \([0-9]*\) KiB.*/\1/p')"
    result["bytes/index/$n"]="$("$native/bench/gallery/fv_gallery_count" search "$db" |
      sed -n 's/.*index \([0-9]*\) bytes.*/\1/p')"
    result["rss/load/$n"]="$("$native/bench/gallery/fv_gallery_count" load "$db" |
      sed -n 's/.*peak resident \([0-9]*\) KiB.*/\1/p')"
    # The whole command, as a user runs it (median of 5, warm page cache).
    "$native/bench/gallery/fv_gallery_count" probe "$work/probe.fvt" "$n"
    times=()
    for _ in 1 2 3 4 5; do
      start=$(date +%s%N)
      "$native/tools/fingervein" --threads 8 identify "$work/probe.fvt" "$db" >/dev/null || true
      times+=($(( ($(date +%s%N) - start) / 1000000 )))
    done
    result["cli/$n"]="$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)"
    # Opening the index cold: the page cache dropped first (as root only).
    if [ -w /proc/sys/vm/drop_caches ]; then
      sync
      echo 3 > /proc/sys/vm/drop_caches
      start=$(date +%s%N)
      "$native/bench/gallery/fv_gallery_count" index "$db" >/dev/null
      result["cold/$n"]="$(( ($(date +%s%N) - start) / 1000000 ))"
    fi
    echo "size $n: index ${result["bytes/index/$n"]} bytes, peak ${result["rss/index/$n"]} KiB (load ${result["rss/load/$n"]} KiB), identify command ${result["cli/$n"]} ms" >&2
  done
fi

if [[ " $targets " == *" arm "* ]]; then
  step "ARM: fv_gallery_count and the qemu plugin, counting under qemu-arm" >&2
  configure_build "$arm" -DCMAKE_BUILD_TYPE=Release -DFV_BUILD_BENCH=ON -DFV_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake"
  cmake --build "$arm" -j "$jobs" --target fv_gallery_count >&2
  build_plugin
  count_arm() {
    qemu-arm -L "$sysroot" -plugin "$plugin_dir/libinsn_count.so" \
      "$arm/bench/gallery/fv_gallery_count" "$@" 2>&1 >/dev/null | awk '/^fv-insn-count:/ { print $3 }'
  }
  first="${sizes%% *}"
  count_arm_text() {
    qemu-arm -L "$sysroot" -plugin "$plugin_dir/libinsn_count.so" \
      "$arm/bench/gallery/fv_gallery_count" "$@" 2>&1
  }
  for mode in index search; do
    text="$(count_arm_text "$mode" "$work/g$first-plain.db")"
    result["arm/$mode/$first"]="$(echo "$text" | awk '/^fv-insn-count:/ { print $3 }')"
    result["arm/$mode/rss"]="$(echo "$text" | sed -n 's/.*peak resident \([0-9]*\) KiB.*/\1/p')"
    result["arm/$mode/bytes"]="$(echo "$text" | sed -n 's/.*index \([0-9]*\) bytes.*/\1/p')"
    echo "ARM $mode $first: ${result["arm/$mode/$first"]}" >&2
  done
  for kind in plain sealed; do
    key=()
    if [ "$kind" = sealed ]; then key=("$work/bench.key"); fi
    result["arm/add/$kind"]="$(count_arm add "$work/g$first-$kind.db" "${key[@]}")"
    # The smallest size only: a terminal's gallery (the large ones' records
    # do not fit a 32-bit address space).
    result["arm/load/$first/$kind"]="$(count_arm load "$work/g$first-$kind.db" "${key[@]}")"
    echo "ARM load $first $kind: ${result["arm/load/$first/$kind"]}" >&2
  done
fi

fmt() { echo "${1:--}" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
{
  echo "Enrolment database ($(date -u +%Y-%m-%d), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown))"
  echo
  echo "- x86-64: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), one core ($FV_BENCH_CPU), Release, median of $repetitions, warm page cache; $(sqlite3 --version 2>/dev/null | cut -d' ' -f1 | sed 's/^/SQLite /')"
  echo "- ARM: guest instructions under $(qemu-arm --version | head -n 1), Release, -mcpu=cortex-a9 -mfpu=neon"
  echo
  echo "| | plain | sealed |"
  echo "| --- | ---: | ---: |"
  echo "| enrol one finger (gallery of 1,000), x86-64 | ${result["time/BM_GalleryAdd/sealed:0"]:--} ms | ${result["time/BM_GalleryAdd/sealed:1"]:--} ms |"
  for n in $sizes; do
    if [ "$n" -gt 100000 ]; then continue; fi  # loaded only up to 100,000 fingers
    echo "| open and load $(fmt "$n") fingers, x86-64 | ${result["time/BM_GalleryOpenLoad/fingers:$n/sealed:0"]:--} ms | ${result["time/BM_GalleryOpenLoad/fingers:$n/sealed:1"]:--} ms |"
  done
  echo "| enrol one finger (gallery of $(fmt "${sizes%% *}")), ARM instructions | $(fmt "${result["arm/add/plain"]:-}") | $(fmt "${result["arm/add/sealed"]:-}") |"
  echo "| open and load $(fmt "${sizes%% *}") fingers, ARM instructions | $(fmt "${result["arm/load/${sizes%% *}/plain"]:-}") | $(fmt "${result["arm/load/${sizes%% *}/sealed"]:-}") |"
  for n in $sizes; do
    echo "| size on disk per finger ($(fmt "$n") fingers) | $(fmt "${result["disk/$n/plain"]}") bytes | $(fmt "${result["disk/$n/sealed"]}") bytes |"
  done
  echo
  echo "Search index (x86-64 on 9 cores of $(nproc) shared with other work; plain gallery unless said)"
  echo
  echo "| fingers | $(for n in $sizes; do printf '%s | ' "$(fmt "$n")"; done)"
  echo "| --- | $(for _ in $sizes; do printf -- '---: | '; done)"
  row() { local label="$1" key="$2" unit="$3"; printf '| %s | ' "$label"; for n in $sizes; do printf '%s | ' "$(fmt "${result["$key$n${4:-}"]:-}")${unit}"; done; echo; }
  row "open the index, plain (ms)" "time/BM_IndexOpen/fingers:" "" "/sealed:0"
  row "open the index, sealed (ms)" "time/BM_IndexOpen/fingers:" "" "/sealed:1"
  row "open the index cold, plain (ms; page cache dropped)" "cold/" ""
  row "open and load every record (ms, before)" "time/BM_GalleryOpenLoad/fingers:" "" "/sealed:0"
  row "identify, 1 thread (ms)" "time/BM_IndexIdentify/fingers:" "" "/threads:1"
  row "identify, 8 threads (ms)" "time/BM_IndexIdentify/fingers:" "" "/threads:8"
  row "identify, 8 threads, p95 (ms)" "p95/BM_IndexIdentify/fingers:" "" "/threads:8"
  row "identify on loaded records, 1 thread (ms, before)" "time/BM_LoadedIdentify/fingers:" "" "/threads:1"
  row "identify on loaded records, 8 threads (ms, before)" "time/BM_LoadedIdentify/fingers:" "" "/threads:8"
  row "an addition and a removal, each seen by the next search (ms)" "time/BM_IndexChange/fingers:" ""
  row "index in memory (bytes)" "bytes/index/" ""
  row "peak resident, index opened and one search (KiB)" "rss/index/" ""
  row "peak resident, every record loaded (KiB, before)" "rss/load/" ""
  row "\`fingervein --threads 8 identify P DB\`, whole command (ms)" "cli/" ""
  if [ -n "${result["arm/index/$first"]:-}" ]; then
    echo
    echo "ARM, $(fmt "$first") fingers: opening the index $(fmt "${result["arm/index/$first"]}") instructions, one search $(fmt "${result["arm/search/$first"]}") instructions; index $(fmt "${result["arm/search/bytes"]}") bytes; peak resident of the emulated process $(fmt "${result["arm/search/rss"]}") KiB (qemu-arm's own memory included)"
  fi
} | tee "$out_md"

if [ "${FV_GALLERY_KEEP:-0}" != 1 ]; then rm -f "$work"/g*.db "$work"/g*.db-wal "$work"/g*.db-shm; fi
