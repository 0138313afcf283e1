# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""The package's functions as a user calls them: extraction, fusion,
identification, verification, galleries, threads and diagnostics."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import fingervein as fv
from conftest import image

T = fv.TEMPLATE_SIZE
R = fv.RECORD_SIZE


# --- extraction ----------------------------------------------------------


def test_extract_gives_a_framed_deterministic_template():
    img = image(0, 0)
    t = fv.extract(img)
    assert isinstance(t, bytes) and len(t) == T
    assert t[:2] == b"\xfe\xfe" and t[-3:] == b"\xfa\xfd\xfd"
    assert fv.extract(img.copy()) == t


@pytest.mark.parametrize(
    "view",
    [
        lambda a: np.asfortranarray(a),
        lambda a: np.pad(a, ((0, 0), (0, 7)))[:, :-7],
        lambda a: np.repeat(a, 2, axis=1)[:, ::2],
    ],
    ids=["fortran", "row-padding", "column-stride"],
)
def test_extract_reads_strided_arrays_like_contiguous_ones(view):
    img = image(1, 0)
    v = view(img)
    assert np.array_equal(v, img)
    assert fv.extract(v) == fv.extract(img)


def test_extract_takes_the_smallest_image_the_library_accepts():
    assert len(fv.extract(np.zeros((33, 81), dtype=np.uint8))) == T


@pytest.mark.parametrize(
    "bad, error, message",
    [
        (np.zeros((128, 320), dtype=np.float32), TypeError, "dtype uint8"),
        (np.zeros((128, 320), dtype=np.int16), TypeError, "dtype uint8"),
        (np.zeros((128, 320, 3), dtype=np.uint8), ValueError, "2-dimensional"),
        (np.zeros(128 * 320, dtype=np.uint8), ValueError, "2-dimensional"),
        (np.zeros((128, 80), dtype=np.uint8), ValueError, "too small"),
        (np.zeros((32, 320), dtype=np.uint8), ValueError, "too small"),
        ([[0] * 320] * 128, TypeError, "numpy.ndarray"),
        (b"\0" * (128 * 320), TypeError, "numpy.ndarray"),
    ],
    ids=["float32", "int16", "3-d", "1-d", "width-80", "height-32", "list", "bytes"],
)
def test_extract_refuses_bad_images(bad, error, message):
    with pytest.raises(error, match=message):
        fv.extract(bad)


# --- argument checks of the template functions -----------------------------


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda t, r: fv.identify(t[:-1], r), ValueError, "probe must be 5776 bytes"),
        (lambda t, r: fv.identify(t + b"\0", r), ValueError, "probe must be 5776 bytes"),
        (lambda t, r: fv.identify(t, r + b"\0"), ValueError, "whole 17328-byte records"),
        (lambda t, r: fv.identify(t, r[:100]), ValueError, "whole 17328-byte records"),
        (lambda t, r: fv.identify(12, r), TypeError, "bytes-like"),
        (lambda t, r: fv.identify(b"x" * T, b"y" * 3 * T), ValueError,
         "^corrupt template: probe: no head marker"),
        (lambda t, r: fv.identify(bytes(T), r), ValueError, "^corrupt template: probe"),
        (lambda t, r: fv.identify(t, r, threads=-1), ValueError,
         "^invalid argument: threads: -1 is negative"),
        (lambda t, r: fv.verify(b"x" * T, r), ValueError, "^corrupt template: probe"),
        (lambda t, r: fv.verify(t, r[:T]), ValueError, "record must be 17328 bytes"),
        (lambda t, r: fv.verify(t[:10], r), ValueError, "probe must be 5776 bytes"),
        (lambda t, r: fv.fuse(t, t, t[:-8]), ValueError, "template 3 must be 5776 bytes"),
        (lambda t, r: fv.fuse("x" * T, t, t), TypeError, "bytes-like"),
        (lambda t, r: fv.fuse(t, b"x" * T, t), ValueError,
         "^corrupt template: template2: no head marker"),
        (lambda t, r: fv.Gallery().append(r[:-1]), ValueError, "17328 bytes"),
    ],
    ids=["short-probe", "long-probe", "partial-record", "short-gallery", "int-probe",
         "x-probe", "zero-probe", "negative-threads", "verify-x-probe", "verify-short-record",
         "verify-short-probe", "fuse-short", "fuse-str", "fuse-x-template", "append-short"],
)
def test_wrong_values_raise_value_error_and_wrong_types_type_error(small_set, call, error,
                                                                   message):
    t = small_set[0][0]
    r = t * 3
    with pytest.raises(error, match=message):
        call(t, r)


# --- fusion --------------------------------------------------------------


def test_fusion_writes_a_record_of_the_three_templates_and_leaves_inputs(small_set, enrolled):
    gallery, numbers = enrolled
    f = next(iter(numbers))
    inputs = [bytearray(t) for t in small_set[f][:3]]
    record = fv.fuse(*inputs)
    assert record == gallery[numbers[f] - 1] and len(record) == R
    assert [bytes(b) for b in inputs] == small_set[f][:3]
    # The record holds the same three templates, in an order of the library's choosing.
    assert sorted(record[k * T:(k + 1) * T] for k in range(3)) == sorted(small_set[f][:3])


def test_fusion_rejects_a_blank_capture_and_disagreeing_fingers(small_set, blank_template):
    a = small_set
    assert fv.fuse(a[0][0], a[0][1], blank_template) is None
    assert fv.fuse(a[0][0], a[1][0], a[2][0]) is None


def test_fusion_says_why(small_set, enrolled, blank_template):
    gallery, numbers = enrolled
    f = next(iter(numbers))
    ts = small_set[f][:3]
    ok = fv.fusion(*ts)
    assert ok.accepted and ok.record == gallery[numbers[f] - 1] and ok.reason == "accepted"
    assert ok.rule in ("close", "near")
    # The order names the capture in each slot of the record.
    assert [ok.record[k * T:(k + 1) * T] for k in range(3)] == [ts[i - 1] for i in ok.order]
    far = fv.fusion(small_set[0][0], small_set[1][0], small_set[2][0])
    assert far.record is None and far.rule == "far" and far.reason == "the captures do not agree"
    assert sum(d > fv.FUSION_FIRST_LIMIT for d in (far.d12, far.d13, far.d23)) >= 2
    blank = fv.fusion(ts[0], blank_template, ts[2])
    assert blank.record is None and blank.rule == "blank" and blank.blank_capture == 2
    assert blank.reason == "capture 2 has no vein pixel" and blank.d12 is None
    twice = fv.fusion(ts[0], ts[1], ts[0])
    assert twice.record is None and twice.reason == "captures 1 and 3 are the same capture"


# --- identification and verification -----------------------------------


def test_the_first_template_of_every_record_identifies_that_record(enrolled):
    gallery, numbers = enrolled
    for n in numbers.values():
        assert fv.identify(gallery[n - 1][:T], gallery) == n


@pytest.mark.parametrize(
    "as_buffer",
    [lambda g: g, lambda g: bytes(g.buffer()), lambda g: bytearray(g.buffer()),
     lambda g: g.array, lambda g: g.buffer()],
    ids=["Gallery", "bytes", "bytearray", "ndarray", "memoryview"],
)
def test_identify_accepts_any_record_buffer(small_set, enrolled, as_buffer):
    gallery, numbers = enrolled
    f, n = list(numbers.items())[-1]
    assert fv.identify(small_set[f][0], as_buffer(gallery)) == n


def test_blank_probe_and_empty_gallery_never_match(small_set, enrolled, blank_template):
    gallery, _ = enrolled
    with pytest.raises(ValueError, match="^blank capture: no vein pixel: probe: no vein pixel"):
        fv.identify(blank_template, gallery)
    assert fv.identify(small_set[0][0], fv.Gallery()) is None
    assert fv.identify(small_set[0][0], b"") is None
    v = fv.verify(blank_template, gallery[0])
    assert v.blank and not v.match and v.distances == (None, None, None) and v.decision is None


def test_verify_agrees_with_identification_on_one_record(small_set, enrolled):
    """With a single record the cascade has one candidate and runs the same
    stages as verify, so the two must agree on every pair."""
    gallery, numbers = enrolled
    outcomes = set()
    for f, ts in small_set.items():
        for probe in (ts[3], ts[4]):
            for record in gallery:
                v = fv.verify(probe, record)
                assert fv.identify(probe, record) == (1 if v.match else None)
                if v.d1 > fv.REJECT_FIRST_LIMIT:
                    assert v.d2 is None and v.d3 is None and not v.match
                else:
                    assert v.match == (v.decision <= fv.MATCH_LIMIT) and v.decision == min(v.distances)
                outcomes.add((v.match, v.d2 is None))
    # Genuine matches and quick rejections both occur among these pairs.
    assert (True, False) in outcomes and (False, True) in outcomes


def test_identify_shares_its_coarse_search_over_threads(small_set, enrolled):
    gallery, numbers = enrolled
    # More than 1024 records, so that the search is cut into parts.
    big = fv.Gallery(list(gallery) * (1100 // len(gallery) + 1))
    probes = [ts[c] for ts in small_set.values() for c in (3, 4)]
    one = [fv.identify(p, big) for p in probes]
    assert any(r is not None for r in one)
    assert [fv.identify(p, big, threads=4) for p in probes] == one


def test_check_tells_a_damaged_record_from_a_sound_one(enrolled, blank_template):
    gallery, _ = enrolled
    record = gallery[0]
    c = fv.check(record)
    assert c.ok and len(c.templates) == 3 and all(t[0] == "sound" and t[3] > 0 for t in c.templates)
    damaged = bytearray(record)
    damaged[T + 100] ^= 1
    c = fv.check(bytes(damaged))
    assert not c.ok and c.status == "corrupt template" and c.templates[1][0] == "bad CRC"
    assert fv.check(blank_template).templates[0][0] == "no vein pixel"
    with pytest.raises(ValueError):
        fv.check(record[:100])


def test_a_record_template_verifies_at_distance_zero(small_set, enrolled):
    gallery, numbers = enrolled
    f, n = next(iter(numbers.items()))
    record = gallery[n - 1]
    v = fv.verify(record[:T], record)
    assert v.match and v.d1 == 0 and v.coarse_score == 0 and v.direction_score == 0


def test_threads_give_the_results_of_serial_calls(small_set, enrolled):
    gallery, _ = enrolled
    # Blank captures are refused by identify; the others are searched for.
    probes = [ts[c] for ts in small_set.values() for c in (0, 3, 4) if fv.check(ts[c]).ok]
    serial = [fv.identify(p, gallery) for p in probes]
    verifies = [fv.verify(p, gallery[0]) for p in probes]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(lambda p: fv.identify(p, gallery), probes)) == serial
        assert list(pool.map(lambda p: fv.verify(p, gallery[0]), probes)) == verifies
        imgs = [image(f, 0) for f in range(8)]
        assert list(pool.map(fv.extract, imgs)) == [fv.extract(i) for i in imgs]


# --- galleries -----------------------------------------------------------


def test_gallery_append_len_and_access(small_set):
    records = [b"".join(small_set[f][:3]) for f in range(5)]
    g = fv.Gallery()
    assert [g.append(r) for r in records] == [1, 2, 3, 4, 5]
    assert len(g) == 5 and g[0] == records[0] and g[-1] == records[4] and list(g) == records
    assert g.array.shape == (5, R) and bytes(g.buffer()) == b"".join(records)
    with pytest.raises(IndexError):
        g[5]
    with pytest.raises(ValueError):
        g.array[0, 0] = 1  # read-only view


def test_gallery_file_round_trip_memory_mapped(tmp_path, small_set):
    records = [b"".join(small_set[f][:3]) for f in range(4)]
    path = tmp_path / "gallery.bin"
    fv.Gallery(records).save(path)
    assert path.read_bytes() == b"".join(records)
    for mmap in (True, False):
        g = fv.Gallery.load(path, mmap=mmap)
        assert g.mapped == mmap and list(g) == records
        assert fv.identify(records[2][:T], g) == 3
        # Appending to a mapped gallery copies it; the file stays as it was.
        assert g.append(records[0]) == 5 and not g.mapped and g[4] == records[0]
    assert path.read_bytes() == b"".join(records)


def test_gallery_load_refuses_a_partial_record_and_takes_an_empty_file(tmp_path):
    bad = tmp_path / "bad.bin"
    bad.write_bytes(b"\0" * (R + 1))
    with pytest.raises(ValueError, match="whole number"):
        fv.Gallery.load(bad)
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    assert len(fv.Gallery.load(empty)) == 0


# --- diagnostics ---------------------------------------------------------


def test_import_changes_no_setting_and_diagnostics_switch_on_request():
    script = textwrap.dedent(
        """
        import ctypes, sys, numpy as np, fingervein as fv
        img = np.full((64, 128), 100, dtype=np.uint8)
        # The library the module loaded, as a C host of the same process
        # calls it: its entry points keep printing on standard output.
        lib = ctypes.CDLL("libfingervein.so.1")
        out = ctypes.create_string_buffer(5776)
        def entry_point():
            lib.VynorImgExtractFeature(img.ctypes.data, 128, 64, out)
            libc.fflush(None)
        libc = ctypes.CDLL(None)
        fv.extract(img)
        print("python prints", flush=True)
        entry_point()
        fv.set_diagnostics(True)
        assert fv.diagnostics()
        fv.extract(img)
        fv.set_diagnostics(False)
        fv.extract(img)
        entry_point()
        sys.stdout.flush()
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, env=os.environ,
                         check=True).stdout.decode("latin-1").splitlines()
    one = ["AvgGray = 100", "11", "22", "33", "44", "55", "66", "77", "88", "99", "10", "11", "12"]
    # fv.extract is silent but while switched on; the C entry point prints
    # its lines whatever the module did.
    assert out == ["python prints"] + one * 3
