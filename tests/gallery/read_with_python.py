# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Reads a gallery made by gallery_c_host with Python's sqlite3 and hashlib
alone, as include/fingervein/gallery.h documents the file: the header
fields, the rows in load order, the row digests and the frame markers of
every template.

    python3 read_with_python.py GALLERY
"""
import hashlib
import sqlite3
import sys

RECORD = 17328
TEMPLATE = 5776


def main(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    assert db.execute("PRAGMA application_id").fetchone()[0] == 0x46564731
    assert db.execute("PRAGMA user_version").fetchone()[0] == 2
    meta = dict(db.execute("SELECT key, value FROM meta"))
    assert meta["format_version"] == "2" and meta["record_size"] == str(RECORD), meta
    assert meta["encryption"] == "none" and meta["key_id"] == "", meta
    rows = db.execute("SELECT name, record, digest FROM fingers ORDER BY id").fetchall()
    assert [name for name, _, _ in rows] == ["left ring", "right index"], rows
    for name, record, digest in rows:
        assert len(record) == RECORD, name
        expected = hashlib.blake2b(name.encode() + b"\0" + record, digest_size=16).digest()
        assert digest == expected, name
        for t in range(3):
            templ = record[t * TEMPLATE:(t + 1) * TEMPLATE]
            assert templ[:2] == b"\xfe\xfe" and templ[-3:] == b"\xfa\xfd\xfd", (name, t)
    # The index rows: template 1's SmallFeature as stored, bound to the row.
    coarse = {i: plane + digest for i, plane, digest in db.execute("SELECT id, plane, digest FROM coarse")}
    for (row_id, record, digest) in db.execute("SELECT id, record, digest FROM fingers"):
        plane = record[5128:5768]
        bound = hashlib.blake2b(plane + digest, digest_size=16).digest()
        assert coarse[row_id] == plane + bound, row_id
    array = b"".join(record for _, record, _ in rows)
    assert len(array) == 2 * RECORD
    print(f"ok: {len(rows)} fingers read with sqlite3 {sqlite3.sqlite_version}")


if __name__ == "__main__":
    main(sys.argv[1])
