# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""1:N identification over a gallery split across a Dask cluster.

The gallery is cut into contiguous shards, each held by one worker.  For a
batch of probes:

1. every shard computes the coarse scores of the probes against template 1
   of each of its records, on the worker that holds it, with the library's
   own coarse search (``fv_coarse_scores``, at the speed per record of one
   identification in one process);
2. the client joins the scores of all shards in record order (4 bytes per
   record and probe) and lets the library choose the candidates from them
   (``fv_select_candidates``: its own sort, so that equal scores fall
   exactly as they do in one process, and its candidate-count rule over the
   whole gallery, at most 20 candidates);
3. every shard hands over those of the candidate records it holds;
4. the client runs the rest of the library's cascade on the candidates
   (``fv_identify_candidates``, about a millisecond a probe).

The workers do nothing but the coarse search, which is nearly all of the
work; steps 2 to 4 of one batch of probes run while the workers score the
next batches.

The result is the one :func:`fingervein.identify` gives on the whole gallery
in one process: the same record number, or the same no-match, for every
probe.  A probe without any vein pixel never matches and costs nothing.

    from dask.distributed import Client, LocalCluster
    import fingervein as fv
    from fingervein.cluster import ClusterGallery

    client = Client(LocalCluster(n_workers=4, threads_per_worker=1))
    cg = ClusterGallery.from_database(client, "gallery.db")  # or .from_file, .scatter
    numbers = cg.identify_many(probes)                       # list of int | None
    [cg.name(n) for n in numbers]                            # finger names (None: no match)

A gallery database is shared out by row ids: the coordinating process lists
the fingers (names and ids, no record), and each worker opens the search
index of its id range itself, all of them at once (``fvg_index_open_range``:
640 bytes a finger in the worker's memory, read from the gallery's index
rows), and refuses it when it does not hold the rows listed (the gallery
changed in between).  Such a worker scores on its index and reads the
candidates' records from the gallery file, each checked to be the version
its index holds; a gallery changed since it was shared out is refused
(ValueError) instead of answered from other records.

The coarse tasks of all batches of a call are submitted at once, so the
workers never wait for the client.  Shard tasks run on the worker that holds the shard while it is
there.  When a worker is lost, a shard opened from a file is opened again
elsewhere, and only from the file that was listed: the file's identity
(inode, size and times) is taken when the gallery is shared out and checked
at every load of a shard (and, for a mapped shard, before every use), so a
file changed or replaced since raises ValueError instead of answering from
other records; a database shard is checked against the names listed.  A
scattered shard is lost with its worker: the call raises :class:`ShardLost`
naming it, and the gallery must be scattered again.
"""

from __future__ import annotations

import concurrent.futures
import itertools
import mmap as _mmap
import os
import weakref
from typing import Any, Iterable, List, Optional, Sequence, Tuple, Union

import distributed
import numpy as np

from . import _native
from ._typing import Buffer, PathLike
from .database import Database, is_database
from .errors import GalleryError, ShardLost
from .gallery import (RECORD_SIZE, Gallery, _first_bad_record, _open_regular, _read_range,
                      _refuse_shared_mapping)

__all__ = ["ClusterGallery", "ShardLost"]

# Tokens that name a batch of probes, so that its coarse scores and its
# candidates' records come from one view of each shard's index.
_batch_tokens = itertools.count()

# Scores held per batch, probes x records: about 64 MiB of uint32.
_SCORE_BUDGET = 16 * 1024 * 1024


class _Shard:
    """Records ``start + 1 .. start + count`` (1-based), on one worker."""

    __slots__ = ("start", "data", "mapped", "__weakref__")

    def __init__(self, start: int, data: np.ndarray, mapped: Optional[tuple] = None):
        self.start = start
        self.data = data  # count * RECORD_SIZE uint8, possibly memory-mapped
        self.mapped = mapped  # (path, descriptor, identity) of a mapped file

    @property
    def count(self) -> int:
        return self.data.size // RECORD_SIZE

    def check(self) -> None:
        """A mapped shard reads its file as it is now: before each use the
        file must still be the one listed, unchanged."""
        if self.mapped is not None:
            path, fd, identity = self.mapped
            _check_identity(path, os.fstat(fd), identity)


def _identity(st: os.stat_result) -> tuple:
    """What tells a record file from another or from a changed one, on every
    machine of a shared file system: inode, size, modification and change
    times."""
    return (st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)


def _check_identity(path: str, st: os.stat_result, identity: Optional[tuple]) -> None:
    if identity is not None and _identity(st) != tuple(identity):
        raise ValueError(f"{path}: changed or replaced since the gallery was shared out (its "
                         "records may be others now): share it out again")


# --- tasks (module level so that workers in other processes can run them) ---


def _open_shard(path: str, start: int, count: int, mmap: bool,
                identity: Optional[tuple] = None) -> _Shard:
    offset = start * RECORD_SIZE
    if count == 0:
        return _Shard(start, np.zeros(0, dtype=np.uint8))
    fd, size = _open_regular(path)
    keep = False
    try:
        _check_identity(path, os.fstat(fd), identity)
        if size < offset + count * RECORD_SIZE:
            raise ValueError(f"{path}: shorter than expected ({size} bytes)")
        mapped = None
        if mmap:
            # Mapped from the descriptor whose identity was checked.
            data = np.frombuffer(_mmap.mmap(fd, size, prot=_mmap.PROT_READ), dtype=np.uint8)
            data = data[offset:offset + count * RECORD_SIZE]
            mapped = (path, fd, identity)
        else:
            data = _read_range(fd, offset, count * RECORD_SIZE, path)
        _first_bad_record(data, path, start + 1)
        shard = _Shard(start, data, mapped)
        keep = mapped is not None
    finally:
        if not keep:
            os.close(fd)
    if keep:
        weakref.finalize(shard, os.close, fd)
    return shard


class _IndexShard:
    """Records ``start + 1 .. start + count`` of a gallery database, on one
    worker: the search index of their id range.  Each batch of probes
    scores on a view of the index and reads its candidates' records through
    the same view."""

    __slots__ = ("start", "count", "path", "index", "views", "opened_by", "__weakref__")

    def __init__(self, start: int, count: int, path: str, index, opened_by: tuple):
        self.start = start
        self.count = count
        self.path = path
        self.index = index
        self.views = {}  # batch token -> view
        self.opened_by = opened_by  # the arguments of _open_database_shard

    def __reduce__(self):
        # Sent to another process, a shard is opened there anew, from the
        # file and the rows listed.
        return (_open_database_shard, self.opened_by)

    def view(self, token):
        view = self.views.get(token)
        if view is None:
            view = self.index.view()
            if view.count != self.count:
                raise ValueError(f"{self.path}: records {self.start + 1} to "
                                 f"{self.start + self.count} are not the fingers listed (the "
                                 "gallery changed since it was shared out): share it out again")
            self.views[token] = view
        return view


def _open_database_shard(path: str, key: Optional[str], start: int, ids: Tuple[int, int],
                         names: List[str]):
    if not names:
        return _Shard(start, np.zeros(0, dtype=np.uint8))
    with Database(path, key=key, readonly=True) as db:
        index = db.index(*ids)
    view = index.view()
    if view.names() != names:
        raise ValueError(f"{path}: rows {ids[0]} to {ids[1]} are not the fingers listed (the "
                         "gallery changed while it was shared out): load it again")
    return _IndexShard(start, len(names), path, index, (path, key, start, ids, names))


def _make_shard(start: int, data: bytes) -> _Shard:
    return _Shard(start, np.frombuffer(data, dtype=np.uint8))


def _shard_coarse(shard, probes: bytes, token=None) -> np.ndarray:
    if isinstance(shard, _IndexShard):
        return shard.view(token).coarse_scores(probes)
    shard.check()
    return _native.coarse_scores(probes, shard.data)


# A probe's candidates: (record number, coarse score) pairs in the cascade's order.
Candidates = List[tuple]


def _select(*score_parts: np.ndarray) -> List[Candidates]:
    scores = np.concatenate(score_parts, axis=1) if len(score_parts) > 1 else score_parts[0]
    return [_native.select_candidates(row) for row in scores]


def _shard_fetch(shard, candidates: List[Candidates], token=None) -> dict:
    first, last = shard.start + 1, shard.start + shard.count
    wanted = sorted({n for c in candidates for n, _ in c if first <= n <= last})
    if isinstance(shard, _IndexShard):
        view = shard.view(token)
        shard.views.pop(token, None)
        try:
            data = view.records([n - shard.start for n in wanted])
        except GalleryError as exc:
            if getattr(exc, "status", "") == "FV_CHANGED":
                raise ValueError(f"{shard.path}: {exc} (the gallery changed since it was shared "
                                 "out): share it out again") from exc
            raise
        return {n: data[k * RECORD_SIZE:(k + 1) * RECORD_SIZE] for k, n in enumerate(wanted)}
    shard.check()
    out = {}
    for n in wanted:
        i = (n - 1 - shard.start) * RECORD_SIZE
        out[n] = shard.data[i:i + RECORD_SIZE].tobytes()
    return out


def _tail(probes: List[bytes], candidates: List[Candidates], total: int,
          *fetched: dict) -> List[Optional[int]]:
    records = {}
    for part in fetched:
        records.update(part)
    return [
        _native.cascade_tail(p, b"".join(records[n] for n, _ in c), c, total)
        for p, c in zip(probes, candidates)
    ]


class ClusterGallery:
    """A gallery held in shards by the workers of a Dask cluster."""

    def __init__(self, client: Any, shards: Sequence[Any], starts: Sequence[int],
                 counts: Sequence[int], workers: Sequence[str],
                 names: Optional[Sequence[Optional[str]]] = None):
        self.client = client
        self._shards = list(shards)
        self._starts = list(starts)
        self._counts = list(counts)
        self._workers = list(workers)
        self._names = list(names) if names is not None else [None] * sum(self._counts)

    # -- construction -----------------------------------------------------

    @staticmethod
    def _layout(client, count: int, shards: Optional[int]):
        workers = sorted(client.scheduler_info()["workers"])
        if not workers:
            raise ValueError("the cluster has no worker")
        n = shards if shards is not None else len(workers)
        n = max(1, min(n, count)) if count else 1
        bounds = [count * k // n for k in range(n + 1)]
        parts = [(bounds[k], bounds[k + 1] - bounds[k], workers[k % len(workers)]) for k in range(n)]
        return parts

    @classmethod
    def scatter(cls, client: Any, gallery: Union[Gallery, Buffer],
                shards: Optional[int] = None) -> "ClusterGallery":
        """Splits an in-memory gallery (a :class:`~fingervein.Gallery` or a
        bytes-like buffer of records) into ``shards`` parts (default: one
        per worker) and sends each to its worker."""
        if not isinstance(gallery, Gallery):
            gallery = Gallery.from_buffer(gallery)
        buf = gallery.buffer()
        parts = cls._layout(client, len(gallery), shards)
        futures = []
        for start, count, worker in parts:
            data = bytes(buf[start * RECORD_SIZE:(start + count) * RECORD_SIZE])
            [data_f] = client.scatter([data], workers=[worker], broadcast=False)
            futures.append(client.submit(_make_shard, start, data_f, workers=[worker],
                                         allow_other_workers=True, pure=False))
        return cls(client, futures, [p[0] for p in parts], [p[1] for p in parts],
                   [p[2] for p in parts], gallery.names)

    @classmethod
    def from_database(cls, client: Any, path: PathLike, key: Optional[PathLike] = None,
                      shards: Optional[int] = None) -> "ClusterGallery":
        """Lets every worker load its own part of a gallery database, every
        row checked (a damaged one raises GalleryError naming it, from
        :meth:`wait` or the first identification); ``key`` is the path of a
        sealed gallery's key file.  The fingers are listed here (names and
        row ids, no record) and each worker loads the rows of its id range.
        The paths must name the same files on every worker (a local cluster,
        or a shared file system)."""
        path = os.path.abspath(os.fspath(path))
        key = None if key is None else os.path.abspath(os.fspath(key))
        with Database(path, key=key, readonly=True) as db:
            if db.info["encrypted"] and key is None:
                raise GalleryError(f"{path}: the gallery is encrypted: its key file is needed "
                                   "to read records")
            entries = db.entries()
        parts = cls._layout(client, len(entries), shards)
        futures = []
        for start, count, worker in parts:
            rows = entries[start:start + count]
            ids = (rows[0].id, rows[-1].id) if rows else (0, 0)
            futures.append(client.submit(_open_database_shard, path, key, start, ids,
                                         [e.name for e in rows], workers=[worker],
                                         allow_other_workers=True, pure=False))
        return cls(client, futures, [p[0] for p in parts], [p[1] for p in parts],
                   [p[2] for p in parts], [e.name for e in entries])

    @classmethod
    def from_file(cls, client: Any, path: PathLike, shards: Optional[int] = None,
                  mmap: bool = False, key: Optional[PathLike] = None) -> "ClusterGallery":
        """Lets every worker read its own range of a gallery file (records
        end to end, each checked) into its memory; memory-mapped instead
        with ``mmap`` True, in which case the file must not be truncated
        while the shards are in use (a worker would die of SIGBUS), and a
        file that others may write is refused (see
        :meth:`fingervein.Gallery.load`).  A shard opened again after its
        worker was lost is read only from the file that was listed: a file
        changed or replaced since raises ValueError.  A
        gallery database is shared out as :meth:`from_database` does.  The
        path must name the same regular file on every worker (a local
        cluster, or a shared file system)."""
        if is_database(path):
            if mmap:
                raise ValueError(f"{os.fspath(path)}: a gallery database is loaded into memory "
                                 "(mmap is for record files)")
            return cls.from_database(client, path, key=key, shards=shards)
        path = os.path.abspath(os.fspath(path))
        fd, size = _open_regular(path)
        try:
            st = os.fstat(fd)
        finally:
            os.close(fd)
        if size % RECORD_SIZE != 0:
            raise ValueError(f"{path}: {size} bytes is not a whole number of {RECORD_SIZE}-byte records")
        if mmap:
            _refuse_shared_mapping(path, st)
        identity = _identity(st)
        parts = cls._layout(client, size // RECORD_SIZE, shards)
        futures = [
            client.submit(_open_shard, path, start, count, mmap, identity, workers=[worker],
                          allow_other_workers=True, pure=False)
            for start, count, worker in parts
        ]
        return cls(client, futures, [p[0] for p in parts], [p[1] for p in parts],
                   [p[2] for p in parts])

    def __len__(self) -> int:
        return sum(self._counts)

    def name(self, number: Optional[int]) -> Optional[str]:
        """The finger name of 1-based record ``number`` (None where none is
        known, and for ``number`` None)."""
        if number is None:
            return None
        if not 1 <= number <= len(self):
            raise IndexError(f"no record {number} in a gallery of {len(self)}")
        return self._names[number - 1]

    @property
    def shards(self) -> List[tuple]:
        """(first record number, record count, worker) of every shard."""
        return [(s + 1, c, w) for s, c, w in zip(self._starts, self._counts, self._workers)]

    def extend(self, records: Union[Gallery, Buffer, Iterable[Buffer]]) -> List[int]:
        """Enrols new records (a Gallery, a buffer of whole records or an
        iterable of records) at the end of the gallery, as one new shard on
        the worker that holds the fewest records; returns their numbers."""
        if isinstance(records, Gallery):
            new = records
        elif isinstance(records, (bytes, bytearray, memoryview)):
            new = Gallery.from_buffer(records)
        else:
            new = Gallery(records)
        if len(new) == 0:
            return []
        load = {w: 0 for w in self.client.scheduler_info()["workers"]}
        for w, c in zip(self._workers, self._counts):
            if w in load:
                load[w] += c
        worker = min(sorted(load), key=load.get)
        start = len(self)
        [data_f] = self.client.scatter([bytes(new.buffer())], workers=[worker], broadcast=False)
        self._shards.append(self.client.submit(_make_shard, start, data_f, workers=[worker],
                                               allow_other_workers=True, pure=False))
        self._starts.append(start)
        self._counts.append(len(new))
        self._workers.append(worker)
        self._names.extend(new.names)
        return list(range(start + 1, start + len(new) + 1))

    def _gather(self, futures):
        """The results of futures, or ShardLost naming the shard whose data
        went with its worker (instead of a bare CancelledError)."""
        try:
            return self.client.gather(futures)
        except concurrent.futures.CancelledError as exc:
            lost = [i for i, s in enumerate(self._shards) if s.status in ("lost", "cancelled")]
            which = ", ".join(f"records {self._starts[i] + 1} to {self._starts[i] + self._counts[i]}"
                              f" (worker {self._workers[i]})" for i in lost) or "a shard"
            raise ShardLost(f"the shard of {which} was lost with its worker: scatter the "
                            "gallery again (or share it out from a file or database, whose "
                            "shards are opened again elsewhere)") from exc

    def wait(self) -> "ClusterGallery":
        """Waits until every shard is loaded; raises the first load error."""
        distributed.wait(self._shards)
        for f in self._shards:
            if f.status != "finished":
                self._gather([f])  # raises its error
        return self

    # -- identification ---------------------------------------------------

    def identify(self, probe: Buffer) -> Optional[int]:
        """The 1-based number of the record that ``probe`` matches, or None."""
        return self.identify_many([probe])[0]

    def identify_many(self, probes: Iterable[Buffer],
                      batch_size: Optional[int] = None) -> List[Optional[int]]:
        """Identifies every probe; the results are in probe order."""
        try:
            probes = [bytes(memoryview(p).cast("B")) for p in probes]
        except TypeError as exc:
            raise TypeError(f"probes must be bytes-like templates: {exc}") from exc
        results: List[Optional[int]] = [None] * len(probes)
        # Each probe is checked before any is sent out, as fv.identify
        # checks it: a wrong size, a probe that is not a template and a
        # blank one (no vein pixel) raise ValueError.
        for k, p in enumerate(probes):
            if _native.is_blank(p):
                raise ValueError(f"blank capture: no vein pixel: probe {k}")
        active = list(range(len(probes)))
        total = len(self)
        if not active or total == 0:
            return results
        if batch_size is None:
            batch_size = max(1, min(32, _SCORE_BUDGET // total))
        c = self.client
        batches = []
        for b in range(0, len(active), batch_size):
            idx = active[b:b + batch_size]
            chunk = b"".join(probes[i] for i in idx)
            token = (id(self), next(_batch_tokens))
            scores = [
                c.submit(_shard_coarse, s, chunk, token, workers=[w], allow_other_workers=True,
                         pure=False)
                for s, w in zip(self._shards, self._workers)
            ]
            batches.append((idx, token, scores))
        for idx, token, scores in batches:
            candidates = _select(*self._gather(scores))
            # Ahead of the coarse tasks still queued on the workers.
            fetched = self._gather([
                c.submit(_shard_fetch, s, candidates, token, workers=[w], allow_other_workers=True,
                         pure=False, priority=1)
                for s, w in zip(self._shards, self._workers)
            ])
            for i, r in zip(idx, _tail([probes[i] for i in idx], candidates, total, *fetched)):
                results[i] = r
        return results

    def close(self) -> None:
        """Releases the shards on the workers."""
        for f in self._shards:
            f.release()
        self._shards = []
