"""Gallery files and images against hostile or careless use: files that
shrink, are not regular or cannot be written, non-contiguous records, images
beyond the size limit and captures given twice."""

from __future__ import annotations

import os
import resource
import stat
import subprocess
import sys
import textwrap
import threading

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
    kept = tmp_path / "kept.bin"
    kept.write_bytes(b"old")
    os.chmod(kept, 0o640)
    g.save(kept)
    assert stat.S_IMODE(os.stat(kept).st_mode) == 0o640 and kept.read_bytes() == bytes(g.buffer())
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
