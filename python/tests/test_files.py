# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Gallery files and images against hostile or careless use: files that
shrink, are not regular or cannot be written, non-contiguous records, images
beyond the size limit, damaged dataset images and captures given twice."""

from __future__ import annotations

import os
import resource
import stat
import subprocess
import sys
import textwrap
import threading
import zlib

import numpy as np
import pytest

import fingervein as fv
from conftest import image

T = fv.TEMPLATE_SIZE
R = fv.RECORD_SIZE


@pytest.fixture(scope="module")
def records(small_set):
    return [b"".join(small_set[f][:3]) for f in range(3)]


def run_python(script: str, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True,
                          text=True, env=os.environ, **kwargs)


def test_a_loaded_gallery_survives_its_file_shrinking(tmp_path, records, small_set):
    path = tmp_path / "g.bin"
    fv.Gallery(records).save(path)
    g = fv.Gallery.load(path)
    assert not g.mapped
    path.write_bytes(b"")  # truncated in place
    assert fv.identify(small_set[1][3], g) == fv.identify(small_set[1][3], fv.Gallery(records))


def test_a_mapped_gallery_whose_file_shrinks_raises_instead_of_dying(tmp_path, records, small_set):
    # In a child process: SIGBUS would end it, not the test run.
    path = tmp_path / "g.bin"
    fv.Gallery(records).save(path)
    probe = tmp_path / "probe.fvt"
    probe.write_bytes(small_set[1][3])
    r = run_python(f"""
        import fingervein as fv
        g = fv.Gallery.load({str(path)!r}, mmap=True)
        assert g.mapped
        with open({str(path)!r}, "r+b") as f:
            f.truncate({R})
        try:
            fv.identify(open({str(probe)!r}, "rb").read(), g)
        except ValueError as e:
            print("refused:", e)
    """)
    assert r.returncode == 0, r.stderr
    assert "refused:" in r.stdout and "shrank" in r.stdout


@pytest.mark.parametrize("kind", ["fifo", "dev-zero", "directory"])
def test_paths_that_are_not_regular_files_are_refused_unread(tmp_path, kind):
    path = tmp_path / "g.bin"
    if kind == "fifo":
        os.mkfifo(path)  # a read would wait for a writer for ever
    elif kind == "dev-zero":
        path.symlink_to("/dev/zero")  # a read would never end
    else:
        path.mkdir()
    with pytest.raises(ValueError, match="not a regular file"):
        fv.Gallery.load(path)
    with pytest.raises(ValueError, match="not a regular file"):
        fv.Gallery.load(path, mmap=True)
    from fingervein.cluster import ClusterGallery
    with pytest.raises(ValueError, match="not a regular file"):
        ClusterGallery.from_file(None, path)  # refused before the cluster is asked


@pytest.mark.parametrize(
    "view",
    [
        lambda r: np.repeat(np.frombuffer(r, dtype=np.uint8), 2)[::2],
        lambda r: np.stack([np.zeros(R, np.uint8), np.frombuffer(r, np.uint8)], axis=1)[:, 1],
        lambda r: memoryview(np.repeat(np.frombuffer(r, dtype=np.uint8), 3))[1::3],
    ],
    ids=["every-other-byte", "column", "strided-memoryview"],
)
def test_append_copies_a_record_that_is_not_contiguous(records, view):
    v = view(records[0])
    g = fv.Gallery()
    assert g.append(v) == 1 and g[0] == records[0]
    with pytest.raises(ValueError, match="17328 bytes"):
        g.append(v[:-1])


def test_save_creates_owner_only_files_and_keeps_what_it_replaces(tmp_path, records):
    g = fv.Gallery(records)
    new = tmp_path / "new.bin"
    g.save(new)
    assert stat.S_IMODE(os.stat(new).st_mode) == 0o600
    # A replaced file keeps its mode within 0600: records are never opened
    # to the group or others.
    for before, after in ((0o640, 0o600), (0o400, 0o400)):
        kept = tmp_path / f"kept{before:o}.bin"
        kept.write_bytes(b"old")
        os.chmod(kept, before)
        g.save(kept)
        assert stat.S_IMODE(os.stat(kept).st_mode) == after and kept.read_bytes() == bytes(g.buffer())
    link = tmp_path / "link.bin"
    link.symlink_to("target.bin")  # dangling: the target is created
    g.save(link)
    assert link.is_symlink() and (tmp_path / "target.bin").read_bytes() == bytes(g.buffer())
    fifo = tmp_path / "out.fifo"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()))
    reader.start()
    g.save(fifo)
    reader.join()
    assert stat.S_ISFIFO(os.stat(fifo).st_mode) and received == [bytes(g.buffer())]
    assert not [n for n in os.listdir(tmp_path) if n.startswith(".fv")]


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root (files of another owner)")
def test_save_never_hands_records_to_another_user(tmp_path, records):
    g = fv.Gallery(records)
    theirs = tmp_path / "theirs.bin"
    theirs.write_bytes(b"theirs")
    os.chmod(theirs, 0o666)
    os.chown(theirs, 65534, 65534)
    with pytest.raises(PermissionError, match="belongs to another user"):
        g.save(theirs)
    assert theirs.read_bytes() == b"theirs"
    # Nor through another user's link in a shared sticky directory (/tmp).
    shared = tmp_path / "shared"
    shared.mkdir()
    os.chmod(shared, 0o1777)
    victim = tmp_path / "root_only"
    victim.write_bytes(b"secret")
    (shared / "planted.bin").symlink_to(victim)
    os.lchown(shared / "planted.bin", 65534, 65534)
    with pytest.raises(PermissionError, match="symbolic link of another user"):
        g.save(shared / "planted.bin")
    assert victim.read_bytes() == b"secret"


def test_a_mapped_gallery_is_searched_only_as_it_was_checked(tmp_path, records, small_set):
    path = tmp_path / "g.bin"
    fv.Gallery(records).save(path)
    os.chmod(path, 0o660)  # others may write it: not mapped
    with pytest.raises(ValueError, match="others may write it"):
        fv.Gallery.load(path, mmap=True)
    os.chmod(path, 0o600)
    g = fv.Gallery.load(path, mmap=True)
    probe = small_set[1][3]
    assert fv.identify(probe, g) == fv.identify(probe, fv.Gallery(records))
    # A damaged record written into the mapped file after the load's checks
    # gave "no match"; now the write is caught before the search.
    with open(path, "r+b") as f:
        f.seek(R + T + 3000)
        byte = f.read(1)
        f.seek(R + T + 3000)
        f.write(bytes([byte[0] ^ 1]))
    with pytest.raises(ValueError, match="written while in use"):
        fv.identify(probe, g)
    with pytest.raises(ValueError, match="template 2 fails its CRC check"):
        fv.Gallery.load(path, mmap=True)


def test_a_failed_save_keeps_the_old_file_and_leaves_no_temporary(tmp_path, records):
    path = tmp_path / "g.bin"
    path.write_bytes(b"old")

    def small_files():  # in the child: files of at most 4 KiB
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    r = run_python(f"""
        import fingervein as fv
        g = fv.Gallery.from_buffer(bytes({2 * R}))  # more than 4 KiB
        try:
            g.save({str(path)!r})
        except OSError as e:
            print("failed:", e.strerror)
    """, preexec_fn=small_files)
    assert r.returncode == 0, r.stderr
    assert "failed: File too large" in r.stdout
    assert path.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["g.bin"]


def test_images_beyond_the_pixel_limit_are_refused():
    h = 2048
    w = fv.MAX_IMAGE_PIXELS // h  # 4112: at the limit, give or take a column
    assert len(fv.extract(np.zeros((h, w), dtype=np.uint8))) == T
    with pytest.raises(ValueError, match="image too large"):
        fv.extract(np.zeros((h, w + 1), dtype=np.uint8))


def test_a_capture_given_twice_is_not_enrolled(small_set, enrolled):
    t = small_set[next(iter(enrolled[1]))]
    assert fv.fuse(t[0], t[1], t[2]) is not None
    for args in [(t[0], t[0], t[2]), (t[0], t[1], bytearray(t[0])), (t[1], t[1], t[1])]:
        assert fv.fuse(*args) is None


def _png(width: int, height: int, idat: bytes, end: bool = True) -> bytes:
    """A grey 8-bit PNG with the given header and compressed image data
    (chunk CRCs are not checked by the reader and are left zero)."""
    def chunk(kind: bytes, body: bytes) -> bytes:
        return len(body).to_bytes(4, "big") + kind + body + b"\0\0\0\0"
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 0, 0, 0, 0])
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat)
    return out + chunk(b"IEND", b"") if end else out


def _rows(img: np.ndarray) -> bytes:
    return b"".join(b"\0" + row.tobytes() for row in img)


GREY = (np.arange(24, dtype=np.uint8).reshape(4, 6) * 10)


@pytest.mark.parametrize(
    "data, message",
    [
        # 100000 x 100000 announced by a few bytes: refused before inflating
        (_png(100000, 100000, zlib.compress(b"\0" * 1000)), "more than the"),
        (_png(6, 4, zlib.compress(_rows(GREY))[:-6]), "damaged PNG|truncated PNG"),
        (_png(6, 4, zlib.compress(_rows(GREY)[:-7])), "truncated PNG"),
        (_png(6, 4, zlib.compress(_rows(GREY)), end=False), "no IEND"),
        (_png(6, 4, zlib.compress(_rows(GREY)))[:40], "truncated PNG"),
        (b"\x89PNG\r\n\x1a\n\0\0\0\x05IHDRabcde\0\0\0\0", "header of 5 bytes"),
        (b"P5\n6 4\n255\n" + GREY.tobytes()[:-1], "truncated PGM"),
        (b"P5\n6 4\n0\n" + bytes(24), "maximum value 0"),
        (b"P5\n6 x\n255\n" + bytes(24), "not a number"),
        (b"P5\n6 4\n9\n" + bytes([10]) * 24, "above its maximum"),
        (b"P5\n# a comment with no end", "truncated PGM header"),
    ],
    ids=["png-bomb", "png-cut-stream", "png-short-rows", "png-no-iend", "png-cut-chunk",
         "png-short-header", "pgm-short", "pgm-maxval-0", "pgm-bad-field", "pgm-above-maxval",
         "pgm-open-comment"],
)
def test_damaged_dataset_images_are_refused_with_a_reason(tmp_path, data, message):
    from fingervein import evaluation as ev
    path = tmp_path / "f0000_c0.png"
    path.write_bytes(data)
    with pytest.raises(ValueError, match=message):
        ev.read_image(path)


def test_dataset_images_read_whole_and_scaled(tmp_path):
    from fingervein import evaluation as ev
    png = tmp_path / "a.png"
    png.write_bytes(_png(6, 4, zlib.compress(_rows(GREY))))
    assert np.array_equal(ev.read_image(png), GREY)
    # A PGM of maximum value 15 is scaled to 0..255, rounding to nearest.
    pgm = tmp_path / "b.pgm"
    levels = np.array([[0, 1, 7, 8, 14, 15]], dtype=np.uint8)
    pgm.write_bytes(b"P5\n6 1\n15\n" + levels.tobytes())
    assert ev.read_image(pgm).tolist() == [[0, 17, 119, 136, 238, 255]]


@pytest.mark.parametrize("kind", ["fifo", "dev-zero", "directory"])
def test_dataset_paths_that_are_not_regular_files_are_refused_unread(tmp_path, kind):
    from fingervein import evaluation as ev
    for name in ("f0000_c0.png", "f0000_c1.fvt"):
        path = tmp_path / name
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "dev-zero":
            path.symlink_to("/dev/zero")
        else:
            path.mkdir()
        template, reason, message, _ = ev._acquire(str(path), False, name)
        assert template is None and reason == ev.UNREADABLE
        assert "not a regular file" in message
