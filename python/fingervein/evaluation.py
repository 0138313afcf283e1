"""Accuracy figures of a dataset, in one process or on a Dask cluster.

The protocol and the figures are those of the command-line tool's ``eval``,
in the terms of ISO/IEC 19795-1, each rate with the counts behind it and a
95 % interval:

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
  non-mated search.  ``fnir`` = mated searches that do not return their own
  record (no match, wrong finger, or not acquired) / mated searches;
  ``fpir`` = non-mated searches that return any record / non-mated searches.
* Comparisons (1:1): the decision distance of :func:`fingervein.verify`
  (/ (100 x 2^24)) of each acquired mated capture with its own record
  (genuine pairs), and of each acquired search capture with every other
  record (impostor pairs); above ``max_impostor`` a deterministic sample
  (the tool's own) is drawn.  ``fmr`` / ``fnmr`` are the library's own
  decisions at its threshold (1.49); ``generalised_far`` = FMR (1 - FTA)
  (1 - FTE) and ``generalised_frr`` = FTE + (1 - FTE) FTA + (1 - FTE)
  (1 - FTA) FNMR; ``eer`` is where FMR and FNMR cross, interpolated
  linearly; ``fnmr_at_fmr`` gives FNMR at the largest threshold whose FMR
  is at most 1 % and 0.1 %, resolved only from 3 / FMR impostor pairs on.
* Every rate is ``{"count", "trials", "rate", "ci95", "interval"}``: the
  95 % Wilson interval, or the rule of three ([0, 3 / trials]) when nothing
  was observed; ``rate`` and ``ci95`` are None where there was no trial.

:func:`evaluate` runs in this process (on threads); with ``client=`` every
step (acquisition, fusion, identification, the 1:1 pairs) runs as
partitioned tasks on the cluster, and the figures are the same.
"""

from __future__ import annotations

import bisect
import io
import math
import os
import re
import struct
import tempfile
import zlib
from concurrent.futures import ThreadPoolExecutor
from typing import Dict, List, Optional, Sequence, Tuple

import numpy as np

from . import _native
from . import verify as _verify, identify as _identify, fuse as _fuse, extract as _extract
from . import roi as _roi
from .database import Database
from .gallery import Gallery, RECORD_SIZE, open_regular, read_range

__all__ = ["evaluate", "scan_dataset", "read_image", "metrics", "wilson_interval", "proportion"]

TEMPLATE_SIZE = _native.TEMPLATE_SIZE
_MASK = (1 << 64) - 1
_Z95 = 1.959963984540054       # 0.975 quantile of the standard normal distribution
_FMR_TARGETS = (0.01, 0.001)

_NAME = re.compile(r"^f(\d{1,8})_c(\d{1,8})\.([A-Za-z]+)$")
_KNOWN = {"png", "jpg", "jpeg", "bmp", "pgm", "ppm", "pnm", "fvt"}

# Why a capture was not acquired (the tool's words).
UNREADABLE = "unreadable"
NOT_LOCATED = "finger not located"
NOT_EXTRACTED = "not extracted"
NO_VEIN = "no vein pixel"
_REASONS = (UNREADABLE, NOT_LOCATED, NOT_EXTRACTED, NO_VEIN)


# --- datasets ----------------------------------------------------------------


def scan_dataset(directory) -> Dict[int, List[str]]:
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
    fd, size = open_regular(path)
    try:
        if size > limit:
            raise ValueError(f"{path}: {size} bytes, more than the {limit} that are read")
        return read_range(fd, 0, size, path).tobytes()
    finally:
        os.close(fd)


def read_image(path) -> np.ndarray:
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
    """(template, None, None) for an acquired capture, else (None, reason,
    message): a path (image or .fvt), an image or a template; messages name
    the path, or the capture's label."""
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
        return None, UNREADABLE, str(exc)
    if capture is not None:
        if roi:
            try:
                capture = _roi(capture)
            except ValueError as exc:
                return None, NOT_LOCATED, f"{what}: {exc}"
        try:
            t = _extract(capture)
        except ValueError as exc:
            return None, NOT_EXTRACTED, f"{what}: {exc}"
    if _native.is_blank(t):
        return None, NO_VEIN, f"{what}: the template holds no vein pixel"
    return t, None, None


# --- figures -----------------------------------------------------------------


def wilson_interval(x: int, n: int) -> Tuple[float, float]:
    """The 95 % Wilson score interval of x successes in n > 0 trials (the
    tool's arithmetic, operation for operation)."""
    nn = float(n)
    p = x / nn
    z2 = _Z95 * _Z95
    denom = 1.0 + z2 / nn
    centre = (p + z2 / (2.0 * nn)) / denom
    half = _Z95 * math.sqrt(p * (1.0 - p) / nn + z2 / (4.0 * nn * nn)) / denom
    return max(0.0, centre - half), min(1.0, centre + half)


def _interval(x: int, n: int) -> Tuple[float, float, str]:
    if x == 0:
        return 0.0, min(1.0, 3.0 / n), "rule of three"
    lo, hi = wilson_interval(x, n)
    return lo, hi, "wilson"


def proportion(count: int, trials: int) -> dict:
    """A rate with its counts and 95 % interval (Wilson; the rule of three
    when nothing was observed); rate and interval None without trials."""
    if trials == 0:
        return {"count": count, "trials": 0, "rate": None, "ci95": None, "interval": None}
    lo, hi, method = _interval(count, trials)
    return {"count": count, "trials": trials, "rate": count / trials, "ci95": [lo, hi],
            "interval": method}


def _bounds(p: dict) -> Tuple[float, float, float]:
    return p["rate"], p["ci95"][0], p["ci95"][1]


def _generalised(fmr: dict, fnmr: dict, fta: dict, fte: dict) -> Tuple[dict, dict]:
    unresolved = {"rate": None, "ci95": None, "interval": None}
    if fta["trials"] == 0 or fte["trials"] == 0:
        return dict(unresolved), dict(unresolved)
    a, a_lo, a_hi = _bounds(fta)
    f, f_lo, f_hi = _bounds(fte)
    far = frr = dict(unresolved)
    how = "from the parts' intervals"
    if fmr["trials"]:
        m, m_lo, m_hi = _bounds(fmr)
        far = {"rate": m * (1.0 - a) * (1.0 - f),
               "ci95": [m_lo * (1.0 - a_hi) * (1.0 - f_hi), m_hi * (1.0 - a_lo) * (1.0 - f_lo)],
               "interval": how}
    if fnmr["trials"]:
        def g(n, aa, ff):
            return ff + (1.0 - ff) * aa + (1.0 - ff) * (1.0 - aa) * n
        n, n_lo, n_hi = _bounds(fnmr)
        frr = {"rate": g(n, a, f), "ci95": [g(n_lo, a_lo, f_lo), g(n_hi, a_hi, f_hi)],
               "interval": how}
    return far, frr


def _det_curve(genuine: Sequence[float], impostor: Sequence[float]):
    if not genuine or not impostor:
        return [], []
    g, im = sorted(genuine), sorted(impostor)
    thresholds = sorted(set(g) | set(im))
    ng, ni = float(len(g)), float(len(im))
    curve = [(0.0, 1.0)]
    for t in thresholds:
        curve.append((bisect.bisect_right(im, t) / ni, 1.0 - bisect.bisect_right(g, t) / ng))
    return curve, thresholds


def _eer(genuine: Sequence[float], impostor: Sequence[float]) -> dict:
    curve, thresholds = _det_curve(genuine, impostor)
    g, im = sorted(genuine), sorted(impostor)
    for k in range(len(curve) - 1):
        d0 = curve[k][1] - curve[k][0]
        d1 = curve[k + 1][1] - curve[k + 1][0]
        if d0 > 0.0 and d1 <= 0.0:
            a = d0 / (d0 - d1)
            t1 = thresholds[k]
            t0 = t1 if k == 0 else thresholds[k - 1]
            fmr = proportion(bisect.bisect_right(im, t1), len(im))
            fnmr = proportion(len(g) - bisect.bisect_right(g, t1), len(g))
            return {"resolved": True,
                    "rate": curve[k][0] + a * (curve[k + 1][0] - curve[k][0]),
                    "threshold": t0 + a * (t1 - t0),
                    "ci95": [min(fmr["ci95"][0], fnmr["ci95"][0]),
                             max(fmr["ci95"][1], fnmr["ci95"][1])],
                    "measured_at": t1, "fmr": fmr, "fnmr": fnmr}
    return {"resolved": False}


def _fnmr_at_fmr(genuine: Sequence[float], impostor: Sequence[float], target: float) -> dict:
    needed = math.ceil(3.0 / target - 1e-9)
    out = {"fmr_target": target, "needed_impostor_pairs": needed, "resolved": False}
    if not genuine or len(impostor) < needed:
        return out
    g, im = sorted(genuine), sorted(impostor)
    allowed = math.floor(target * float(len(im)))
    threshold = None
    for t in sorted(set(g) | set(im)):
        if bisect.bisect_right(im, t) > allowed:
            break
        threshold = t
    accepted_im = 0 if threshold is None else bisect.bisect_right(im, threshold)
    accepted_g = 0 if threshold is None else bisect.bisect_right(g, threshold)
    out.update(resolved=True, threshold=threshold, fmr=proportion(accepted_im, len(im)),
               fnmr=proportion(len(g) - accepted_g, len(g)))
    return out


def metrics(genuine: Sequence[float], impostor: Sequence[float]) -> dict:
    """EER (with its distance, counts and interval) and FNMR at FMR 1 % and
    0.1 % of two lists of decision distances."""
    return {"eer": _eer(genuine, impostor),
            "fnmr_at_fmr": [_fnmr_at_fmr(genuine, impostor, t) for t in _FMR_TARGETS]}


def _stats(v: Sequence[float]):
    if not v:
        return None
    s = sorted(v)
    total = 0.0
    for d in s:
        total += d
    return {"min": s[0], "median": s[len(s) // 2], "mean": total / len(s), "max": s[-1]}


def _mix(x: int) -> int:
    x = (x + 0x9E3779B97F4A7C15) & _MASK
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & _MASK
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & _MASK
    return x ^ (x >> 31)


def _sample(total: int, keep: int) -> List[int]:
    """The tool's deterministic sample of ``keep`` of ``total`` impostor
    pairs (Floyd's method), as ascending indices; nothing is listed but the
    sample."""
    if keep >= total:
        return list(range(total))
    taken, state = set(), 0x5EED5EED
    for j in range(total - keep, total):
        state = _mix(state)
        t = state % (j + 1)
        taken.add(j if t in taken else t)
    return sorted(taken)


# --- tasks -------------------------------------------------------------------


def _acquire_task(items: list) -> list:
    return [_acquire(*item) for item in items]


def _enrol_task(sequences: list) -> list:
    """Enrolment of each finger from its (capture number, template or None)
    sequence: (record or None, fusions, presented, acquired, fused numbers)."""
    out = []
    for captures in sequences:
        window, fusions, presented, acquired, record, fused = [], 0, 0, 0, None, None
        for number, t in captures:
            presented += 1
            if t is None:
                continue
            acquired += 1
            window = (window + [(number, t)])[-3:]
            if len(window) < 3:
                continue
            fusions += 1
            record = _fuse(*(w[1] for w in window))
            if record is not None:
                fused = [w[0] for w in window]
                break
        out.append((record, fusions, presented, acquired, fused))
    return out


def _verify_task(probes: List[bytes], gallery: bytes, pairs: np.ndarray, count: int) -> list:
    out = []
    for code in pairs.tolist():
        p, r = divmod(code, count)
        v = _verify(probes[p], gallery[r * RECORD_SIZE:(r + 1) * RECORD_SIZE])
        out.append((_native.distance_value(v.decision), v.match))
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


def evaluate(dataset, holdout: Optional[int] = None, max_impostor: int = 20000,
             client=None, partitions: Optional[int] = None, threads: Optional[int] = None,
             attempts: int = 3, roi: bool = False, gallery=None, key=None) -> dict:
    """Accuracy figures of a dataset (a directory or a finger mapping); see
    the module documentation.  With a Dask ``client`` every step runs on the
    cluster in about ``partitions`` tasks (default: 4 per worker thread); the
    paths of a directory dataset must be readable by the workers.
    ``gallery``: a new gallery database to enrol into and keep (default: a
    temporary one); ``key``: the key file that seals it."""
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
    n = len(numbers)
    if holdout is None:
        holdout = max(1, (n + 5) // 10) if n >= 5 else 0
    if holdout >= n:
        raise ValueError(f"holdout {holdout} leaves no finger to enrol ({n} fingers)")

    def name(k: int) -> str:
        return f"f{numbers[k]:04d}"

    enrol, skipped, used = [], [], []   # used: (finger index, capture number, capture)
    for k, f in enumerate(numbers):
        held = k >= n - holdout
        if not held and len(fingers[f]) < 3:
            skipped.append(name(k))
            continue
        if not held:
            enrol.append(k)
        used += [(k, c, cap) for c, cap in fingers[f]]
    if not enrol:
        raise ValueError("no finger has three captures to enrol")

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

    # Acquisition.
    acquired = run(_acquire_task, [(cap, roi, f"{name(k)}_c{c}") for k, c, cap in used])
    by_finger: Dict[int, List[Tuple[int, Optional[bytes]]]] = {}
    failed, by_reason = [], {r: 0 for r in _REASONS}
    for (k, c, _), (t, reason, message) in zip(used, acquired):
        by_finger.setdefault(k, []).append((c, t))
        if reason is not None:
            by_reason[reason] += 1
            failed.append({"capture": f"{name(k)}_c{c}", "reason": reason, "message": message})
    fta = proportion(len(failed), len(used))

    # Enrolment with retries.
    outcomes = run(_enrol_task, [by_finger[k][:attempts] for k in enrol])
    enrolled_records: List[Tuple[str, bytes]] = []
    own: Dict[int, int] = {}
    first_search: Dict[int, int] = {}
    enrolled, not_enrolled = [], []
    fusions = presented = refused = too_few = 0
    for k, (record, tries, shown, ok, fused) in zip(enrol, outcomes):
        fusions += tries
        presented += shown
        first_search[k] = shown
        if record is None:
            refused += tries > 0
            too_few += tries == 0
            not_enrolled.append({"finger": name(k),
                                 "reason": "fusion refused" if tries else
                                 "fewer than three captures acquired",
                                 "fusions": tries, "captures_presented": shown,
                                 "captures_acquired": ok})
        else:
            enrolled_records.append((name(k), record))
            own[k] = len(enrolled_records)
            enrolled.append({"finger": name(k), "record": own[k], "captures": fused,
                             "fusions": tries})
    gallery = _enrolment_gallery(enrolled_records, gallery_path, key)
    count = len(gallery)
    fte = proportion(len(enrol) - count, len(enrol))

    # Searches: (template or None, own record or 0).
    searches: List[Tuple[Optional[bytes], int]] = []
    for k in range(n):
        caps = by_finger.get(k, [])
        if k >= n - holdout:
            searches += [(t, 0) for _, t in caps]
        elif k in own:
            searches += [(t, own[k]) for _, t in caps[first_search[k]:]]
    runnable = [i for i, (t, _) in enumerate(searches) if t is not None]
    found: List[Optional[int]] = [None] * len(searches)
    if count > 0 and runnable:
        probes_run = [searches[i][0] for i in runnable]
        if client is not None:
            from .cluster import ClusterGallery
            cg = ClusterGallery.scatter(client, gallery)
            results = cg.identify_many(probes_run)
            cg.close()
        else:
            with ThreadPoolExecutor(pool_size) as pool:
                results = list(pool.map(lambda p: _identify(p, gallery), probes_run))
        for i, r in zip(runnable, results):
            found[i] = r
    correct = wrong = missed = mated_fta = non_mated_fta = false_positives = 0
    mated = non_mated = 0
    for (t, o), r in zip(searches, found):
        if o == 0:
            non_mated += 1
            non_mated_fta += t is None
            false_positives += r is not None
        else:
            mated += 1
            if t is None:
                mated_fta += 1
            elif r == o:
                correct += 1
            elif r is None:
                missed += 1
            else:
                wrong += 1
    fnir = proportion(mated - correct, mated) if count else proportion(0, 0)
    fpir = proportion(false_positives, non_mated) if count else proportion(0, 0)

    # Comparisons: codes k * count + r over the acquired searches k,
    # genuine pairs first, then the impostor pairs (sampled by index).
    probes = [searches[i][0] for i in runnable]
    owners = [searches[i][1] for i in runnable]
    genuine_codes = [k * count + o - 1 for k, o in enumerate(owners) if o]
    genuine_fingers = len({o for o in owners if o})
    prefix = [0]
    for o in owners:
        prefix.append(prefix[-1] + count - (1 if o else 0))
    impostor_total = prefix[-1] if count else 0
    sampled = impostor_total > max_impostor
    impostor_codes = []
    for index in _sample(impostor_total, max_impostor):
        k = bisect.bisect_right(prefix, index) - 1
        r = index - prefix[k]
        if owners[k] and r >= owners[k] - 1:
            r += 1
        impostor_codes.append(k * count + r)
    all_codes = np.array(genuine_codes + impostor_codes, dtype=np.int64)
    gallery_bytes = bytes(gallery.buffer())
    if client is not None and len(all_codes):
        [probes_f, gallery_f] = client.scatter([probes, gallery_bytes], broadcast=True)
        size = max(1, -(-len(all_codes) // parts))
        futures = [client.submit(_verify_task, probes_f, gallery_f, chunk, count, pure=False)
                   for chunk in np.array_split(all_codes, -(-len(all_codes) // size))]
        results = [x for part in client.gather(futures) for x in part]
    elif len(all_codes):
        results = run(lambda chunk: _verify_task(probes, gallery_bytes, np.array(chunk), count),
                      all_codes.tolist())
    else:
        results = []
    ng = len(genuine_codes)
    genuine = [d for d, _ in results[:ng]]
    impostor = [d for d, _ in results[ng:]]
    fnmr = proportion(sum(not m for _, m in results[:ng]), len(genuine))
    fmr = proportion(sum(m for _, m in results[ng:]), len(impostor))
    far, frr = _generalised(fmr, fnmr, fta, fte)
    figures = metrics(genuine, impostor)

    return {
        "dataset": source,
        "gallery": gallery_path,
        "protocol": {
            "fingers": n,
            "enrolment_fingers": len(enrol),
            "held_out_fingers": holdout,
            "skipped_fingers": skipped,
            "attempts": attempts,
            "finger_localisation": roi,
            "threshold": _native.distance_value(_native.MATCH_LIMIT),
            "max_impostor_pairs": max_impostor,
        },
        "acquisition": {
            "captures": len(used),
            "acquired": len(used) - len(failed),
            "fta": fta,
            "failures_by_reason": by_reason,
            "failed_captures": failed,
        },
        "enrolment": {
            "fte": fte,
            "attempts": attempts,
            "enrolled": count,
            "fusions": fusions,
            "captures_presented": presented,
            "fusion_refused": refused,
            "too_few_acquired": too_few,
            "enrolled_fingers": enrolled,
            "not_enrolled_fingers": not_enrolled,
        },
        "verification": {
            "genuine_pairs": len(genuine),
            "genuine_fingers": genuine_fingers,
            "impostor_pairs": len(impostor),
            "impostor_pairs_total": impostor_total,
            "impostor_sampled": sampled,
            "fmr": fmr,
            "fnmr": fnmr,
            "generalised_far": far,
            "generalised_frr": frr,
            **figures,
            "genuine_distance": _stats(genuine),
            "impostor_distance": _stats(impostor),
        },
        "identification": {
            "gallery_records": count,
            "mated_searches": fnir["trials"],
            "non_mated_searches": fpir["trials"],
            "fnir": fnir,
            "fpir": fpir,
            "correct": correct,
            "wrong_finger": wrong,
            "no_match": missed,
            "mated_fta": mated_fta,
            "non_mated_fta": non_mated_fta,
        },
    }
