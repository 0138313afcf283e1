# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Gallery databases from Python: plain and sealed galleries through
fingervein.Database and fingervein.Gallery, every change one transaction,
every record checked when it is read, and damage raised with the row's
name instead of passing for a finger that does not match."""

from __future__ import annotations

import os
import sqlite3
import stat
import subprocess
import sys
import textwrap

import pytest

import fingervein as fv
from fingervein.database import check_record, key_generate, key_id

T = fv.TEMPLATE_SIZE
R = fv.RECORD_SIZE


@pytest.fixture(scope="module")
def fingers(enrolled, small_set):
    """{name: record} of the enrolled fingers, and {name: probe} of a later
    capture that identification finds in their gallery."""
    gallery, numbers = enrolled
    records = {f"finger {f}": gallery[n - 1] for f, n in numbers.items()}
    probes = {}
    for f, n in numbers.items():
        found = [t for t in small_set[f][3:] if fv.identify(t, gallery) == n]
        if found:
            probes[f"finger {f}"] = found[0]
    records = {name: r for name, r in records.items() if name in probes}
    assert len(records) >= 3
    return records, probes


def mode(path) -> int:
    return stat.S_IMODE(os.stat(path).st_mode)


def test_enrolment_changes_and_identification_by_name(tmp_path, fingers):
    records, probes = fingers
    path = tmp_path / "g.db"
    with fv.Database.create(path) as db:
        db.add_many(records.items())
        assert db.names() == list(records) and len(db) == len(records)
        first, second, *_ = records
        db.rename(first, "Ana, left index")
        db.remove(second)
        assert db.get("Ana, left index") == records[first]
        assert db.check() == []
    assert mode(path) == 0o600
    g = fv.Gallery.load(path)
    expected = ["Ana, left index"] + list(records)[2:]
    assert g.names == expected and len(g) == len(expected)
    for name in expected:
        number = fv.identify(probes[name if name != "Ana, left index" else first], g)
        assert g.name(number) == name
    assert fv.identify(probes[second], g) is None
    # The documented reading route: the standard sqlite3 module sees the
    # same records in the same order.
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as raw:
        rows = raw.execute("SELECT name, record FROM fingers ORDER BY id").fetchall()
    assert [n for n, _ in rows] == expected and b"".join(r for _, r in rows) == bytes(g.buffer())


@pytest.mark.parametrize("batch, status", [
    ("a bad record", "FV_CORRUPT_TEMPLATE"),
    ("a name taken", "FV_EXISTS"),
    ("a name twice", "FV_INVALID_ARGUMENT"),
], ids=["bad-record", "taken", "twice"])
def test_a_batch_goes_in_whole_or_not_at_all(tmp_path, fingers, batch, status):
    records, _ = fingers
    (a, ra), (b, rb) = list(records.items())[:2]
    with fv.Database.create(tmp_path / "g.db") as db:
        db.add(a, ra)
        items = {"a bad record": [(b, rb), ("zero", bytes(R))],
                 "a name taken": [(b, rb), (a, ra)],
                 "a name twice": [(b, rb), (b, rb)]}[batch]
        with pytest.raises(fv.GalleryError) as e:
            db.add_many(items)
        assert e.value.status == status
        assert db.names() == [a]


def test_damaged_rows_and_records_are_named_not_loaded(tmp_path, fingers):
    records, probes = fingers
    path = tmp_path / "g.db"
    with fv.Database.create(path) as db:
        db.add_many(records.items())
    victim = list(records)[1]
    with sqlite3.connect(path) as raw:
        raw.execute("UPDATE fingers SET record = ? WHERE name = ?",
                    (records[list(records)[0]], victim))
    with pytest.raises(fv.GalleryError, match=f'finger "{victim}" \\(row 2\\)') as e:
        fv.Gallery.load(path)
    assert e.value.status == "FV_CORRUPT_DATA" and isinstance(e.value, ValueError)
    with fv.Database(path, readonly=True) as db:
        [problem] = db.check()
        assert problem.name == victim and "digest does not match" in problem.message
        assert db.get(list(records)[2]) == records[list(records)[2]]
    # A record file with a damaged record: refused, naming its number.
    array = bytearray(b"".join(records.values()))
    array[2 * R + T + 100] ^= 0x04
    (tmp_path / "g.bin").write_bytes(array)
    with pytest.raises(ValueError, match="g.bin: record 3: .*template 2 fails its CRC check"):
        fv.Gallery.load(tmp_path / "g.bin")
    assert len(fv.Gallery.load(tmp_path / "g.bin", check=False)) == len(records)
    assert check_record(bytes(R)) is not None and check_record(array[:R]) is None
    with pytest.raises(fv.GalleryError, match="not a gallery"):
        fv.Database(tmp_path / "g.bin")


def test_sealed_gallery_needs_its_key_and_never_shows_it(tmp_path, fingers):
    records, probes = fingers
    key, other = tmp_path / "terminal.key", tmp_path / "other.key"
    kid = key_generate(key)
    key_generate(other)
    assert mode(key) == 0o600 and key_id(key) == kid and len(kid) == 32
    with pytest.raises(fv.GalleryError) as e:
        key_generate(key)  # a key is never overwritten
    assert e.value.status == "FV_EXISTS"
    path = tmp_path / "sealed.db"
    with fv.Database.create(path, key=key) as db:
        db.add_many(records.items())
        assert db.info["encrypted"] and db.info["key_id"] == kid
    secret = key.read_bytes()
    stored = path.read_bytes()
    assert all(r not in stored for r in records.values())  # sealed, not plain
    failures = []
    for k, status in ((None, "FV_KEY_REQUIRED"), (other, "FV_WRONG_KEY")):
        with pytest.raises(fv.GalleryError) as e:
            fv.Gallery.load(path, key=k)
        assert e.value.status == status
        failures.append(str(e.value))
    assert "other.key" in failures[1]
    assert all(secret not in f.encode() and secret.hex() not in f for f in failures)
    g = fv.Gallery.load(path, key=key)
    assert g.names == list(records) and bytes(g.buffer()) == b"".join(records.values())
    name = list(records)[0]
    assert g.name(fv.identify(probes[name], g)) == name
    # Without the key: listed and removed, not read.
    with fv.Database(path) as db:
        assert db.names() == list(records)
        with pytest.raises(fv.GalleryError, match="key file is needed"):
            db.get(name)
        db.remove(name)
    assert fv.Gallery.load(path, key=key).names == list(records)[1:]


@pytest.mark.parametrize("name", [
    "Ana\0 (revoked)", "\ufeffAna", "Ana\u202elinA", "An\u200ba", "a\u2028b", "   ", "\u3164",
], ids=["nul", "bom", "rtl-override", "zero-width", "line-separator", "spaces", "filler"])
def test_names_that_hide_or_fake_something_are_refused(tmp_path, fingers, name):
    records, _ = fingers
    record = next(iter(records.values()))
    with fv.Database.create(tmp_path / "g.db") as db:
        db.add("Bo", record)
        with pytest.raises(fv.GalleryError) as e:
            db.add(name, record)
        assert e.value.status == "FV_INVALID_ARGUMENT"
        # "Bo\0 (revoked)" removed Bo: what C sees before the NUL.
        with pytest.raises(fv.GalleryError):
            db.remove(name.replace("Ana", "Bo"))
        with pytest.raises(fv.GalleryError):
            db.rename("Bo", name)
        assert db.names() == ["Bo"]
    with pytest.raises(ValueError, match="NUL"):
        fv.Database(str(tmp_path / "g.db") + "\0.other")


def test_names_written_outside_the_library_are_listed_escaped_and_can_be_removed(tmp_path, fingers):
    records, _ = fingers
    path = tmp_path / "g.db"
    with fv.Database.create(path) as db:
        db.add_many(records.items())
    first, second, *_ = records
    with sqlite3.connect(path) as raw:
        raw.execute("UPDATE fingers SET name = CAST(x'416e61ff' AS TEXT) WHERE name = ?", (first,))
        raw.execute("UPDATE fingers SET name = 'two' || char(10) || 'lines' WHERE name = ?",
                    (second,))
    with fv.Database(path) as db:
        assert db.names()[:2] == ["Ana\\xff", "two\\x0alines"]  # a UnicodeDecodeError before
        assert [p.name for p in db.check()] == ["Ana\\xff", "two\\x0alines"]
        with pytest.raises(fv.GalleryError, match=r'"Ana\\xff" \(row 1\)'):
            db.load()
        db.remove("Ana\\xff")
        db.remove("two\\x0alines")
        db.checkpoint()
        assert db.names() == list(records)[2:]


def test_threads_sharing_a_database_run_without_deadlock(tmp_path, fingers):
    # In a child process, so that a deadlock fails the test instead of
    # hanging the run: one thread held the GIL waiting for the handle's
    # lock, the other held the lock waiting for the GIL.
    records, _ = fingers
    path = tmp_path / "g.db"
    with fv.Database.create(path) as db:
        db.add_many(records.items())
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(f"""
        import threading, time
        import fingervein as fv
        db = fv.Database({str(path)!r})
        record = db.get({next(iter(records))!r})
        stop = time.time() + 1.5
        def reader():
            while time.time() < stop:
                db.load()
                db.names()
        def writer():
            while time.time() < stop:
                db.add("extra", record)
                db.remove("extra")
        threads = [threading.Thread(target=f) for f in (reader, reader, writer)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print("done")
    """)], capture_output=True, text=True, timeout=120, env=os.environ)
    assert r.returncode == 0 and r.stdout == "done\n", r.stderr


def test_a_gallery_others_may_read_is_used_with_a_warning_and_a_fifo_key_is_refused(tmp_path,
                                                                                     fingers):
    records, _ = fingers
    path = tmp_path / "g.db"
    fv.Database.create(path).close()
    os.chmod(path, 0o666)
    with pytest.warns(RuntimeWarning, match="mode 0666 lets other users read or write"):
        fv.Database(path).close()
    os.chmod(path, 0o600)
    fifo = tmp_path / "fifo.key"
    os.mkfifo(fifo)  # opening it for reading waited for a writer for ever
    with pytest.raises(fv.GalleryError, match="not a regular file") as e:
        fv.Database(tmp_path / "sealed.db", key=fifo, _create=True)
    assert e.value.status == "FV_KEY_FILE"


def test_identify_goes_through_the_index_and_follows_every_change(tmp_path, fingers):
    records, probes = fingers
    path = tmp_path / "g.db"
    with fv.Database.create(path) as db:
        db.add_many(records.items())
    with fv.Database(path, readonly=True) as searcher, fv.Database(path) as writer:
        g = fv.Gallery.load(path)
        for name, probe in probes.items():
            for threads in (1, 3):
                m = searcher.identify(probe, threads=threads)
                assert m is not None and m.name == name and m.number == fv.identify(probe, g)
                assert m.fingers == len(records) and 1 <= m.candidates <= 20
                assert 0 < m.distance <= fv.MATCH_LIMIT
        first = next(iter(records))
        writer.remove(first)
        assert searcher.identify(probes[first]) is None
        writer.add("came back", records[first])
        assert searcher.identify(probes[first]).name == "came back"
        writer.rename("came back", "renamed")
        assert searcher.identify(probes[first]).name == "renamed"
        # Changed by another program (the sqlite3 module): seen as well.
        with sqlite3.connect(path) as raw:
            raw.execute("DELETE FROM fingers WHERE name = 'renamed'")
        raw.close()
        assert searcher.identify(probes[first]) is None
        index = searcher.index()
        assert index.info()["fingers"] == len(records) - 1
        with pytest.raises(ValueError, match="vein pixel|not a valid template|template"):
            searcher.identify(bytes(T))
