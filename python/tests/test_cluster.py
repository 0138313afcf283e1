# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Identification on a Dask cluster must give, for every probe, exactly what
the library's identification gives on the whole gallery in one process."""

from __future__ import annotations

import os
import random
import sqlite3
from concurrent.futures import ThreadPoolExecutor

import pytest

import fingervein as fv
from conftest import THREADS, templates

distributed = pytest.importorskip("distributed")
from fingervein.cluster import ClusterGallery, ShardLost  # noqa: E402

T = fv.TEMPLATE_SIZE
FINGERS = range(300)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def tie_gallery():
    """2400 records (above 2000, so up to 20 candidates) full of ties:
    every finger gives records in several template orders, two of them
    with the same template 1, one with its template 1 and another finger's
    templates 2 and 3, and every record is stored twice."""
    caps = templates(FINGERS, 3)
    records = []
    for f in FINGERS:
        a, b, c = caps[f]
        other = caps[(f + 1) % len(FINGERS)]
        records += [a + b + c, a + c + b, b + c + a, a + other[1] + other[2]]
    records = records * 2
    random.Random(5).shuffle(records)
    return fv.Gallery(records)


@pytest.fixture(scope="module")
def probes(tie_gallery):
    genuine = templates(range(0, 300, 12), 4)           # capture 3 was never enrolled
    strangers = templates(range(5000, 5012), 1)         # fingers not in the gallery
    enrolled = templates(FINGERS, 3)
    ps = [ts[3] for ts in genuine.values()]
    ps += [enrolled[f][0] for f in range(3, 300, 30)]   # exact templates 1: heavy ties
    ps += [enrolled[f][2] for f in range(7, 300, 60)]
    ps += [ts[0] for ts in strangers.values()]
    return ps


@pytest.fixture(scope="module")
def reference(tie_gallery, probes):
    with ThreadPoolExecutor(THREADS) as pool:
        return list(pool.map(lambda p: fv.identify(p, tie_gallery), probes))


def test_cluster_identification_equals_one_process(client, tie_gallery, probes, reference):
    cg = ClusterGallery.scatter(client, tie_gallery).wait()
    assert len(cg) == len(tie_gallery) == 2400 and len(cg.shards) == 3
    assert cg.identify_many(probes) == reference
    # The probe set exercises matches, no-matches and the tie order: some
    # result is a record whose identical twin has a lower number, which a
    # stable or record-order tie rule would have chosen instead.
    matched = [r for r in reference if r is not None]
    assert matched and None in reference
    buf = tie_gallery.array
    twins_first = [r for r in matched
                   if any((buf[j] == buf[r - 1]).all() for j in range(r - 1))]
    assert twins_first


def test_shard_layout_and_batching_do_not_change_results(client, tie_gallery, probes, reference,
                                                         tmp_path_factory):
    path = tmp_path_factory.mktemp("g") / "gallery.bin"
    tie_gallery.save(path)
    cg = ClusterGallery.from_file(client, path, shards=7).wait()
    assert [c for _, c, _ in cg.shards] == [342, 343, 343, 343, 343, 343, 343]
    some = probes[::3]
    assert cg.identify_many(some, batch_size=4) == reference[::3]
    assert cg.identify(probes[0]) == reference[0]


@pytest.mark.parametrize("size, shards", [(40, 2), (1250, 3)], ids=["cap-5", "cap-12"])
def test_smaller_galleries_with_other_candidate_caps(client, tie_gallery, probes, size, shards):
    part = fv.Gallery([tie_gallery[i] for i in range(size)])
    some = probes[:10] + probes[-3:]
    cg = ClusterGallery.scatter(client, part, shards=shards)
    assert cg.identify_many(some) == [fv.identify(p, part) for p in some]


def test_records_enrolled_later_are_found_as_in_one_process(client, tie_gallery, probes):
    first = fv.Gallery([tie_gallery[i] for i in range(30)])
    more = [tie_gallery[i] for i in range(30, 75)]
    cg = ClusterGallery.scatter(client, first, shards=2)
    assert cg.extend(more[:20]) == list(range(31, 51))
    assert cg.extend(fv.Gallery(more[20:])) == list(range(51, 76)) and cg.extend([]) == []
    whole = fv.Gallery(list(first) + more)
    assert len(cg) == 75 and [n for n, _, _ in cg.shards] == [1, 16, 31, 51]
    some = probes[:8] + [whole[k][:fv.TEMPLATE_SIZE] for k in (2, 40, 70)]
    assert cg.identify_many(some) == [fv.identify(p, whole) for p in some]


def test_bad_probes_and_empty_galleries(client, tie_gallery, probes, tmp_path):
    cg = ClusterGallery.scatter(client, fv.Gallery([tie_gallery[0]]))
    with pytest.raises(ValueError, match="5776 bytes"):
        cg.identify(probes[0][:-1])
    with pytest.raises(TypeError, match="bytes-like"):
        cg.identify_many([probes[0], 7])
    # Not sent out: a blank probe and one that is not a template.
    blank = fv.extract(__import__("numpy").full((128, 320), 90, dtype="uint8"))
    with pytest.raises(ValueError, match="blank capture: no vein pixel: probe 1"):
        cg.identify_many([probes[0], blank])
    with pytest.raises(ValueError, match="corrupt template: probe: no head marker"):
        cg.identify(b"x" * fv.TEMPLATE_SIZE)
    assert ClusterGallery.scatter(client, fv.Gallery()).identify(probes[0]) is None
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    assert ClusterGallery.from_file(client, empty).wait().identify(probes[0]) is None


def test_shards_loaded_from_a_database_give_the_same_answers_and_names(
        client, tie_gallery, probes, reference, tmp_path_factory):
    d = tmp_path_factory.mktemp("db")
    key = d / "terminal.key"
    fv.database.key_generate(key)
    names = [f"record {n}" for n in range(1, len(tie_gallery) + 1)]
    for path, k in ((d / "plain.db", None), (d / "sealed.db", key)):
        with fv.Database.create(path, key=k) as db:
            db.add_many(zip(names, tie_gallery))
        cg = ClusterGallery.from_database(client, path, key=k, shards=5).wait()
        assert [c for _, c, _ in cg.shards] == [480] * 5
        some = probes if k is None else probes[::4]
        found = cg.identify_many(some)
        assert found == (reference if k is None else reference[::4])
        assert [cg.name(n) for n in found] == [None if n is None else f"record {n}" for n in found]
    # from_file takes a database too; without its key a sealed one is refused here.
    assert ClusterGallery.from_file(client, d / "plain.db", shards=2).identify(probes[0]) == \
        reference[0]
    with pytest.raises(fv.GalleryError, match="key file is needed"):
        ClusterGallery.from_database(client, d / "sealed.db")


def test_a_database_shard_that_is_damaged_or_changed_is_refused(client, tie_gallery, tmp_path):
    path = tmp_path / "g.db"
    with fv.Database.create(path) as db:
        db.add_many((f"r{i}", tie_gallery[i]) for i in range(40))
    with sqlite3.connect(path) as raw:
        raw.execute("UPDATE fingers SET digest = zeroblob(16) WHERE name = 'r30'")
    cg = ClusterGallery.from_database(client, path, shards=2)
    with pytest.raises(fv.GalleryError, match='finger "r30" \\(row 31\\)'):
        cg.wait()
    # A shard whose rows are no longer the fingers listed for it.
    from fingervein.cluster import _open_database_shard
    with pytest.raises(ValueError, match="changed while it was shared out"):
        _open_database_shard(str(path), None, 0, (1, 3), ["r0", "r2", "r1"])


def test_a_lost_shard_is_opened_again_only_from_the_file_listed(tie_gallery, tmp_path):
    # A cluster of its own: a worker is killed.  A shard opened again from a
    # file answered from whatever the file held then ([None, None, 3, 4, 5,
    # 1] for records 1 to 6); a scattered one raised a bare CancelledError.
    records = [tie_gallery[i] for i in range(6)]
    probes = [r[:T] for r in records]
    path = tmp_path / "g.bin"
    fv.Gallery(records).save(path)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as c:
        def kill(worker):
            try:
                c.run(os._exit, 1, workers=[worker])
            except Exception:  # the worker's connection closes as it dies
                pass

        from_file = ClusterGallery.from_file(c, path, shards=2).wait()
        expected = [fv.identify(p, fv.Gallery(records)) for p in probes]
        assert from_file.identify_many(probes) == expected
        fv.Gallery(records[::-1]).save(path)
        kill(from_file.shards[0][2])
        with pytest.raises(ValueError, match="changed or replaced since the gallery was shared out"):
            from_file.identify_many(probes)
        scattered = ClusterGallery.scatter(c, fv.Gallery(records), shards=2).wait()
        kill(scattered.shards[0][2])
        with pytest.raises(ShardLost, match="records 1 to 3 .* was lost with its worker"):
            scattered.identify_many(probes)


def test_a_database_changed_after_it_was_shared_out_is_refused(client, tie_gallery, tmp_path):
    path = tmp_path / "g.db"
    with fv.Database.create(path) as db:
        db.add_many((f"r{i}", tie_gallery[i]) for i in range(60))
    cg = ClusterGallery.from_database(client, path, shards=3).wait()
    probes = [tie_gallery[i][:T] for i in (3, 45)]
    first = fv.Gallery([tie_gallery[i] for i in range(60)])
    assert cg.identify_many(probes) == [fv.identify(p, first) for p in probes]
    with fv.Database(path) as db:
        db.remove("r50")
    with pytest.raises(ValueError, match="changed since it was shared out"):
        cg.identify_many(probes)
