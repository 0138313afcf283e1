# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Identification throughput: one process against a local Dask cluster.

    PYTHONPATH=<build>/python /usr/bin/python3 python/bench/identify_bench.py \
        [--records 5000] [--probes 96] [--workers 1 2 4] [--threads 4]

Builds a gallery of synthetic records (three captures of a finger, in
several template orders), then times, on the same probes:

* one process, one thread: fingervein.identify (the library's cascade);
* one process, T threads calling it at once (the binding releases the GIL);
* one process, one call at a time with its coarse search over T threads
  (fingervein.identify(..., threads=T));
* a LocalCluster of W worker processes (one thread each) holding the
  gallery in W shards: ClusterGallery.identify_many.

With --database the gallery is enrolled into a gallery database first, and
the clusters share it out with ClusterGallery.from_database (each worker
opens the search index of its id range, all at once); the time to share it
out is printed beside the time of the C library's fvg_load
(Database.load) and of one index (Database.index).

Each line gives probes per second and microseconds per record and probe
(wall time / (probes x records)), from the fastest of --repeat runs, and
the ratios of one worker to one process and of W workers to one worker.
Every run's results are checked against the single-thread results.
"""

from __future__ import annotations

import argparse
import os
import time
from concurrent.futures import ThreadPoolExecutor

import fingervein as fv
from fingervein import _synth
from fingervein.cluster import ClusterGallery


def capture(seed: int, finger: int, shot: int):
    # The generator's faint variation, its defaults when the latest
    # published figures were measured, whatever its defaults are now.
    return _synth.render_capture(seed, finger, shot, variation="faint")


def build(records: int, probes: int, seed: int = 11):
    fingers = max(1, records // 5)
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        caps = list(pool.map(lambda k: fv.extract(capture(seed, k // 3, k % 3)),
                             range(3 * fingers)))
        extra = list(pool.map(lambda f: fv.extract(capture(seed, f, 3)),
                              range(0, fingers, max(1, fingers // probes))))
    orders = [(0, 1, 2), (1, 2, 0), (2, 0, 1), (0, 2, 1), (1, 0, 2)]
    gallery = fv.Gallery()
    k = 0
    while len(gallery) < records:
        f, o = k % fingers, orders[(k // fingers) % len(orders)]
        gallery.append(b"".join(caps[3 * f + i] for i in o))
        k += 1
    return gallery, extra[:probes]


REPEAT = 5


def timed(fn):
    """The result of fn and its fastest wall time over REPEAT runs (a
    shared machine's load only ever adds time)."""
    best = None
    for _ in range(REPEAT):
        t = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - t
        best = elapsed if best is None else min(best, elapsed)
    return result, best


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--records", type=int, default=5000)
    ap.add_argument("--probes", type=int, default=96)
    ap.add_argument("--workers", type=int, nargs="*", default=[1, 2, 4])
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--repeat", type=int, default=5, help="runs per setting; the fastest counts")
    ap.add_argument("--database", metavar="DIR",
                    help="enrol the gallery into DIR/bench.db and share it out from there")
    args = ap.parse_args()
    global REPEAT
    REPEAT = max(1, args.repeat)

    gallery, probes = build(args.records, args.probes)
    n = len(probes)
    records = len(gallery)

    def report(what, seconds):
        per_record = seconds / (n * records) * 1e6
        print(f"  {what:32s} {n / seconds:8.1f} probes/s  {per_record:6.2f} us per record")

    print(f"gallery {records} records, {n} probes, {os.cpu_count()} cores")
    ref, t = timed(lambda: [fv.identify(p, gallery) for p in probes])
    report(f"one process, 1 thread ({sum(r is not None for r in ref)} matched)", t)
    one_process = t
    cluster_times = {}
    with ThreadPoolExecutor(args.threads) as pool:
        got, t = timed(lambda: list(pool.map(lambda p: fv.identify(p, gallery), probes)))
    assert got == ref
    report(f"one process, {args.threads} threads", t)
    got, t = timed(lambda: [fv.identify(p, gallery, threads=args.threads) for p in probes])
    assert got == ref
    report(f"one process, threads={args.threads} per call", t)

    db_path = None
    if args.database:
        db_path = os.path.join(args.database, "bench.db")
        if os.path.exists(db_path):
            os.remove(db_path)
        with fv.Database.create(db_path) as db:
            db.add_many((f"r{i}", gallery[i]) for i in range(records))
        with fv.Database(db_path, readonly=True) as db:
            _, t = timed(lambda: db.load())
            print(f"  fvg_load of the database          {t:8.2f} s")
            _, t = timed(lambda: db.index().info())
            print(f"  fvg_index_open of the database    {t:8.2f} s")

    from dask.distributed import Client, LocalCluster
    for w in args.workers:
        with LocalCluster(n_workers=w, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            if db_path is not None:
                start = time.perf_counter()
                cg = ClusterGallery.from_database(client, db_path).wait()
                print(f"  shared out to {w} worker(s)       {time.perf_counter() - start:8.2f} s")
            else:
                cg = ClusterGallery.scatter(client, gallery).wait()
            cg.identify_many(probes)  # warm up the workers
            got, t = timed(lambda: cg.identify_many(probes))
            assert got == ref, "cluster results differ from one process"
            report(f"LocalCluster, {w} worker{'s' if w > 1 else ''}", t)
            cluster_times[w] = t
    if 1 in cluster_times:
        print(f"  one worker / one process: {cluster_times[1] / one_process:.2f}x per record")
        for w, t in sorted(cluster_times.items()):
            if w > 1:
                print(f"  {w} workers: {cluster_times[1] / t:.2f}x one worker")


if __name__ == "__main__":
    main()
