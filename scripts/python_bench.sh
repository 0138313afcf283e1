#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
# Identification throughput of the Python package: one process (one thread,
# several threads) against local Dask clusters of 1, 2 and 4 workers, on a
# synthetic gallery.  Arguments go to python/bench/identify_bench.py, e.g.
#   scripts/python_bench.sh --records 5000 --probes 96 --workers 1 2 4
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FV_BUILD_DIR:-$root/build/python-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFV_BUILD_PYTHON=ON \
      -DFV_BUILD_TESTS=OFF -DFV_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target fingervein_python >/dev/null
PYTHONPATH="$build/python" exec /usr/bin/python3 "$root/python/bench/identify_bench.py" "$@"
