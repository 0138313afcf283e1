# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""fingervein.capture: localisation with its geometry, capture quality and
enrolment sessions, over libfingervein_capture."""

from __future__ import annotations

import threading

import numpy as np
import pytest

import fingervein as fv
from conftest import image


def full_frame(finger: int, capture: int) -> np.ndarray:
    """A capture in a 400 x 240 dark noisy frame, rising 24 rows across it."""
    rng = np.random.default_rng(finger * 31 + capture)
    frame = rng.integers(8, 28, size=(240, 400), dtype=np.uint8)
    cap = image(finger, capture)
    for x in range(cap.shape[1]):
        top = 56 + (x * 24) // cap.shape[1]
        frame[top:top + cap.shape[0], 40 + x] = cap[:, x]
    return frame


def test_locate_gives_the_crop_of_roi_with_its_geometry():
    frame = full_frame(1, 0)
    loc = fv.locate(frame)
    assert loc.located and loc.reason == "located" and loc.message == ""
    assert np.array_equal(loc.crop, fv.roi(frame))
    h, w = loc.crop.shape
    assert loc.geometry["size"] == (w, h)
    assert 0 < loc.confidence <= 100
    first, last = loc.geometry["span"]
    assert 0 <= first < last < 400
    missing = fv.locate(np.full((240, 400), 20, dtype=np.uint8))
    assert missing.crop is None and missing.reason == "no finger found"
    assert "no finger found" in missing.message


def test_quality_says_what_to_do():
    good = fv.assess(image(2, 0), crop=True)
    assert not good.retake and good.reason == "good capture"
    assert good.template == fv.extract(image(2, 0))
    assert set(good.measures["marks"]) == {"localisation", "placement", "exposure", "contrast",
                                           "sharpness", "veins", "blanching", "motion"}
    dark = fv.assess((image(2, 0) // 7).astype(np.uint8), crop=True)
    assert dark.retake and dark.reason == "too dark" and dark.score < good.score
    nothing = fv.assess(np.full((240, 400), 20, dtype=np.uint8))
    assert nothing.reason == "no finger" and nothing.template is None
    # The same frame after itself has not moved.
    frame = full_frame(3, 1)
    first = fv.assess(frame)
    again = fv.assess(frame, previous=first)
    assert again.measures["motion_permille"] == 0 and first.measures["motion_permille"] is None
    assert fv.assess_template(good.template).measures["vein_pixels"] == good.measures["vein_pixels"]
    with pytest.raises(ValueError, match="corrupt template"):
        fv.assess_template(bytes(fv.TEMPLATE_SIZE))


def test_a_session_enrols_from_the_captures_that_agree_and_refuses_a_repeat():
    with fv.EnrolmentSession(max_captures=6, crop=True) as s:
        first = s.add(image(4, 0))
        assert first["used"] and first["capture"] == 1 and first["state"] == "collecting"
        repeat = s.add_template(fv.extract(image(4, 0)))
        assert not repeat["used"] and repeat["repeats"] == 1
        answers = [s.add(image(4, c)) for c in (1, 2, 3)]
        enrolment = s.end()
    assert enrolment.enrolled, enrolment.refusal
    assert len(enrolment.record) == fv.RECORD_SIZE
    assert sorted(enrolment.fused) == sorted(enrolment.details["fused"])
    assert enrolment.fusions == answers[-1]["total_fusions"] <= 20
    gallery = fv.Gallery()
    gallery.append(enrolment.record)
    assert fv.identify(fv.extract(image(4, 5)), gallery) == 1
    with pytest.raises(ValueError, match="closed"):
        s.add(image(4, 4))


def test_enrol_runs_the_protocols_rule_on_images_templates_and_qualities():
    images = [image(5, c) for c in range(6)]
    by_image = fv.enrol(images, attempts=6, crop=True)
    by_quality = fv.enrol([fv.assess(i, crop=True) for i in images], attempts=6)
    assert by_image.record == by_quality.record and by_image.enrolled
    refused = fv.enrol([image(f, 0) for f in (1, 6, 8)], attempts=3, crop=True)
    assert refused.record is None and refused.refusal == "no three usable captures agree"
    with pytest.raises(ValueError, match="max_captures"):
        fv.EnrolmentSession(max_captures=2)


def test_threads_share_a_session():
    templates = [fv.extract(image(6, c)) for c in range(6)]
    with fv.EnrolmentSession(max_captures=16, crop=True) as s:
        threads = [threading.Thread(target=s.add_template, args=(t,)) for t in templates]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert s.end().details["captures"] == 6
