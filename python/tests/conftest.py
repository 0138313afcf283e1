# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Shared fixtures: synthetic finger captures and their templates."""

from __future__ import annotations

import functools
import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import fingervein as fv
from fingervein import _synth

SEED = 7
WIDTH, HEIGHT = 320, 128
THREADS = max(2, min(8, os.cpu_count() or 2))


def image(finger: int, capture: int, seed: int = SEED) -> np.ndarray:
    return _synth.render_capture(seed, finger, capture, WIDTH, HEIGHT)


def _extract_one(key):
    seed, finger, capture = key
    return fv.extract(image(finger, capture, seed))


@functools.lru_cache(maxsize=None)
def templates(fingers: range, captures: int, seed: int = SEED) -> dict:
    """{finger: [template of capture 0, 1, ...]} for the fingers of a range,
    extracted on a few threads (the binding releases the GIL)."""
    keys = [(seed, f, c) for f in fingers for c in range(captures)]
    with ThreadPoolExecutor(THREADS) as pool:
        flat = list(pool.map(_extract_one, keys))
    return {f: flat[i * captures:(i + 1) * captures] for i, f in enumerate(fingers)}


@pytest.fixture(scope="session")
def small_set():
    """Ten fingers, five captures each."""
    return templates(range(10), 5)


@pytest.fixture(scope="session")
def enrolled(small_set):
    """(gallery, {finger: record number}) of the fingers whose first three
    captures fuse, and the fingers that do not."""
    gallery = fv.Gallery()
    numbers = {}
    for f, ts in small_set.items():
        record = fv.fuse(*ts[:3])
        if record is not None:
            numbers[f] = gallery.append(record)
    assert len(numbers) >= 3, "the generator should give fusable fingers"
    return gallery, numbers


@pytest.fixture(scope="session")
def blank_template():
    return fv.extract(np.full((HEIGHT, WIDTH), 128, dtype=np.uint8))


def pytest_configure(config):
    # Debian's tornado warns about its own event-loop set-up under distributed.
    config.addinivalue_line("filterwarnings", "ignore:make_current is deprecated:DeprecationWarning")
