# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""fingervein.explain: extraction stage by stage ends in extract's template."""

from __future__ import annotations

import numpy as np
import pytest

import fingervein as fv
from conftest import image


@pytest.mark.parametrize("finger, capture, crop", [(0, 0, None), (3, 2, (97, 251)), (5, 1, (33, 81))])
def test_planes_end_in_the_template_of_extract(finger, capture, crop):
    img = image(finger, capture)
    if crop is not None:
        img = img[:crop[0], :crop[1]]  # a strided view: copied by the binding
    x = fv.explain(img)
    assert x.template == fv.extract(img)
    assert list(x.planes)[0] == "rotated" and list(x.planes)[-1] == "spurs_cleared"
    # The quarter turn anticlockwise that extraction starts with.
    assert np.array_equal(x.planes["rotated"], np.rot90(img))
    assert x.average_grey == int(img.astype(np.int64).sum() // img.size)
    for name in ("resampled", "guided", "blurred", "curvature"):
        assert x.planes[name].shape == (160, 64) and x.planes[name].dtype == np.uint32
    assert x.planes["small_feature"].shape == (40, 16) and x.planes["small_feature"].max() <= 7
    assert x.planes["direction"].max() <= 7
    # Spur clearing only removes skeleton pixels; the median is stored
    # complemented.
    thinned, final = x.planes["thinned"], x.planes["spurs_cleared"]
    assert set(np.unique(final)) <= {0, 1} and np.all(final <= thinned)
    assert x.planes["median"].sum() > 160 * 64 // 2
    assert x.emptied_by is None and final.sum() > 0


def test_blank_image_names_the_stage_that_emptied_the_skeleton():
    flat = np.full((128, 320), 128, dtype=np.uint8)
    x = fv.explain(flat)
    assert x.template == fv.extract(flat)
    assert x.planes["spurs_cleared"].sum() == 0
    names = list(x.planes)
    assert x.emptied_by in names[names.index("niblack"):]
    emptied = x.planes[x.emptied_by]
    assert (emptied.all() if x.emptied_by == "median" else not emptied.any())


@pytest.mark.parametrize("bad, error, message", [
    (np.zeros((32, 200), dtype=np.uint8), ValueError, "too small"),
    (np.zeros((64, 200), dtype=np.float32), TypeError, "dtype"),
    (np.zeros((64, 200, 3), dtype=np.uint8), ValueError, "2-dimensional"),
])
def test_bad_images_raise(bad, error, message):
    with pytest.raises(error, match=message):
        fv.explain(bad)
