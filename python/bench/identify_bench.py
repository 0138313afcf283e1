"""Identification throughput: one process against a local Dask cluster.

    PYTHONPATH=<build>/python /usr/bin/python3 python/bench/identify_bench.py \
        [--records 5000] [--probes 96] [--workers 2 4]

Builds a gallery of synthetic records (three captures of a finger, in
several template orders), then times, on the same probes:

* one process, one thread: fingervein.identify (the library's cascade);
* one process, T threads (the binding releases the GIL);
* a LocalCluster of W worker processes (one thread each) holding the
  gallery in W shards: ClusterGallery.identify_many.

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


def build(records: int, probes: int, seed: int = 11):
    fingers = max(1, records // 5)
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        caps = list(pool.map(lambda k: fv.extract(_synth.render_capture(seed, k // 3, k % 3)),
                             range(3 * fingers)))
        extra = list(pool.map(lambda f: fv.extract(_synth.render_capture(seed, f, 3)),
                              range(0, fingers, max(1, fingers // probes))))
    orders = [(0, 1, 2), (1, 2, 0), (2, 0, 1), (0, 2, 1), (1, 0, 2)]
    gallery = fv.Gallery()
    k = 0
    while len(gallery) < records:
        f, o = k % fingers, orders[(k // fingers) % len(orders)]
        gallery.append(b"".join(caps[3 * f + i] for i in o))
        k += 1
    return gallery, extra[:probes]


def timed(fn):
    t = time.perf_counter()
    result = fn()
    return result, time.perf_counter() - t


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--records", type=int, default=5000)
    ap.add_argument("--probes", type=int, default=96)
    ap.add_argument("--workers", type=int, nargs="*", default=[2, 4])
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args()

    gallery, probes = build(args.records, args.probes)
    n = len(probes)
    print(f"gallery {len(gallery)} records, {n} probes, {os.cpu_count()} cores")
    ref, t = timed(lambda: [fv.identify(p, gallery) for p in probes])
    print(f"  one process, 1 thread      {n / t:8.1f} probes/s   ({sum(r is not None for r in ref)} matched)")
    with ThreadPoolExecutor(args.threads) as pool:
        got, t = timed(lambda: list(pool.map(lambda p: fv.identify(p, gallery), probes)))
    assert got == ref
    print(f"  one process, {args.threads} threads     {n / t:8.1f} probes/s")

    from dask.distributed import Client, LocalCluster
    for w in args.workers:
        with LocalCluster(n_workers=w, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            cg = ClusterGallery.scatter(client, gallery).wait()
            cg.identify_many(probes[:4])  # warm up the workers
            got, t = timed(lambda: cg.identify_many(probes))
            assert got == ref, "cluster results differ from one process"
            print(f"  LocalCluster, {w} workers     {n / t:8.1f} probes/s")


if __name__ == "__main__":
    main()
