# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Capture: finger localisation on full frames, capture quality with what a
person should do about it, and enrolment sessions, over libfingervein_capture.

    import fingervein as fv
    loc = fv.locate(frame)               # crop (or None), geometry, reason
    q = fv.assess(frame)                 # score 0..100, reason, measures
    if q.retake:
        print(q.reason)                  # "too dark", "hold the finger still", ...
    with fv.EnrolmentSession(max_captures=6) as s:
        for frame in captures:
            answer = s.add(frame)        # quality, verdict, state
            if answer["enrolled"]:
                break
        enrolment = s.end()              # record, or the refusal and its reason
    fv.enrol(frames, attempts=6)         # the same, as eval and the tool run it

The session tries, after each capture fit to use, every triple with it and
keeps the accepted fusion with the smallest decision distances (the library's
own fusion decides every triple); it refuses a capture to be retaken, one
given twice and one far from all the others (another finger).  See
include/fingervein/capture.h for the rules and limits.
"""

from __future__ import annotations

from typing import NamedTuple, Optional, Sequence, Union

import numpy as np

from . import _native
from ._typing import Buffer, Image

__all__ = ["Location", "Quality", "Enrolment", "EnrolmentSession", "locate", "assess",
           "assess_template", "enrol", "MAX_CAPTURES", "FUSIONS_PER_CAPTURE"]

#: Most captures one enrolment session takes.
MAX_CAPTURES: int = _native.MAX_CAPTURES
#: Most fusion calls one capture makes in a session.
FUSIONS_PER_CAPTURE: int = _native.FUSIONS_PER_CAPTURE


class Location(NamedTuple):
    """Result of :func:`locate`: ``crop`` (uint8 array, H x W, or None when
    no usable finger region was found), ``geometry`` (a dict: turn, sizes,
    span, widths, edges at the border, tip, anchor, angle, centre, crop
    size), ``confidence`` (0..100), ``reason`` ("located", "no finger
    found", ...) and ``message`` (the library's words on a failure)."""

    crop: Optional[np.ndarray]
    geometry: dict
    confidence: int
    reason: str
    message: str

    @property
    def located(self) -> bool:
        """True when a crop was made."""
        return self.crop is not None


class Quality(NamedTuple):
    """A capture's quality: ``score`` 0..100, ``reason`` ("good capture", or
    what to do: "place the finger again", "finger not fully on the sensor",
    "too dark", "too bright", "hold the finger still", "press less hard",
    "no finger"), ``retake`` (the reason asks for another capture),
    ``measures`` (every measure and mark, as ``fingervein assess --json``),
    and ``template`` (the capture's template when it was extracted, else
    None).  ``raw`` is the library's own record of it, for
    :meth:`EnrolmentSession.add_template` and ``previous``."""

    score: int
    reason: str
    retake: bool
    measures: dict
    template: Optional[bytes]
    raw: bytes


def locate(frame: Image) -> Location:
    """Locates the finger in a full-frame capture (uint8 array, H x W) and
    returns its crop, straightened with the finger along the width, with the
    geometry and the confidence (:class:`Location`)."""
    crop, geometry, reason, message = _native.locate(frame)
    return Location(crop, geometry, geometry["confidence"], reason, message)


def _quality(template: Optional[bytes], raw: bytes, measures: dict) -> Quality:
    return Quality(measures["score"], measures["reason"], measures["retake"], measures,
                   template, raw)


def assess(image: Image, crop: bool = False, previous: Optional[Quality] = None) -> Quality:
    """The quality of one capture: located first (unless ``crop``: the image
    is the finger's crop already), extracted and measured.  ``previous``:
    the quality of the frame just before it from the same placement, to
    tell whether the finger moved."""
    template, raw, measures = _native.assess(image, bool(crop),
                                             None if previous is None else previous.raw)
    return _quality(template, raw, measures)


def assess_template(template: Buffer) -> Quality:
    """The quality of a template alone, from its veins (ValueError for one
    that is not a template)."""
    raw, measures = _native.assess_template(template)
    return _quality(bytes(template), raw, measures)


class Enrolment(NamedTuple):
    """How an enrolment ended: ``record`` (17328 bytes, or None),
    ``refusal`` (None, "fewer than three usable captures" or "no three
    usable captures agree"), ``fused`` (the captures, numbered from 1 in the
    order taken, stored as templates 1, 2, 3), ``fusions`` (fusion calls
    made), ``answers`` (the session's answer to every capture taken) and
    ``details`` (the session's result)."""

    record: Optional[bytes]
    refusal: Optional[str]
    fused: Optional[tuple]
    fusions: int
    answers: list
    details: dict

    @property
    def enrolled(self) -> bool:
        """True when the session wrote a record."""
        return self.record is not None


class EnrolmentSession:
    """An enrolment session of at most ``max_captures`` (3..16) captures of
    one finger; ``crop``: its images are finger crops already.  Use it as a
    context manager, or call :meth:`close` (its templates are wiped)."""

    def __init__(self, max_captures: int = 6, crop: bool = False):
        self._session = _native.Session(int(max_captures), bool(crop))
        self._answers: list = []

    def add(self, image: Image) -> dict:
        """Adds a capture image; returns the session's answer: ``quality``,
        ``verdict`` ("used", "not used: take it again", ...), ``state``,
        ``enrolled`` (an accepted fusion is kept), ``fused``, ``fusions``."""
        answer = self._session.add(image)
        self._answers.append(answer)
        return answer

    def add_template(self, template: Buffer, quality: Optional[Quality] = None) -> dict:
        """Adds a capture as its template, with its :class:`Quality` when
        known (else it is judged by its veins alone)."""
        answer = self._session.add_template(template, None if quality is None else quality.raw)
        self._answers.append(answer)
        return answer

    def end(self) -> Enrolment:
        """Ends the session: the record, or the refusal (:class:`Enrolment`)."""
        record, details = self._session.end()
        return Enrolment(record, details["refusal"], details.get("fused"), details["fusions"],
                         list(self._answers), details)

    def close(self) -> None:
        """Ends the session and wipes every template and record it held."""
        self._session.close()

    def __enter__(self) -> "EnrolmentSession":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def enrol(captures: Sequence[Union[Image, Buffer, Quality]], attempts: int = 3,
          crop: bool = False) -> Enrolment:
    """Enrols one finger as a terminal does, by the rule that ``fingervein
    eval`` and ``gallery add`` run: the captures (images, templates, or
    :class:`Quality` results of :func:`assess`) are presented in order, at
    most ``attempts`` of them, until the session keeps an accepted fusion.
    Images are full frames unless ``crop``."""
    with EnrolmentSession(max(3, min(int(attempts), MAX_CAPTURES)), crop) as s:
        for capture in list(captures)[:attempts]:
            if isinstance(capture, Quality):
                answer = s.add_template(capture.template, capture) if capture.template else None
            elif isinstance(capture, (bytes, bytearray, memoryview)):
                answer = s.add_template(capture)
            else:
                answer = s.add(capture)
            if answer is not None and answer["enrolled"]:
                break
        return s.end()
