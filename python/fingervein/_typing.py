# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Type aliases of the package's signatures (not a public module)."""

from __future__ import annotations

import os
from typing import Union

import numpy as np

#: Bytes of a template, a record or a gallery: anything with the buffer
#: protocol (bytes, bytearray, memoryview, a uint8 NumPy array).
Buffer = Union[bytes, bytearray, memoryview, np.ndarray]
#: An 8-bit grey image or frame: a 2-dimensional uint8 NumPy array, H x W.
Image = np.ndarray
#: A path: a str or an os.PathLike.
PathLike = Union[str, "os.PathLike[str]"]
