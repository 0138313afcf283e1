"""Accuracy figures of a dataset, in one process or on a Dask cluster.

The protocol and the figures are those of the command-line tool's ``eval``:

* A dataset is a directory of captures named ``fNNNN_cK.ext`` (finger NNNN,
  capture K), or a mapping ``{finger: [capture 0, capture 1, ...]}`` whose
  captures are uint8 images or 5776-byte templates.  Fingers are taken in
  ascending number, captures in ascending capture number.
* The last H fingers are held out (default: 10 % of the fingers, rounded
  to nearest, at least 1 from 5 fingers on).  Every other finger with at
  least three captures is enrolled from its first three (fusion); those
  with fewer are skipped.  The further captures of an enrolled finger are
  genuine probes; every capture of a held-out finger is an open-set probe.
* Identification: each probe against the gallery of all accepted records.
  ``rank1_rate`` = genuine probes identified as their own record / genuine
  probes; ``false_identification_rate`` = open-set probes identified as
  any record / open-set probes.
* Verification: the decision distance of :func:`fingervein.verify` (the
  smallest compared distance, / (100 x 2^24); 5.0 for a blank probe).
  Genuine pairs: each genuine probe with its own record.  Impostor pairs:
  every other (probe, record) pair; above ``max_impostor`` a deterministic
  sample (the tool's own) is compared.  ``fmr`` / ``fnmr`` are the
  library's own decisions at its threshold (1.49); ``eer`` is where FMR
  and FNMR cross, interpolated linearly; ``fnmr_at_fmr_1pct`` and
  ``fnmr_at_fmr_0_1pct`` are the smallest FNMR at any threshold whose FMR
  is at most 1 % and 0.1 %.

:func:`evaluate` runs in this process (on threads); with ``client=`` every
step (reading and extraction, fusion, identification, the 1:1 pairs) runs
as partitioned tasks on the cluster, and the figures are the same.
"""

from __future__ import annotations

import bisect
import os
import re
import struct
import zlib
from concurrent.futures import ThreadPoolExecutor
from typing import Dict, List, Mapping, Optional, Sequence

import numpy as np

from . import _native
from . import verify as _verify, identify as _identify, fuse as _fuse, extract as _extract
from .gallery import Gallery, RECORD_SIZE

__all__ = ["evaluate", "scan_dataset", "read_image", "metrics"]

TEMPLATE_SIZE = _native.TEMPLATE_SIZE
DISTANCE_SCALE = 1677721600.0  # 100 x 2^24
NO_DISTANCE = 5.0              # a probe that cannot be compared (no vein pixel)
_MASK = (1 << 64) - 1

_NAME = re.compile(r"^f(\d{1,8})_c(\d{1,8})\.([A-Za-z]+)$")
_KNOWN = {"png", "jpg", "jpeg", "bmp", "pgm", "ppm", "pnm", "tga", "gif", "fvt"}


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


def _png_grey(data: bytes, path: str) -> np.ndarray:
    pos, idat, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError(f"{path}: PNG without a header")
    w, h, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 0 or interlace != 0:
        raise ValueError(f"{path}: only 8-bit grey, non-interlaced PNG files are read here")
    raw = np.frombuffer(zlib.decompress(b"".join(idat)), dtype=np.uint8).reshape(h, w + 1)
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
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    w, h, maxval = fields
    if maxval > 255:
        raise ValueError(f"{path}: only 8-bit PGM files are read here")
    pos += 1
    return np.frombuffer(data[pos:pos + w * h], dtype=np.uint8).reshape(h, w).copy()


def read_image(path) -> np.ndarray:
    """An 8-bit grey image from a grey PNG, a binary PGM or a .npy file."""
    path = os.fspath(path)
    if path.endswith(".npy"):
        return np.load(path)
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return _png_grey(data, path)
    if data[:2] == b"P5":
        return _pgm(data, path)
    raise ValueError(f"{path}: not a grey PNG or binary PGM file")


def _template_of(capture) -> bytes:
    """A capture as a template: a path (image or .fvt), an image or a template."""
    if isinstance(capture, (str, os.PathLike)):
        path = os.fspath(capture)
        if path.endswith(".fvt"):
            with open(path, "rb") as f:
                capture = f.read()
        else:
            return _extract(read_image(path))
    if isinstance(capture, np.ndarray) and capture.ndim == 2:
        return _extract(capture)
    t = bytes(memoryview(capture).cast("B"))
    if len(t) != TEMPLATE_SIZE:
        raise ValueError(f"a template must be {TEMPLATE_SIZE} bytes, got {len(t)}")
    return t


# --- figures -----------------------------------------------------------------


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


def metrics(genuine: Sequence[float], impostor: Sequence[float]) -> dict:
    """EER (and its distance) and FNMR at FMR 1 % and 0.1 % of two lists of
    decision distances."""
    curve, thresholds = _det_curve(genuine, impostor)
    eer, eer_threshold = 0.0, 0.0
    if curve:
        eer_threshold = thresholds[-1]
        for k in range(len(curve) - 1):
            d0 = curve[k][1] - curve[k][0]
            d1 = curve[k + 1][1] - curve[k + 1][0]
            if d0 > 0.0 and d1 <= 0.0:
                a = d0 / (d0 - d1)
                t1 = thresholds[k]
                t0 = t1 if k == 0 else thresholds[k - 1]
                eer_threshold = t0 + a * (t1 - t0)
                eer = curve[k][0] + a * (curve[k + 1][0] - curve[k][0])
                break

    def fnmr_at(target):
        best = 1.0
        for fmr, fnmr in curve:
            if fmr <= target:
                best = min(best, fnmr)
        return best

    return {"eer": eer, "eer_threshold": eer_threshold,
            "fnmr_at_fmr_1pct": fnmr_at(0.01), "fnmr_at_fmr_0_1pct": fnmr_at(0.001)}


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


def _sample(pairs: np.ndarray, keep: int) -> np.ndarray:
    """The tool's deterministic sample: a partial Fisher-Yates shuffle, then
    back to pair order."""
    pairs = pairs.copy()
    total, state = len(pairs), 0x5EED5EED
    for i in range(keep):
        state = _mix(state)
        j = i + state % (total - i)
        pairs[[i, j]] = pairs[[j, i]]
    return np.sort(pairs[:keep])


def _distance(v) -> tuple:
    if v.blank:
        return NO_DISTANCE, False
    return float(v.decision) / DISTANCE_SCALE, v.match


# --- tasks -------------------------------------------------------------------


def _templates_task(captures: list) -> List[bytes]:
    return [_template_of(c) for c in captures]


def _fuse_task(triples: list) -> list:
    return [_fuse(*t) for t in triples]


def _verify_task(probes: List[bytes], gallery: bytes, pairs: np.ndarray, count: int) -> list:
    out = []
    for code in pairs.tolist():
        p, r = divmod(code, count)
        out.append(_distance(_verify(probes[p], gallery[r * RECORD_SIZE:(r + 1) * RECORD_SIZE])))
    return out


def _chunks(items: list, size: int) -> List[list]:
    return [items[i:i + size] for i in range(0, len(items), size)]


def evaluate(dataset, holdout: Optional[int] = None, max_impostor: int = 20000,
             client=None, partitions: Optional[int] = None, threads: Optional[int] = None) -> dict:
    """Accuracy figures of a dataset (a directory or a finger mapping); see
    the module documentation.  With a Dask ``client`` every step runs on the
    cluster in about ``partitions`` tasks (default: 4 per worker thread); the
    paths of a directory dataset must be readable by the workers."""
    if isinstance(dataset, (str, os.PathLike)):
        source = os.fspath(dataset)
        fingers = scan_dataset(source)
    else:
        source = None
        fingers = {f: list(caps) for f, caps in sorted(dataset.items())}
    numbers = sorted(fingers)
    n = len(numbers)
    if holdout is None:
        holdout = max(1, (n + 5) // 10) if n >= 5 else 0
    if holdout >= n:
        raise ValueError(f"holdout {holdout} leaves no finger to enrol ({n} fingers)")

    enrol, skipped, used = [], [], []   # used: (finger index, capture)
    for k, f in enumerate(numbers):
        held = k >= n - holdout
        if not held and len(fingers[f]) < 3:
            skipped.append(f"f{f:04d}")
            continue
        if not held:
            enrol.append(k)
        used += [(k, c) for c in fingers[f]]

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

    templates = run(_templates_task, [c for _, c in used])
    by_finger: Dict[int, List[bytes]] = {}
    for (k, _), t in zip(used, templates):
        by_finger.setdefault(k, []).append(t)

    fused = run(_fuse_task, [tuple(by_finger[k][:3]) for k in enrol])
    gallery = Gallery()
    own: Dict[int, int] = {}
    rejected = []
    for k, record in zip(enrol, fused):
        if record is None:
            rejected.append(f"f{numbers[k]:04d}")
        else:
            own[k] = gallery.append(record)
    count = len(gallery)

    probes, owners = [], []
    genuine_probes = open_probes = 0
    for k in range(n):
        ts = by_finger.get(k, [])
        if k >= n - holdout:
            probes += ts
            owners += [0] * len(ts)
            open_probes += len(ts)
        elif k in own:
            probes += ts[3:]
            owners += [own[k]] * len(ts[3:])
            genuine_probes += len(ts[3:])

    found: List[Optional[int]] = [None] * len(probes)
    if count > 0 and probes:
        if client is not None:
            from .cluster import ClusterGallery
            cg = ClusterGallery.scatter(client, gallery)
            found = cg.identify_many(probes)
            cg.close()
        else:
            with ThreadPoolExecutor(pool_size) as pool:
                found = list(pool.map(lambda p: _identify(p, gallery), probes))
    correct = wrong = missed = false_ids = 0
    for o, r in zip(owners, found):
        if o == 0:
            false_ids += r is not None
        elif r == o:
            correct += 1
        elif r is None:
            missed += 1
        else:
            wrong += 1

    # Pairs as probe * count + record (0-based): genuine first, then impostors.
    codes = np.arange(len(probes) * count, dtype=np.int64)
    own_of = np.repeat(np.array(owners, dtype=np.int64), count)
    is_genuine = own_of == (codes % max(count, 1)) + 1
    genuine_codes, impostor_codes = codes[is_genuine], codes[~is_genuine]
    impostor_total = len(impostor_codes)
    sampled = impostor_total > max_impostor
    if sampled:
        impostor_codes = _sample(impostor_codes, max_impostor)
    all_codes = np.concatenate([genuine_codes, impostor_codes])
    gallery_bytes = bytes(gallery.buffer())
    if client is not None and len(all_codes):
        [probes_f, gallery_f] = client.scatter([probes, gallery_bytes], broadcast=True)
        size = max(1, -(-len(all_codes) // parts))
        futures = [client.submit(_verify_task, probes_f, gallery_f, chunk, count, pure=False)
                   for chunk in np.array_split(all_codes, -(-len(all_codes) // size))]
        results = [x for part in client.gather(futures) for x in part]
    else:
        results = run(lambda chunk: _verify_task(probes, gallery_bytes, np.array(chunk), count),
                      all_codes.tolist())
    ng = len(genuine_codes)
    genuine = [d for d, _ in results[:ng]]
    impostor = [d for d, _ in results[ng:]]
    false_non_matches = sum(not m for _, m in results[:ng])
    false_matches = sum(m for _, m in results[ng:])

    def rate(a, b):
        return a / b if b else 0.0

    figures = metrics(genuine, impostor)
    return {
        "dataset": source,
        "fingers": n,
        "images": len(used),
        "held_out_fingers": holdout,
        "skipped_fingers": skipped,
        "enrolment": {"attempted": len(enrol), "accepted": count, "rejected": len(rejected),
                      "rejected_fingers": rejected},
        "identification": {
            "gallery_records": count,
            "genuine_probes": genuine_probes,
            "rank1_correct": correct,
            "rank1_rate": rate(correct, genuine_probes),
            "wrong_finger": wrong,
            "no_match": missed,
            "open_set_probes": open_probes,
            "false_identifications": false_ids,
            "false_identification_rate": rate(false_ids, open_probes),
        },
        "verification": {
            "threshold": _native.MATCH_LIMIT / DISTANCE_SCALE,
            "genuine_pairs": len(genuine),
            "impostor_pairs": len(impostor),
            "impostor_pairs_total": impostor_total,
            "impostor_sampled": sampled,
            "false_matches": false_matches,
            "false_non_matches": false_non_matches,
            "fmr": rate(false_matches, len(impostor)),
            "fnmr": rate(false_non_matches, len(genuine)),
            **figures,
            "genuine_distance": _stats(genuine),
            "impostor_distance": _stats(impostor),
        },
    }
