# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Enrolment gallery databases: one SQLite file per gallery, a finger per row
under a unique name, over the C library libfingervein_gallery.

    import fingervein as fv
    with fv.Database.create("gallery.db") as db:        # key="terminal.key" seals it
        db.add("Ana, left index", record)               # one transaction
        db.add_many([("f0001", r1), ("f0002", r2)])     # one transaction: all or none
        db.identify(probe)                              # Match(number=1, name="Ana, left index", ...)
    gallery = fv.Gallery.load("gallery.db")             # every record checked
    n = fv.identify(probe, gallery)
    gallery.name(n)                                     # "Ana, left index"

:meth:`Database.identify` searches the gallery through its index: 640
bytes a finger in memory (the part of each record that the coarse search
reads), the records of the at most 20 candidates read from the file, and
the answer of :func:`fingervein.identify` on every record loaded.  The
index follows every change of the file, made by this handle, another one
or another process, at the next search, without a reload.

Every change is one transaction (write-ahead log, full synchronisation), so
a crash leaves the gallery as it was before or after it, and other
processes reading it see one or the other.  After each removal, rename
and batch the log is folded into the file and emptied, so that nothing of
a removed or replaced record stays behind; while another handle is in the
middle of a read it cannot be, and :meth:`Database.checkpoint` says so.  Every record is checked when
it is enrolled and again whenever it is read: a damaged, tampered or
wrongly keyed row raises :class:`GalleryError` naming it, and is never
loaded, so it can never pass for a finger that does not match.

Sealed galleries: created with a key file (32 bytes, readable by its owner
only; :func:`key_generate` writes one), each record is sealed with
libsodium's secret box.  Only the key file's path is passed around; the key
never appears in the database, an exception or a log.  Opened without its
key, a sealed gallery can be listed and fingers removed; records are not
read or written.

The package goes through the C library for plain galleries too, so that a
record passes exactly the checks the command-line tool and a terminal's
host apply.  The file format is documented in ``fingervein/gallery.h``: a
plain gallery can also be read with the standard :mod:`sqlite3` module
(``SELECT name, record FROM fingers ORDER BY id``), without those checks.
"""

from __future__ import annotations

import os
import stat
import threading
import warnings
from typing import TYPE_CHECKING, Iterable, List, NamedTuple, Optional, Tuple

from . import _gallery
from ._typing import Buffer, PathLike
from .errors import GalleryError

if TYPE_CHECKING:
    from .gallery import Gallery

__all__ = ["Database", "GalleryError", "Entry", "Problem", "Match", "key_generate", "key_id",
           "is_database", "check_record"]


_SQLITE_HEADER = b"SQLite format 3\0"


class Entry(NamedTuple):
    """One finger of a gallery, as :meth:`Database.entries` lists it."""

    id: int           #: row id: record number n is the n-th row by ascending id
    name: str
    enrolled_at: int  #: Unix time in seconds
    sealed: bool


class Problem(NamedTuple):
    """One finding of :meth:`Database.check`."""

    id: int                #: the row, or 0 for a finding about the whole file
    name: Optional[str]    #: the row's name, or None
    status: str            #: "FV_CORRUPT_DATA", or what stopped the row's check
    message: str


class Match(NamedTuple):
    """What :meth:`Database.identify` found: the finger matched."""

    number: int      #: 1-based record number in load order (the n-th row by ascending id)
    id: int          #: its row id
    name: str
    distance: float  #: decision distance (0.27 skeleton + 0.73 direction), at most 1.49
    candidates: int  #: records the coarse search passed on (1..20)
    fingers: int     #: fingers searched


def _path(path: PathLike) -> str:
    return os.fspath(path)


def _key(key: Optional[PathLike]) -> Optional[str]:
    return None if key is None else os.fspath(key)


def is_database(path: PathLike) -> bool:
    """True when ``path`` is a regular file that starts with SQLite's header
    (a gallery database, or a damaged one)."""
    try:
        fd = os.open(_path(path), os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError:
        return False
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return False
        return os.pread(fd, len(_SQLITE_HEADER), 0) == _SQLITE_HEADER
    except OSError:
        return False
    finally:
        os.close(fd)


def _warn_if_shared(path: str) -> None:
    """A warning when others may read or write a gallery file: records to
    read, and plain rows (whose digests carry no key) to forge."""
    try:
        mode = stat.S_IMODE(os.stat(path).st_mode)
    except OSError:
        return
    if mode & 0o077:
        what = "read or write" if mode & 0o022 else "read"
        warnings.warn(f"{path}: mode {mode:04o} lets other users {what} the gallery (anyone who "
                      f"can write it can forge a plain gallery's rows): chmod 600 {path}",
                      RuntimeWarning, stacklevel=3)


def check_record(record: Buffer) -> Optional[str]:
    """None for a valid 17328-byte enrolment record (the framing and CRC of
    its three templates), else what is wrong with it."""
    return _gallery.record_check(record)


def key_generate(path: PathLike) -> str:
    """Writes a new key file (32 random bytes, mode 0600; an existing file
    is never overwritten) and returns its key id."""
    _gallery.key_generate(_path(path))
    return _gallery.key_id(_path(path))


def key_id(path: PathLike) -> str:
    """The key id of a key file, as the galleries it seals store it (the key
    itself cannot be learnt from it)."""
    return _gallery.key_id(_path(path))


class Database:
    """An open gallery database.

    ``Database(path)`` opens an existing gallery for reading and writing
    (``readonly=True``: for reading only); ``Database.create(path)`` makes a
    new one (mode 0600).  ``key`` is the path of the key file of a sealed
    gallery.  A handle may be shared between threads (calls on it run one
    at a time, without the GIL); use it as a context manager or call
    :meth:`close`.
    """

    __slots__ = ("_db", "path", "_index", "_pool", "_lock")

    def __init__(self, path: PathLike, key: Optional[PathLike] = None, readonly: bool = False,
                 _create: bool = False):
        self.path = _path(path)
        self._index = None
        self._pool = None
        self._lock = threading.Lock()
        self._db = _gallery.Db(self.path, _create, bool(readonly), _key(key))
        _warn_if_shared(self.path)

    @classmethod
    def create(cls, path: PathLike, key: Optional[PathLike] = None) -> "Database":
        """A new, empty gallery at ``path`` (which must not exist), sealed
        with the key file ``key`` when given."""
        return cls(path, key, _create=True)

    # -- handle -----------------------------------------------------------

    def close(self) -> None:
        """Closes the handle (and its index); calls on it then raise
        GalleryError.  Closing twice is harmless."""
        with self._lock:
            self._index = None
            self._pool = None
        self._db.close()

    def __enter__(self) -> "Database":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    @property
    def info(self) -> dict:
        """format_version, record_size, encrypted, read_only, fingers,
        created_at, library_version and key_id (None when plain)."""
        return self._db.info()

    # -- changes ----------------------------------------------------------

    def add(self, name: str, record: Buffer) -> None:
        """Enrols one record (17328 bytes, as :func:`fingervein.fuse` gives
        it) under ``name``, in one transaction.  A name holding a control
        character (a NUL included), an invisible format character or a
        line separator, or white space alone, is refused."""
        self._db.add_many([name], record)

    def add_many(self, items: Iterable[Tuple[str, Buffer]]) -> None:
        """Enrols (name, record) pairs in one transaction: all or none."""
        names, records = [], []
        for name, record in items:
            names.append(name)
            records.append(bytes(memoryview(record).cast("B")))
        self._db.add_many(names, b"".join(records))

    def remove(self, name: str) -> None:
        """Removes a finger in one transaction; its record is overwritten in
        the file and the log folded in (GalleryError FV_NOT_FOUND when there
        is no such finger)."""
        self._db.remove(name)

    def rename(self, old: str, new: str) -> None:
        """Renames a finger; its record (checked first) and enrolment time
        stay."""
        self._db.rename(old, new)

    # -- reading ----------------------------------------------------------

    def get(self, name: str) -> bytes:
        """The record of one finger, checked."""
        return self._db.get(name)[0]

    def entries(self) -> List[Entry]:
        """Every finger in load order (reads no record; needs no key)."""
        return [Entry(*e) for e in self._db.list()]

    def names(self) -> List[str]:
        """The fingers' names in load order (reads no record)."""
        return [e.name for e in self.entries()]

    def __len__(self) -> int:
        return int(self.info["fingers"])

    def __contains__(self, name: str) -> bool:
        return name in self.names()

    def load(self, first_id: Optional[int] = None, last_id: Optional[int] = None) -> "Gallery":
        """Every record, checked, as a :class:`fingervein.Gallery` with the
        finger names, in one read transaction; with ``first_id`` and
        ``last_id``, the rows of that id range only."""
        from .gallery import Gallery
        data, names = self._db.load(first_id, last_id)
        return Gallery._from_loaded(data, names)

    def index(self, first_id: Optional[int] = None,
              last_id: Optional[int] = None) -> "_gallery.Index":
        """A search index of its own of the gallery, or of the rows whose ids
        lie in [first_id, last_id] (:class:`fingervein._gallery.Index`:
        ``identify``, ``view``, ``refresh``, ``info``)."""
        return _gallery.Index(self._db, first_id, last_id)

    def identify(self, probe: Buffer, threads: int = 1) -> Optional[Match]:
        """Identifies a probe template among the gallery's fingers: the
        :class:`Match`, or None when no finger matches.  The answer is the
        one :func:`fingervein.identify` gives on every record loaded; the
        search goes through the handle's index (opened at the first search,
        then following every change of the file), shared by ``threads``
        threads.  A probe that is not a template, or one without a vein
        pixel, raises ``ValueError``; a damaged row raises GalleryError
        naming it."""
        from . import _native
        if _native.is_blank(probe):
            raise ValueError("blank capture: no vein pixel: no answer about a person")
        threads = int(threads)
        with self._lock:
            if self._index is None:
                self._index = _gallery.Index(self._db, None, None)
            if threads > 1 and (self._pool is None or self._pool.threads != threads):
                self._pool = _gallery.Pool(threads)
            index, pool = self._index, self._pool if threads > 1 else None
        status, number, row_id, name, distance, candidates, fingers = index.identify(probe, pool)
        if status != "FV_OK":
            return None
        from . import distance_value
        return Match(number, row_id, name, distance_value(distance), candidates, fingers)

    def check(self) -> List[Problem]:
        """SQLite's integrity check and every row's checks, without stopping
        at the first finding: the findings (empty for a sound gallery).
        Raises GalleryError for what stops the check (a sealed gallery
        opened without its key)."""
        return [Problem(*p) for p in self._db.check()]

    def checkpoint(self) -> None:
        """Folds the log into the gallery file and empties it, waiting a
        moment for another handle's read to end; raises GalleryError with
        status "FV_BUSY" when a read still holds it back (records removed
        or replaced since that read began then remain in the file and its
        log until a later removal, rename, batch or checkpoint folds them
        in).  Every removal, rename and batch tries this itself without
        waiting."""
        self._db.checkpoint()

    def export_records(self, path: PathLike) -> int:
        """Writes every record, checked, end to end (the plain record array)
        to ``path`` through a temporary file; returns the count."""
        return self._db.export_records(_path(path))

    def __repr__(self) -> str:
        state = "closed" if self._db.closed else f"{len(self)} fingers"
        return f"<Database {self.path!r}, {state}>"
