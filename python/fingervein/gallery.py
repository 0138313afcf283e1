"""Galleries: enrolment records end to end in one contiguous buffer."""

from __future__ import annotations

import os
from typing import Iterable, Iterator, Optional, Union

import numpy as np

from . import _native

RECORD_SIZE = _native.RECORD_SIZE


def _record_bytes(record) -> memoryview:
    try:
        view = memoryview(record).cast("B")
    except TypeError as exc:
        raise ValueError(f"a record must be a bytes-like object, not {type(record).__name__}") from exc
    if view.nbytes != RECORD_SIZE:
        raise ValueError(f"a record must be {RECORD_SIZE} bytes, got {view.nbytes}")
    return view


class Gallery:
    """Enrolment records, 17328 bytes each, end to end in one buffer.

    Record numbers are 1-based, as identification reports them: record
    ``n`` is ``gallery[n - 1]``.  A gallery file is the same bytes with no
    header (records end to end, as a host stores them); :meth:`load` maps
    it into memory without reading it, and the first :meth:`append` to a
    mapped gallery copies it into memory.
    """

    __slots__ = ("_buf", "_count", "_mapped", "__weakref__")

    def __init__(self, records: Optional[Iterable] = None):
        self._buf = np.zeros(0, dtype=np.uint8)
        self._count = 0
        self._mapped = False
        if records is not None:
            self.extend(records)

    # -- construction -----------------------------------------------------

    @classmethod
    def load(cls, path: Union[str, os.PathLike], mmap: bool = True) -> "Gallery":
        """Opens a gallery file (records end to end); memory-mapped, read
        only, when ``mmap`` is True, read into memory otherwise."""
        size = os.path.getsize(path)
        if size % RECORD_SIZE != 0:
            raise ValueError(
                f"{os.fspath(path)}: {size} bytes is not a whole number of {RECORD_SIZE}-byte records"
            )
        g = cls()
        if size == 0:
            return g
        if mmap:
            g._buf = np.memmap(path, dtype=np.uint8, mode="r")
            g._mapped = True
        else:
            g._buf = np.fromfile(path, dtype=np.uint8)
        g._count = size // RECORD_SIZE
        return g

    @classmethod
    def from_buffer(cls, data) -> "Gallery":
        """A gallery over a copy of a bytes-like buffer of whole records."""
        view = memoryview(data).cast("B")
        if view.nbytes % RECORD_SIZE != 0:
            raise ValueError(f"{view.nbytes} bytes is not a whole number of {RECORD_SIZE}-byte records")
        g = cls()
        g._buf = np.frombuffer(view, dtype=np.uint8).copy()
        g._count = view.nbytes // RECORD_SIZE
        return g

    def save(self, path: Union[str, os.PathLike]) -> None:
        """Writes the records end to end to ``path`` (through a temporary
        file renamed over it)."""
        tmp = f"{os.fspath(path)}.tmp{os.getpid()}"
        with open(tmp, "wb") as f:
            f.write(self.buffer())
        os.replace(tmp, path)

    # -- growth -----------------------------------------------------------

    def _reserve(self, count: int) -> None:
        need = count * RECORD_SIZE
        if not self._mapped and self._buf.size >= need:
            return
        capacity = max(need, 2 * self._buf.size, 16 * RECORD_SIZE)
        new = np.empty(capacity, dtype=np.uint8)
        used = self._count * RECORD_SIZE
        new[:used] = self._buf[:used]
        self._buf = new
        self._mapped = False

    def append(self, record) -> int:
        """Adds one record at the end; returns its record number."""
        view = _record_bytes(record)
        self._reserve(self._count + 1)
        start = self._count * RECORD_SIZE
        self._buf[start:start + RECORD_SIZE] = np.frombuffer(view, dtype=np.uint8)
        self._count += 1
        return self._count

    def extend(self, records: Iterable) -> None:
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
        return self._buf[i * RECORD_SIZE:(i + 1) * RECORD_SIZE].tobytes()

    def __iter__(self) -> Iterator[bytes]:
        for i in range(self._count):
            yield self[i]

    def buffer(self) -> memoryview:
        """The records as one read-only contiguous buffer (no copy)."""
        return memoryview(self._buf[: self._count * RECORD_SIZE]).toreadonly()

    @property
    def array(self) -> np.ndarray:
        """The records as a read-only ``count x 17328`` uint8 array view."""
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
