# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""fingervein.roi: the finger crop of full-frame captures."""

from __future__ import annotations

import numpy as np
import pytest

import fingervein as fv
from conftest import image


def full_frame(finger: int = 0, capture: int = 0, rise: int = 24) -> np.ndarray:
    """A 320 x 128 capture placed in a 400 x 240 dark noisy frame, each
    column shifted down so that the finger rises by `rise` pixels across
    its length (a tilt of about atan(rise / 320))."""
    rng = np.random.default_rng(finger * 31 + capture)
    frame = rng.integers(8, 28, size=(240, 400), dtype=np.uint8)
    cap = image(finger, capture)
    for x in range(cap.shape[1]):
        top = 56 + (x * rise) // cap.shape[1]
        frame[top:top + cap.shape[0], 40 + x] = cap[:, x]
    return frame


def test_crop_is_the_straightened_finger():
    crop = fv.roi(full_frame())
    assert crop.dtype == np.uint8 and crop.ndim == 2
    h, w = crop.shape
    # The capture is the middle of a finger, tissue over all of its 128
    # rows, which the dark frame shows as a finger 128 rows thick; the crop
    # is 3/4 of that high and 5/2 of it long (the finger runs across 320
    # columns).
    assert 88 <= h <= 104
    assert abs(3 * w - 10 * h) <= 12
    assert crop.mean() > 80
    t = fv.extract(crop)
    assert len(t) == fv.TEMPLATE_SIZE


def test_strided_and_contiguous_frames_give_the_same_crop():
    frame = full_frame(1, 2)
    strided = np.repeat(frame, 2, axis=1)[:, ::2]
    assert np.array_equal(fv.roi(frame), fv.roi(strided))


def test_finger_along_the_height_gives_the_same_crop():
    frame = full_frame(2, 1)
    upright = np.rot90(frame, k=-1)  # a quarter clockwise: along the height
    assert np.array_equal(fv.roi(upright), fv.roi(frame))


@pytest.mark.parametrize(
    "frame, error, reason",
    [
        (np.full((240, 400), 20, dtype=np.uint8), ValueError, "no finger found"),
        (np.random.default_rng(3).integers(0, 256, size=(1024, 2048), dtype=np.uint8),
         ValueError, "no finger found"),
        (np.zeros((20, 400), dtype=np.uint8), ValueError, "too small"),
        (np.zeros((0, 0), dtype=np.uint8), ValueError, "too small"),
        (np.zeros((240, 400), dtype=np.float32), TypeError, "dtype uint8"),
        (np.zeros((240, 400, 3), dtype=np.uint8), ValueError, "2-dimensional"),
        ([[0] * 400] * 240, TypeError, "numpy.ndarray"),
    ],
    ids=["blank", "noise", "thin-frame", "empty", "float", "colour", "list"],
)
def test_failures_raise_with_the_reason(frame, error, reason):
    with pytest.raises(error, match=reason):
        fv.roi(frame)
