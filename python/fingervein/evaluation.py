# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Accuracy figures of a dataset, in one process or on a Dask cluster.

The protocol and the figures are the command-line tool's ``eval``: both run
the one implementation of the protocol in the library's evaluation code
(reached through ``fingervein._native``), so the figures are the same bit
for bit.  Python reads and acquires the captures, fuses, searches and
compares (on threads, or as tasks on a Dask cluster); which capture plays
which part, and every rate and interval, come from that implementation.
In the terms of ISO/IEC 19795-1:

* A dataset is a directory of captures named ``fNNNN_cK.ext`` (finger NNNN,
  capture K), or a mapping ``{finger: [capture 0, capture 1, ...]}`` whose
  captures are uint8 images or 5776-byte templates.  Fingers are taken in
  ascending number, captures in ascending capture number.
* The last H fingers are held out (default: 10 % of the fingers, rounded
  to nearest, at least 1 from 5 fingers on); fingers with fewer than three
  captures are skipped.  Every capture of the others is acquired: read,
  located in its frame (``roi=True``) and extracted.  A capture that fails
  any of these, or whose template holds no vein pixel, is a failure to
  acquire (``fta``), counted and named.
* Enrolment: a finger presents its captures in order, at most ``attempts``
  of them (default 3).  As soon as three acquired captures are at hand they
  are fused; when the fusion is refused the next capture replaces the oldest
  of the three and fusion is tried again.  A finger still not enrolled is a
  failure to enrol (``fte``, reported at that number of attempts).
  The enrolled records go into a gallery database (:class:`fingervein.Database`,
  one transaction; ``gallery``: a new file to keep, else a temporary one),
  and everything after enrolment uses the records read back from it,
  checked.
* Searches (1:N): the captures of an enrolled finger after those it
  presented are mated searches, every capture of a held-out finger a
  non-mated search: ``fnir``, ``fpir``; ``cmc`` and ``dir_at_fpir`` (FPIR
  1 % and 0.1 %) rank the gallery by the 1:1 decision distances.
* Comparisons (1:1): the decision distance of :func:`fingervein.verify`
  (/ (100 x 2^24)) of each acquired mated capture with its own record
  (genuine pairs), and of each acquired search capture with every other
  record (impostor pairs); above ``max_impostor`` a deterministic sample is
  drawn.  ``fmr`` / ``fnmr`` at the library's threshold (1.49), the
  generalised FAR and FRR, ``eer``, and ``fnmr_at_fmr`` at 1 % and 0.1 %
  (resolved only from 3 / FMR impostor pairs on).
* Every rate is ``{"count", "trials", "rate", "ci95", "interval", "wilson"}``:
  ``ci95`` is the two-sided 95 % interval of the subsets bootstrap over
  fingers (``bootstrap`` resamples, ``seed``), the rule of three (one-sided)
  where nothing (or everything) was observed; ``interval`` names the kind;
  ``wilson`` the Wilson interval beside it.  ``rate`` and the intervals are
  None where there was no trial.  ``version`` names the library, this
  module and the protocol.

:func:`evaluate` runs in this process (on threads); with ``client=`` every
step (acquisition, fusion, identification, the 1:1 pairs) runs as
partitioned tasks on the cluster, and the figures are the same.
"""

from __future__ import annotations

import io
import json
import os
import re
import struct
import tempfile
import zlib
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import _native
from . import verify as _verify, identify as _identify, extract as _extract
from . import roi as _roi
from .database import Database
from ._typing import Buffer, Image, PathLike
from .gallery import Gallery, RECORD_SIZE, _open_regular, _read_range

__all__ = ["evaluate", "scan_dataset", "read_image", "metrics", "wilson_interval", "proportion"]

TEMPLATE_SIZE = _native.TEMPLATE_SIZE

_NAME = re.compile(r"^f(\d{1,8})_c(\d{1,8})\.([A-Za-z]+)$")
_KNOWN = {"png", "jpg", "jpeg", "bmp", "pgm", "ppm", "pnm", "fvt"}

# Why a capture was not acquired (the tool's words).
UNREADABLE = "unreadable"
NOT_LOCATED = "finger not located"
NOT_EXTRACTED = "not extracted"
NO_VEIN = "no vein pixel"
_REASONS = (UNREADABLE, NOT_LOCATED, NOT_EXTRACTED, NO_VEIN)
# The protocol's code of each outcome (0: acquired).
_CODES = {reason: code for code, reason in enumerate(_native.ACQUISITION_REASONS)}


# --- datasets ----------------------------------------------------------------


def scan_dataset(directory: PathLike) -> Dict[int, List[str]]:
    """{finger: [paths in ascending capture number]} of a dataset directory."""
    directory = os.fspath(directory)
    fingers: Dict[int, Dict[int, str]] = {}
    for name in os.listdir(directory):
        m = _NAME.match(name)
        if not m or m.group(3).lower() not in _KNOWN:
            continue
        f, c = int(m.group(1)), int(m.group(2))
        caps = fingers.setdefault(f, {})
        if c in caps:
            raise ValueError(f"{directory}: capture f{f:04d}_c{c} exists twice")
        caps[c] = os.path.join(directory, name)
    if not fingers:
        raise ValueError(f"{directory}: no capture files named like f0000_c0.png in this directory")
    return {f: [caps[c] for c in sorted(caps)] for f, caps in sorted(fingers.items())}


# Largest image file read, as the tool reads: 128 MiB.
MAX_IMAGE_FILE_BYTES = 128 << 20


def _image_size(w: int, h: int, path: str) -> None:
    """ValueError unless w x h is a size that extraction may be given."""
    if w <= 0 or h <= 0:
        raise ValueError(f"{path}: an image of {w} x {h} pixels")
    if w * h > _native.MAX_IMAGE_PIXELS:
        raise ValueError(f"{path}: {w} x {h} pixels, more than the {_native.MAX_IMAGE_PIXELS} "
                         "pixels that are read")


def _png_grey(data: bytes, path: str) -> np.ndarray:
    pos, idat, header, ended = 8, [], None, False
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if pos + 12 + length > len(data):
            raise ValueError(f"{path}: truncated PNG (a chunk runs past the end of the file)")
        body = data[pos + 8:pos + 8 + length]
        if header is None and kind != b"IHDR":
            raise ValueError(f"{path}: PNG without a header")
        if kind == b"IHDR":
            if length != 13:
                raise ValueError(f"{path}: PNG header of {length} bytes")
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            ended = True
            break
        pos += 12 + length
    if header is None:
        raise ValueError(f"{path}: PNG without a header")
    if not ended:
        raise ValueError(f"{path}: truncated PNG (no IEND chunk)")
    w, h, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 0 or interlace != 0:
        raise ValueError(f"{path}: only 8-bit grey, non-interlaced PNG files are read here")
    _image_size(w, h, path)
    # Never inflate more than the header's image needs: a few kilobytes of
    # compressed zeros must not become gigabytes.
    need = (w + 1) * h
    try:
        raw = zlib.decompressobj().decompress(b"".join(idat), need)
    except zlib.error as exc:
        raise ValueError(f"{path}: damaged PNG image data ({exc})") from None
    if len(raw) < need:
        raise ValueError(f"{path}: truncated PNG (image data for fewer rows than its header says)")
    raw = np.frombuffer(raw, dtype=np.uint8).reshape(h, w + 1)
    out = np.zeros((h, w), dtype=np.uint8)
    prior = np.zeros(w, dtype=np.int32)
    for y in range(h):
        kind, line = raw[y, 0], raw[y, 1:].astype(np.int32)
        if kind == 0:
            row = line
        elif kind == 1:
            row = np.cumsum(line) & 0xFF
        elif kind == 2:
            row = (line + prior) & 0xFF
        elif kind in (3, 4):
            row = np.zeros(w, dtype=np.int32)
            left = 0
            for x in range(w):
                up = int(prior[x])
                if kind == 3:
                    pred = (left + up) >> 1
                else:
                    upleft = int(prior[x - 1]) if x else 0
                    p = left + up - upleft
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                    pred = left if pa <= pb and pa <= pc else up if pb <= pc else upleft
                left = (int(line[x]) + pred) & 0xFF
                row[x] = left
        else:
            raise ValueError(f"{path}: bad PNG filter {kind}")
        out[y] = row
        prior = row.astype(np.int32)
    return out


def _pgm(data: bytes, path: str) -> np.ndarray:
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            end = data.find(b"\n", pos)
            if end < 0:
                raise ValueError(f"{path}: truncated PGM header")
            pos = end + 1
            continue
        end = pos
        while end < len(data) and data[end:end + 1].isdigit():
            end += 1
        if end == pos:
            raise ValueError(f"{path}: bad PGM header (a field is not a number)")
        fields.append(int(data[pos:end]))
        pos = end
    w, h, maxval = fields
    if maxval == 0:
        raise ValueError(f"{path}: PGM with maximum value 0")
    if maxval > 255:
        raise ValueError(f"{path}: only 8-bit PGM files are read here")
    _image_size(w, h, path)
    pos += 1
    if len(data) < pos + w * h:
        raise ValueError(f"{path}: truncated PGM ({len(data) - pos} of {w * h} pixel bytes)")
    pixels = np.frombuffer(data[pos:pos + w * h], dtype=np.uint8).reshape(h, w)
    if maxval == 255:
        return pixels.copy()
    if int(pixels.max()) > maxval:
        raise ValueError(f"{path}: PGM pixel above its maximum value {maxval}")
    # Other maximum values are scaled to 0..255, rounding to nearest, as the
    # tool does.
    scaled = (pixels.astype(np.uint32) * 255 + maxval // 2) // maxval
    return scaled.astype(np.uint8)


def _read_whole(path: str, limit: int) -> bytes:
    """A regular file's bytes, at most ``limit`` of them: a FIFO, a device
    or a directory is refused before anything is read."""
    fd, size = _open_regular(path)
    try:
        if size > limit:
            raise ValueError(f"{path}: {size} bytes, more than the {limit} that are read")
        return _read_range(fd, 0, size, path).tobytes()
    finally:
        os.close(fd)


def read_image(path: PathLike) -> np.ndarray:
    """An 8-bit grey image from a grey PNG, a binary PGM or a .npy file.
    Only regular files are read; truncated, damaged or oversized images
    (more than MAX_IMAGE_PIXELS pixels, files over 128 MiB) raise
    ValueError."""
    path = os.fspath(path)
    data = _read_whole(path, MAX_IMAGE_FILE_BYTES)
    if path.endswith(".npy"):
        try:
            image = np.load(io.BytesIO(data), allow_pickle=False)
        except (ValueError, EOFError) as exc:
            raise ValueError(f"{path}: not a readable .npy array ({exc})") from None
        if image.ndim != 2:
            raise ValueError(f"{path}: a .npy image must be two-dimensional, got {image.ndim} dimensions")
        _image_size(image.shape[1], image.shape[0], path)
        return image
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return _png_grey(data, path)
    if data[:2] == b"P5":
        return _pgm(data, path)
    raise ValueError(f"{path}: not a grey PNG or binary PGM file")


def _scan_numbered(directory) -> Dict[int, List[Tuple[int, str]]]:
    """{finger: [(capture number, path), ...]} of a dataset directory."""
    return {f: [(int(_NAME.match(os.path.basename(p)).group(2)), p) for p in paths]
            for f, paths in scan_dataset(directory).items()}


def _acquire(capture, roi: bool, label: str) -> tuple:
    """(template, None, None, quality bytes) for an acquired capture, else
    (None, reason, message, quality bytes or None): a path (image or .fvt),
    an image or a template; messages name the path, or the capture's label.
    Images are assessed as the tool assesses them (fvc_assess, located first
    with roi); a template's quality is its own (its veins)."""
    what = os.fspath(capture) if isinstance(capture, (str, os.PathLike)) else label
    try:
        if isinstance(capture, (str, os.PathLike)):
            if what.endswith(".fvt"):
                capture = _read_whole(what, TEMPLATE_SIZE)
            else:
                capture = read_image(what)
        if not (isinstance(capture, np.ndarray) and capture.ndim == 2):
            t = bytes(memoryview(capture).cast("B"))
            if len(t) != TEMPLATE_SIZE:
                raise ValueError(f"{what}: a template must be {TEMPLATE_SIZE} bytes, got {len(t)}")
            capture = None
    except (OSError, ValueError, TypeError) as exc:
        return None, UNREADABLE, str(exc), None
    if capture is not None:
        try:
            t, raw, measures = _native.assess(capture, not roi, None)
        except ValueError as exc:
            return None, NOT_EXTRACTED, f"{what}: {exc}", None
        if not measures["located"]:
            return None, NOT_LOCATED, f"{what}: {measures['not_located']}", raw
        if t is None:
            return None, NOT_EXTRACTED, f"{what}: extraction failed", raw
    else:
        try:
            raw, measures = _native.assess_template(t)
        except ValueError as exc:
            return None, NOT_EXTRACTED, f"{what}: {exc}", None
    if _native.is_blank(t):
        return None, NO_VEIN, f"{what}: the template holds no vein pixel", raw
    return t, None, None, raw


_SCORE = struct.Struct("<ii")  # fvc_quality begins with its score and its reason


# --- figures -----------------------------------------------------------------


def proportion(count: int, trials: int) -> dict:
    """A rate with its counts and intervals, as the report gives one whose
    trials are independent (the rule of three when nothing or everything was
    observed, else Wilson; Wilson beside); rate and intervals None without
    trials."""
    return json.loads(_native.rate_json(int(count), int(trials)))


def wilson_interval(x: int, n: int) -> Tuple[float, float]:
    """The 95 % Wilson score interval of x successes in n > 0 trials."""
    lo, hi = proportion(x, n)["wilson"]["ci95"]
    return lo, hi


def metrics(genuine: Sequence[float], impostor: Sequence[float]) -> dict:
    """EER (with its distance, counts and interval) and FNMR at FMR 1 % and
    0.1 % of two lists of decision distances."""
    return json.loads(_native.score_figures_json([float(d) for d in genuine],
                                                 [float(d) for d in impostor]))


# --- tasks -------------------------------------------------------------------


def _acquire_task(items: list) -> list:
    return [_acquire(*item) for item in items]


def _enrol_task(sequences: list) -> list:
    """Enrolment of each finger from its sequence of captures (template, or
    None where not acquired) and their qualities, by the protocol's rule
    (the capture library's enrolment session)."""
    return [_native.enrol_finger(captures, qualities, attempts)
            for captures, qualities, attempts in sequences]


def _verify_task(probes: List[bytes], gallery: bytes, pairs: np.ndarray, count: int) -> list:
    out = []
    for code in pairs.tolist():
        p, r = divmod(code, count)
        v = _verify(probes[p], gallery[r * RECORD_SIZE:(r + 1) * RECORD_SIZE])
        out.append((int(v.decision), bool(v.match)))
    return out


def _enrolment_gallery(items: List[Tuple[str, bytes]], path: Optional[str], key) -> Gallery:
    """The enrolled (name, record) pairs written to a gallery database in
    one transaction and read back from it, every record checked: a new
    database at ``path``, or a temporary one."""
    if path is None:
        with tempfile.TemporaryDirectory(prefix="fingervein.") as scratch:
            return _enrolment_gallery(items, os.path.join(scratch, "enrolment.db"), key)
    with Database.create(path, key=key) as db:
        if items:
            db.add_many(items)
        gallery = db.load()
    if gallery.names != [n for n, _ in items]:
        raise ValueError(f"{path}: the gallery does not hold what was enrolled into it")
    return gallery


def _chunks(items: list, size: int) -> List[list]:
    return [items[i:i + size] for i in range(0, len(items), size)]


def evaluate(dataset: Union[PathLike, Mapping[int, Sequence[Union[Image, Buffer]]]],
             holdout: Optional[int] = None, max_impostor: int = 20000,
             client: Optional[Any] = None, partitions: Optional[int] = None,
             threads: Optional[int] = None, attempts: int = 3, roi: bool = False,
             gallery: Optional[PathLike] = None, key: Optional[PathLike] = None,
             bootstrap: int = 1000, seed: int = 1, presentations: int = 1) -> dict:
    """Accuracy figures of a dataset (a directory or a finger mapping); see
    the module documentation.  With a Dask ``client`` every step runs on the
    cluster in about ``partitions`` tasks (default: 4 per worker thread); the
    paths of a directory dataset must be readable by the workers.
    ``gallery``: a new gallery database to enrol into and keep (default: a
    temporary one); ``key``: the key file that seals it.  ``bootstrap``
    resamples (0: Wilson intervals only) of the bootstrap over fingers,
    seeded with ``seed``.  ``presentations``: the presentations a person may
    make per identification (transaction-level FNIR and FPIR)."""
    if attempts < 3:
        raise ValueError(f"attempts must be at least 3, got {attempts}")
    gallery_path = None if gallery is None else os.fspath(gallery)
    if gallery_path is not None and os.path.lexists(gallery_path):
        raise ValueError(f"{gallery_path}: exists: the evaluation enrols into a new gallery database")
    if isinstance(dataset, (str, os.PathLike)):
        source = os.fspath(dataset)
        fingers = _scan_numbered(source)
    else:
        source = None
        fingers = {f: list(enumerate(caps)) for f, caps in sorted(dataset.items())}
    numbers = sorted(fingers)
    plan = _native.Evaluation([(f"f{f:04d}", [c for c, _ in fingers[f]]) for f in numbers],
                              -1 if holdout is None else int(holdout), int(attempts),
                              int(max_impostor), bool(roi), int(bootstrap), int(seed),
                              int(presentations))

    if client is not None:
        workers = client.scheduler_info()["workers"]
        slots = sum(w.get("nthreads", 1) for w in workers.values()) or 1
        parts = partitions or 4 * slots

        def run(fn, items):
            size = max(1, -(-len(items) // parts))
            futures = client.map(fn, _chunks(items, size), pure=False)
            return [x for part in client.gather(futures) for x in part]
    else:
        pool_size = threads or max(1, os.cpu_count() or 1)

        def run(fn, items):
            size = max(1, -(-len(items) // (4 * pool_size)))
            with ThreadPoolExecutor(pool_size) as pool:
                return [x for part in pool.map(fn, _chunks(items, size)) for x in part]

    # Acquisition of every capture of the plan.
    captures = plan.captures
    acquired = run(_acquire_task, [(fingers[numbers[k]][i][1], roi, plan.capture_label(n))
                                   for n, (k, i) in enumerate(captures)])
    templates = [t for t, _, _, _ in acquired]
    qualities = [q for _, _, _, q in acquired]
    plan.set_acquisition([0 if r is None else _CODES[r] for _, r, _, _ in acquired],
                         [m or "" for _, _, m, _ in acquired])
    scores = [_SCORE.unpack_from(q) if q is not None else (0, 0) for q in qualities]
    plan.set_quality([score for score, _ in scores], [reason != 0 for _, reason in scores])

    # Enrolment through the session.
    enrol = plan.enrol_fingers
    outcomes = run(_enrol_task, [([templates[c] for c in plan.captures_of(k)],
                                  [qualities[c] for c in plan.captures_of(k)], attempts)
                                 for k in enrol])
    plan.set_enrolment([(record is not None, fusions, presented, ok, fused, passed, after, calls)
                        for record, fusions, presented, ok, fused, passed, after, calls, _
                        in outcomes])
    enrolled = [(f"f{numbers[k]:04d}", o[0]) for k, o in zip(enrol, outcomes) if o[0] is not None]
    gallery_db = _enrolment_gallery(enrolled, gallery_path, key)
    count = len(gallery_db)

    # Searches: the record each acquired search finds.
    searches = plan.searches
    runnable = [i for i, (c, _) in enumerate(searches) if templates[c] is not None]
    found = [0] * len(searches)
    if count > 0 and runnable:
        probes_run = [templates[searches[i][0]] for i in runnable]
        if client is not None:
            from .cluster import ClusterGallery
            cg = ClusterGallery.scatter(client, gallery_db)
            results = cg.identify_many(probes_run)
            cg.close()
        else:
            with ThreadPoolExecutor(pool_size) as pool:
                results = list(pool.map(lambda p: _identify(p, gallery_db), probes_run))
        for i, r in zip(runnable, results):
            found[i] = r or 0
    plan.set_found(found)

    # Comparisons: every pair of the plan, as codes k * count + r over the
    # acquired searches k.
    position = {i: k for k, i in enumerate(runnable)}
    probes = [templates[searches[i][0]] for i in runnable]
    codes = np.array([position[s] * count + r for s, r in plan.pairs], dtype=np.int64)
    gallery_bytes = bytes(gallery_db.buffer())
    if client is not None and len(codes):
        [probes_f, gallery_f] = client.scatter([probes, gallery_bytes], broadcast=True)
        size = max(1, -(-len(codes) // parts))
        futures = [client.submit(_verify_task, probes_f, gallery_f, chunk, count, pure=False)
                   for chunk in np.array_split(codes, -(-len(codes) // size))]
        results = [x for part in client.gather(futures) for x in part]
    elif len(codes):
        results = run(lambda chunk: _verify_task(probes, gallery_bytes, np.array(chunk), count),
                      codes.tolist())
    else:
        results = []
    plan.set_decisions([d for d, _ in results], [m for _, m in results])

    report = json.loads(plan.report(f"fingervein.evaluation {_native.__version__}"))
    return {"dataset": source, "gallery": gallery_path, **report}
