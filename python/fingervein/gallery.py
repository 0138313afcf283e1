# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Galleries: enrolment records end to end in one contiguous buffer, with
the finger names of a gallery database.

    import fingervein as fv
    gallery = fv.Gallery.load("gallery.db")     # or a record file
    n = fv.identify(probe, gallery)             # 1-based record number, or None
    gallery.name(n)                             # its finger's name
"""

from __future__ import annotations

import mmap as _mmap
import os
import stat
import tempfile
from typing import Iterable, Iterator, List, Optional, Tuple

import numpy as np

from . import _gallery, _native
from ._typing import Buffer, PathLike

__all__ = ["Gallery", "RECORD_SIZE"]

#: Size in bytes of one enrolment record (three templates).
RECORD_SIZE: int = _native.RECORD_SIZE


def _record_bytes(record: Buffer) -> memoryview:
    try:
        view = memoryview(record)
    except TypeError as exc:
        raise ValueError(f"a record must be a bytes-like object, not {type(record).__name__}") from exc
    if not view.c_contiguous:
        # A strided view (a column of an array, every other byte, ...):
        # its bytes in order, copied.
        view = memoryview(view.tobytes())
    view = view.cast("B")
    if view.nbytes != RECORD_SIZE:
        raise ValueError(f"a record must be {RECORD_SIZE} bytes, got {view.nbytes}")
    return view


def _kind(mode: int) -> str:
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISCHR(mode):
        return "a character device"
    if stat.S_ISBLK(mode):
        return "a block device"
    if stat.S_ISSOCK(mode):
        return "a socket"
    if stat.S_ISDIR(mode):
        return "a directory"
    return "not a regular file"


def _open_regular(path: PathLike) -> Tuple[int, int]:
    """Opens a gallery file for reading: (descriptor, size).  Only a
    regular file is taken (symbolic links are followed); a FIFO, a device
    such as /dev/zero or a directory raises ValueError before anything is
    read, so that no read blocks or runs without end."""
    path = os.fspath(path)
    mode = os.stat(path).st_mode
    if not stat.S_ISREG(mode):
        raise ValueError(f"{path}: not a regular file ({_kind(mode)})")
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode):
        os.close(fd)
        raise ValueError(f"{path}: not a regular file ({_kind(st.st_mode)})")
    return fd, st.st_size


def _refuse_shared_mapping(path: PathLike, st: os.stat_result) -> None:
    """ValueError for a record file that someone else may write (another
    owner, or write permission for its group or others): mapped, its
    records would be read as they are at each search, changed by whoever
    writes them, after the checks at the load."""
    mode = stat.S_IMODE(st.st_mode)
    if st.st_uid != os.geteuid() or mode & 0o022:
        raise ValueError(f"{os.fspath(path)}: others may write it (owner user id {st.st_uid}, mode "
                         f"{mode:04o}): it is not mapped, whose records would change under the "
                         "searches; load it into memory (mmap=False)")


def _read_range(fd: int, offset: int, count: int, path: PathLike) -> np.ndarray:
    """Exactly ``count`` bytes from ``offset`` of an open file, as a new
    uint8 array; ValueError when the file ends early (it shrank)."""
    out = np.empty(count, dtype=np.uint8)
    view = memoryview(out)
    done = 0
    while done < count:
        n = os.preadv(fd, [view[done:]], offset + done)
        if n == 0:
            raise ValueError(f"{os.fspath(path)}: shorter than when it was opened (changed while read)")
        done += n
    return out


def _sync_directory(directory: str) -> None:
    """Puts a rename in ``directory`` on the disk (best effort: some file
    systems cannot sync a directory, and the data is synced already)."""
    try:
        fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)


def _follow_links(path: str) -> str:
    """The file that ``path`` finally names, symbolic links of its last
    component followed, except a link that the system itself refuses to
    follow with protected symbolic links: another user's link in a sticky
    directory that everyone may write (/tmp) and whose owner is not the
    link's either (PermissionError)."""
    p = path
    for _ in range(40):
        try:
            st = os.lstat(p)
        except FileNotFoundError:
            return p
        if not stat.S_ISLNK(st.st_mode):
            return p
        directory = os.path.dirname(p) or "."
        if st.st_uid != os.geteuid():
            d = os.stat(directory)
            shared = stat.S_ISVTX | stat.S_IWOTH
            if d.st_mode & shared == shared and d.st_uid != st.st_uid:
                raise PermissionError(f"{path}: a symbolic link of another user (user id "
                                      f"{st.st_uid}) in a shared directory: not followed")
        target = os.readlink(p)
        p = target if os.path.isabs(target) else os.path.join(directory, target)
    raise OSError(f"{path}: too many levels of symbolic links")


def _replace_file(path: PathLike, data: Buffer, mode: int = 0o600) -> None:
    """Writes ``data`` to ``path`` in one step: through a temporary file with
    a short name in the target's directory, renamed over the target, and
    removed on any failure.  A symbolic link is followed and stays (not
    another user's in a shared directory); an existing target that is not a
    regular file (/dev/null, a FIFO) is written into, never replaced.  The
    file is the caller's: a new one gets ``mode`` (0600: records are
    biometric data), a replaced one keeps its mode within ``mode``, and a
    file of another owner is not replaced (PermissionError): records are
    never handed to another user."""
    path = os.fspath(path)
    target = _follow_links(path)
    try:
        st = os.stat(target)
    except FileNotFoundError:
        st = None
    if st is not None and stat.S_ISDIR(st.st_mode):
        raise IsADirectoryError(f"{path}: is a directory")
    if st is not None and not stat.S_ISREG(st.st_mode):
        with open(target, "wb", buffering=0) as f:
            f.write(data)
        return
    if st is not None and st.st_uid != os.geteuid():
        raise PermissionError(f"{path}: belongs to another user (user id {st.st_uid}): records "
                              "are never handed to another owner; remove it first or write "
                              "another file")
    fd, tmp = tempfile.mkstemp(prefix=".fv", dir=os.path.dirname(target) or ".")
    try:
        with os.fdopen(fd, "wb") as f:
            os.fchmod(f.fileno(), mode if st is None else stat.S_IMODE(st.st_mode) & mode)
            f.write(data)
            # On the disk before the name moves: after a power cut the
            # target holds the old records or the new ones, never an empty
            # file.
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, target)
        _sync_directory(os.path.dirname(target) or ".")
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise


def _first_bad_record(data: Buffer, path: PathLike, first: int = 1) -> None:
    """ValueError naming the first record of a record array that fails the
    framing and CRC checks of its templates (damaged records never reach
    identification, where they would only fail to match)."""
    bad = _gallery.first_bad_record(data)
    if bad is not None:
        number, why = bad
        raise ValueError(f"{os.fspath(path)}: record {first + number - 1}: {why}")


class Gallery:
    """Enrolment records, 17328 bytes each, end to end in one buffer, and
    their finger names where known.

    Record numbers are 1-based, as identification reports them: record
    ``n`` is ``gallery[n - 1]`` and :meth:`name` ``(n)`` names its finger.
    :meth:`load` reads a gallery database (every row checked, with its
    names) or a record file: the same bytes with no header (records end to
    end, as a host stores them), read into memory or mapped when asked; the
    first :meth:`append` to a mapped gallery copies it into memory.
    """

    __slots__ = ("_buf", "_count", "_mapped", "_fd", "_path", "_identity", "_names",
                 "__weakref__")

    def __init__(self, records: Optional[Iterable[Buffer]] = None):
        self._buf = np.zeros(0, dtype=np.uint8)
        self._count = 0
        self._mapped = False
        self._fd = -1
        self._path = None
        self._identity = None
        self._names: List[Optional[str]] = []
        if records is not None:
            self.extend(records)

    def __del__(self):
        try:
            self._unmap()
        except (AttributeError, OSError, TypeError):
            pass  # half-built, or at interpreter exit

    def _unmap(self) -> None:
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1
        self._mapped = False

    def _check_mapping(self) -> None:
        """A file that shrinks under its mapping turns the next read of the
        lost pages into SIGBUS, which ends the process: before the records
        are handed out, the file must still hold them all."""
        if not self._mapped:
            return
        st = os.fstat(self._fd)
        if st.st_size < self._count * RECORD_SIZE:
            raise ValueError(
                f"{self._path}: the mapped gallery file shrank to {st.st_size} bytes while in use; "
                "load it again (or load it without mmap)")
        # Records written into the file after their checks at the load would
        # be searched unchecked: a damaged one would pass for "no match".
        if (st.st_mtime_ns, st.st_ctime_ns) != self._identity:
            raise ValueError(f"{self._path}: the mapped gallery file was written while in use; "
                             "load it again (or load it without mmap)")

    # -- construction -----------------------------------------------------

    @classmethod
    def load(cls, path: PathLike, mmap: bool = False, key: Optional[PathLike] = None,
             check: bool = True) -> "Gallery":
        """Reads a gallery into memory.

        A gallery database (:class:`fingervein.Database`; ``key``: the key
        file of a sealed one) is loaded in one read transaction with its
        finger names; a damaged row raises :class:`fingervein.GalleryError`
        naming it.

        A record file (records end to end) is read at its size, and every
        record is checked (the framing and CRC of its templates; ``check``
        False skips this): a damaged one raises ValueError naming it.  With
        ``mmap`` True the file is memory-mapped, read only, instead, and
        searched as it is at each use: a file that someone else may write
        (another owner, or write permission for group or others) is refused;
        the size and the file's modification and change times are checked
        before each use, and a file written or shrunk since the load raises
        ValueError (load it again).  A write or truncation between that
        check and the read is not caught: a truncation then ends the process
        with SIGBUS.  A replaced file, renamed over it, is harmless: the
        mapping keeps the old one.

        A path that is not a regular file (a FIFO, /dev/zero) raises
        ValueError."""
        from .database import Database, is_database
        if is_database(path):
            if mmap:
                raise ValueError(f"{os.fspath(path)}: a gallery database is loaded into memory "
                                 "(mmap is for record files)")
            with Database(path, key=key, readonly=True) as db:
                return db.load()
        if key is not None:
            raise ValueError(f"{os.fspath(path)}: a record file, not a gallery database: "
                             "a key is for databases")
        fd, size = _open_regular(path)
        keep = False
        try:
            if size % RECORD_SIZE != 0:
                raise ValueError(
                    f"{os.fspath(path)}: {size} bytes is not a whole number of {RECORD_SIZE}-byte records"
                )
            g = cls()
            if size == 0:
                return g
            if mmap:
                # The mapping is made from the descriptor whose size is
                # checked, not from the path, which may name another file by
                # then.
                st = os.fstat(fd)
                _refuse_shared_mapping(path, st)
                g._buf = np.frombuffer(_mmap.mmap(fd, size, prot=_mmap.PROT_READ), dtype=np.uint8)
                g._mapped = True
                g._fd = fd
                g._path = os.fspath(path)
                g._identity = (st.st_mtime_ns, st.st_ctime_ns)
                keep = True
            else:
                g._buf = _read_range(fd, 0, size, path)
            g._count = size // RECORD_SIZE
            g._names = [None] * g._count
            if check:
                _first_bad_record(g._buf, path)
            return g
        finally:
            if not keep:
                os.close(fd)

    @classmethod
    def _from_loaded(cls, data: np.ndarray, names: List[str]) -> "Gallery":
        """Records a database loaded (a read-only array that owns them)."""
        g = cls()
        g._buf = data
        g._count = len(names)
        g._names = list(names)
        return g

    @classmethod
    def from_buffer(cls, data: Buffer) -> "Gallery":
        """A gallery over a copy of a bytes-like buffer of whole records."""
        view = memoryview(data).cast("B")
        if view.nbytes % RECORD_SIZE != 0:
            raise ValueError(f"{view.nbytes} bytes is not a whole number of {RECORD_SIZE}-byte records")
        g = cls()
        g._buf = np.frombuffer(view, dtype=np.uint8).copy()
        g._count = view.nbytes // RECORD_SIZE
        g._names = [None] * g._count
        return g

    def save(self, path: PathLike) -> None:
        """Writes the records end to end to ``path`` (a record file: the names
        stay behind; :meth:`fingervein.Database.add_many` keeps them), in one step: through a
        temporary file renamed over it and removed on any failure, so that
        ``path`` holds its old content or the new one.  A new file is created
        0600 (records are biometric data); a replaced one keeps its mode and
        owner; a symbolic link is written through; a device or FIFO is
        written into, never replaced."""
        _replace_file(path, self.buffer(), 0o600)

    # -- growth -----------------------------------------------------------

    def _reserve(self, count: int) -> None:
        need = count * RECORD_SIZE
        if not self._mapped and self._buf.flags.writeable and self._buf.size >= need:
            return
        self._check_mapping()
        capacity = max(need, 2 * self._buf.size, 16 * RECORD_SIZE)
        new = np.empty(capacity, dtype=np.uint8)
        used = self._count * RECORD_SIZE
        new[:used] = self._buf[:used]
        self._buf = new
        self._unmap()

    def append(self, record: Buffer, name: Optional[str] = None) -> int:
        """Adds one record at the end (with its finger's name, when given);
        returns its record number."""
        view = _record_bytes(record)
        self._reserve(self._count + 1)
        start = self._count * RECORD_SIZE
        self._buf[start:start + RECORD_SIZE] = np.frombuffer(view, dtype=np.uint8)
        self._count += 1
        self._names.append(name)
        return self._count

    def extend(self, records: Iterable[Buffer]) -> None:
        """Adds records at the end, as :meth:`append` adds one (without
        names)."""
        for r in records:
            self.append(r)

    # -- access -----------------------------------------------------------

    def __len__(self) -> int:
        return self._count

    def __getitem__(self, index: int) -> bytes:
        if not isinstance(index, (int, np.integer)):
            raise TypeError("gallery indices are integers (0-based)")
        i = int(index)
        if i < 0:
            i += self._count
        if not 0 <= i < self._count:
            raise IndexError("gallery index out of range")
        self._check_mapping()
        return self._buf[i * RECORD_SIZE:(i + 1) * RECORD_SIZE].tobytes()

    def __iter__(self) -> Iterator[bytes]:
        for i in range(self._count):
            yield self[i]

    def name(self, number: Optional[int]) -> Optional[str]:
        """The finger name of 1-based record ``number`` (as
        :func:`fingervein.identify` returns it), or None where none is known
        (and for ``number`` None)."""
        if number is None:
            return None
        if not 1 <= number <= self._count:
            raise IndexError(f"no record {number} in a gallery of {self._count}")
        return self._names[number - 1]

    @property
    def names(self) -> List[Optional[str]]:
        """The finger names of the records in order (None where unknown)."""
        return list(self._names)

    def buffer(self) -> memoryview:
        """The records as one read-only contiguous buffer (no copy)."""
        self._check_mapping()
        return memoryview(self._buf[: self._count * RECORD_SIZE]).toreadonly()

    @property
    def array(self) -> np.ndarray:
        """The records as a read-only ``count x 17328`` uint8 array view."""
        self._check_mapping()
        a = self._buf[: self._count * RECORD_SIZE].reshape(self._count, RECORD_SIZE)
        a = a.view()
        a.flags.writeable = False
        return a

    @property
    def mapped(self) -> bool:
        """True while the records are read from a memory-mapped file."""
        return self._mapped

    def __repr__(self) -> str:
        where = "mapped" if self._mapped else "in memory"
        return f"<Gallery of {self._count} records, {where}>"
