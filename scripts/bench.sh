#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Builds the Google Benchmark program fv_bench in Release (build/bench) and
# runs every benchmark pinned to one core, then prints a markdown report:
# the machine, one row per benchmark (time per iteration, CPU time,
# iterations, counters) and the reference / fast ratio of every pair of
# benchmarks whose names differ only by a reference word and a fast word
# (bench/README.md lists the words).  The JSON of the run and the report go
# to build/perf/bench.json and build/perf/bench.md.
#
# One command:  scripts/bench.sh
# Settings: FV_BENCH_CPU (core to pin to; default the last core this shell
# may use), FV_BENCH_REPETITIONS (default 3; the report shows the median),
# FV_SIMD (vector kernels, default auto).  Further arguments go to fv_bench,
# e.g.  scripts/bench.sh --benchmark_filter=Identify
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh" >&2

build="${FV_BENCH_BUILD:-$root/build/bench}"
out="$root/build/perf"
repetitions="${FV_BENCH_REPETITIONS:-3}"
mkdir -p "$out"

step "Release build of the benchmarks ($build)" >&2
configure_build "$build" -DCMAKE_BUILD_TYPE=Release -DFV_BUILD_BENCH=ON -DFV_BUILD_TESTS=OFF \
  -DFV_SIMD="${FV_SIMD:-auto}"
cmake --build "$build" -j "$jobs" --target fv_bench >&2

# The last core of this shell's affinity list, e.g. "0-3,8" -> 8.
if [ -z "${FV_BENCH_CPU:-}" ]; then
  FV_BENCH_CPU="$(taskset -pc $$ | sed 's/.*: *//' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')"
fi

step "fv_bench on core $FV_BENCH_CPU, $repetitions repetitions" >&2
taskset -c "$FV_BENCH_CPU" "$build/bench/fv_bench" \
  --benchmark_repetitions="$repetitions" --benchmark_display_aggregates_only=true \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json "$@" >&2

cpu_model="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
simd="$(sed -n 's/^FV_SIMD_CHOSEN:INTERNAL=//p' "$build/CMakeCache.txt")"
FV_MACHINE="${cpu_model:-unknown CPU}, $(nproc --all) cores, pinned to core $FV_BENCH_CPU"
FV_COMPILER="$("$compiler" --version | head -n 1), -O3 (Release), vector kernels: $simd"
FV_COMMIT="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
export FV_MACHINE FV_COMPILER FV_COMMIT

python3 - "$out/bench.json" <<'EOF' | tee "$out/bench.md"
import json, os, re, statistics, sys

data = json.load(open(sys.argv[1]))
ctx = data["context"]

# One result per benchmark: the median aggregate when repeated, else the run.
runs, medians, order = {}, {}, []
for b in data["benchmarks"]:
    name = b.get("run_name", b["name"])
    if name not in order:
        order.append(name)
    if b.get("run_type") == "aggregate":
        if b.get("aggregate_name") == "median":
            medians[name] = b
    elif not b.get("error_occurred"):
        runs.setdefault(name, []).append(b)

def pick(name):
    if name in medians:
        return medians[name]
    rs = runs.get(name)
    if not rs:
        return None
    return sorted(rs, key=lambda r: r["real_time"])[len(rs) // 2]

SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
def ns(b, key):
    return b[key] * SCALE[b.get("time_unit", "ns")]

def fmt_time(t):
    for unit, f in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if t >= f:
            return f"{t / f:.3g} {unit}"
    return f"{t:.3g} ns"

def fmt_num(v):
    for suffix, f in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if abs(v) >= f:
            return f"{v / f:.3g}{suffix}"
    return f"{v:.3g}"

STANDARD = {"name", "family_index", "per_family_instance_index", "run_name", "run_type",
            "repetitions", "repetition_index", "threads", "iterations", "real_time",
            "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "label",
            "error_occurred", "error_message"}
def counters(b):
    out = []
    for k, v in b.items():
        if k in STANDARD or not isinstance(v, (int, float)):
            continue
        if k == "items_per_second":
            out.append(f"items/s={fmt_num(v)}")
        elif k == "bytes_per_second":
            out.append(f"bytes/s={fmt_num(v)}")
        elif "heap" in k:
            out.append(f"{k}={v / 1024:.0f} KiB")
        else:
            out.append(f"{k}={fmt_num(v)}")
    return " ".join(out)

# Pairing: a name is split at '_', '/', ':' and lower-to-upper case steps;
# removing one reference word or one fast word must leave the same rest.  A
# reference without a fast partner pairs with the name that has no role word
# at all (BM_XReference with BM_X), and an argument fast:0 / fast:1 marks the
# plain and the fast run of one benchmark.
REF = {"reference", "ref", "scalar", "plain", "naive", "baseline", "slow", "old"}
FAST = {"fast", "simd", "neon", "sse", "sse2", "sse41", "sse4", "avx", "avx2", "vector",
        "vectorised", "vectorized", "opt", "optimised", "optimized", "new"}
def split(name):
    parts = re.split(r"([_/:])", name)
    tokens = []
    for p in parts:
        tokens.extend(re.findall(r"[_/:]|[A-Z]+(?![a-z])|[A-Z]?[a-z]+|[0-9]+|[^A-Za-z0-9_/:]+", p))
    return tokens
def role_key(name):
    # An argument named fast, 0 for the plain form and 1 for the fast one.
    m = re.search(r"/fast:([01])(?=/|$)", name)
    if m:
        rest = name[:m.start()] + name[m.end():]
        return ("fast" if m.group(1) == "1" else "ref"), re.sub(r"[_/:]+", "_", rest).strip("_").lower()
    tokens = split(name)
    roles = [(i, "ref") for i, t in enumerate(tokens) if t.lower() in REF]
    roles += [(i, "fast") for i, t in enumerate(tokens) if t.lower() in FAST]
    if not roles:
        # No role word: the fast partner of "<name>Reference", if that exists.
        return "plain", re.sub(r"[_/:]+", "_", name).strip("_").lower()
    if len(roles) != 1:
        return None, None
    i, role = roles[0]
    rest = tokens[:i] + tokens[i + 1:]
    key = re.sub(r"[_/:]+", "_", "".join(rest)).strip("_").lower()
    return role, key

print(f"Benchmarks, commit {os.environ['FV_COMMIT']}, {ctx.get('date', '')}")
print()
print(f"- machine: {os.environ['FV_MACHINE']}")
print(f"- compiler: {os.environ['FV_COMPILER']}")
print(f"- Google Benchmark {'(library built as debug)' if ctx.get('library_build_type') == 'debug' else ''}"
      f" on {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz; "
      f"{'median of ' + str(next(iter(medians.values()))['repetitions']) + ' repetitions' if medians else 'single runs'}")
print()
print("| benchmark | time | CPU | iterations | counters |")
print("| --- | ---: | ---: | ---: | --- |")
results = {}
for name in order:
    b = pick(name)
    if b is None:
        print(f"| {name} | error | | | |")
        continue
    results[name] = b
    # Iterations of one repetition (an aggregate counts repetitions there).
    iterations = runs[name][0]["iterations"] if name in runs else b["iterations"]
    print(f"| {name} | {fmt_time(ns(b, 'real_time'))} | {fmt_time(ns(b, 'cpu_time'))} | "
          f"{iterations} | {counters(b)} |")

pairs = {}
for name in results:
    role, key = role_key(name)
    if role:
        pairs.setdefault(key, {}).setdefault(role, []).append(name)
rows = []
for p in pairs.values():
    fast = p.get("fast") or p.get("plain") or []
    if len(p.get("ref", [])) == 1 and len(fast) == 1:
        rows.append((p["ref"][0], fast[0]))
print()
if rows:
    print("| reference | fast | reference time | fast time | reference / fast |")
    print("| --- | --- | ---: | ---: | ---: |")
    for r, f in rows:
        tr, tf = ns(results[r], "real_time"), ns(results[f], "real_time")
        print(f"| {r} | {f} | {fmt_time(tr)} | {fmt_time(tf)} | {tr / tf:.2f}x |")
else:
    print("(no reference / fast pairs in this run)")
EOF
