# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Finger-vein recognition: feature extraction, enrolment fusion and 1:N
identification, over libfingervein.

Templates are ``bytes`` of 5776 bytes, enrolment records ``bytes`` of 17328
bytes (three templates of one finger).  A gallery is a contiguous buffer of
records end to end, as a host stores them: a :class:`Gallery`, or any
bytes-like object whose length is a multiple of 17328.

    import numpy as np, fingervein as fv
    t = [fv.extract(img) for img in three_images]   # uint8 arrays, H x W
    record = fv.fuse(*t)                             # None when they disagree
    gallery = fv.Gallery()
    gallery.append(record)
    fv.identify(fv.extract(probe_image), gallery)    # 1-based number or None

Enrolment galleries that a terminal keeps are databases
(:class:`Database`, one SQLite file each, over libfingervein_gallery):

    with fv.Database.create("gallery.db") as db:
        db.add("Ana, left index", record)
    gallery = fv.Gallery.load("gallery.db")          # every record checked
    gallery.name(fv.identify(probe, gallery))        # "Ana, left index"

Full-frame captures (the finger across a larger frame, dark background
above and below) become the finger crop extraction expects with
``fv.extract(fv.roi(frame))``; ``fv.locate(frame)`` gives the crop with its
geometry, ``fv.assess(frame)`` the capture's quality and what to do about it,
and ``fv.EnrolmentSession`` / ``fv.enrol`` enrol a finger from the captures
that agree (:mod:`fingervein.capture`, over libfingervein_capture).

All calls release the GIL while the library works, so threads run in
parallel.  An argument of the wrong type raises ``TypeError``, a wrong
value ``ValueError`` (with the library's status text and message for a
probe or template that is not a sound template: ``"corrupt template:
probe: wrong CRC (...)"``).

Diagnostics: the functions of this package print nothing.
``set_diagnostics(True)`` sends the library's progress and timing lines to
standard output (the library's own setting, ``fv_set_diagnostics``, for the
whole process), ``set_diagnostics(False)`` restores the library's default.
Importing the package changes no setting of the process.

Cluster identification and evaluation with Dask live in
:mod:`fingervein.cluster` and :mod:`fingervein.evaluation`.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Dict, List, NamedTuple, Optional, Tuple, Union

from . import _native
from ._typing import Buffer, Image
from .capture import (Enrolment, EnrolmentSession, Location, Quality, assess, assess_template,
                      enrol, locate)
from .database import Database
from . import errors
from .errors import GalleryError
from .gallery import Gallery

if TYPE_CHECKING:
    import numpy

__all__ = [
    "TEMPLATE_SIZE",
    "RECORD_SIZE",
    "MATCH_LIMIT",
    "REJECT_FIRST_LIMIT",
    "FUSION_FIRST_LIMIT",
    "FUSION_SECOND_LIMIT",
    "MAX_IMAGE_PIXELS",
    "Gallery",
    "Database",
    "GalleryError",
    "errors",
    "Verification",
    "Fusion",
    "TemplateCheck",
    "extract",
    "explain",
    "Explanation",
    "roi",
    "locate",
    "Location",
    "assess",
    "assess_template",
    "Quality",
    "EnrolmentSession",
    "Enrolment",
    "enrol",
    "fuse",
    "fusion",
    "identify",
    "verify",
    "check",
    "set_diagnostics",
    "diagnostics",
    "build_info",
    "distance_value",
    "distance_from_value",
]

#: Version of the loaded library, "MAJOR.MINOR.PATCH".
__version__: str = _native.__version__

#: Size in bytes of one feature template.
TEMPLATE_SIZE: int = _native.TEMPLATE_SIZE
#: Size in bytes of one enrolment record (three templates).
RECORD_SIZE: int = _native.RECORD_SIZE
#: Decision distances at or below this value match (149 x 2^24).
MATCH_LIMIT: int = _native.MATCH_LIMIT
#: A first-template decision distance above this value rejects at once
#: (157 x 2^24); templates 2 and 3 are then not compared.
REJECT_FIRST_LIMIT: int = _native.REJECT_FIRST_LIMIT
#: Fusion: pairwise distances above this value (one less than 149 x 2^24)
#: count as far; one far pair is tolerated.
FUSION_FIRST_LIMIT: int = _native.FUSION_FIRST_LIMIT
#: Fusion: with two or three far pairs, none may be above this value (one
#: less than 150 x 2^24).
FUSION_SECOND_LIMIT: int = _native.FUSION_SECOND_LIMIT
#: Largest image :func:`extract` takes, in pixels (8421504, about 2900 x
#: 2900); the command-line tool has the same limit.
MAX_IMAGE_PIXELS: int = _native.MAX_IMAGE_PIXELS


class Verification(NamedTuple):
    """Result of :func:`verify`.

    Decision distances are 27 x skeleton distance + 73 x direction distance
    in units of 2^-24 (divide by 100 x 2^24 for the weighted mean).  ``d2``
    and ``d3`` are None when ``d1`` is above :data:`REJECT_FIRST_LIMIT`;
    all three are None for a blank probe (no vein pixel), which never
    matches.  ``coarse_score`` (x 2^20) and ``direction_score`` (x 2^24)
    are the record's scores in the cascade's earlier stages.
    """

    match: bool
    d1: Optional[int]
    d2: Optional[int]
    d3: Optional[int]
    blank: bool = False
    coarse_score: Optional[int] = None
    direction_score: Optional[int] = None

    @property
    def distances(self) -> Tuple[Optional[int], Optional[int], Optional[int]]:
        """(d1, d2, d3), None for a template not compared."""
        return (self.d1, self.d2, self.d3)

    @property
    def decision(self) -> Optional[int]:
        """The smallest distance compared (None for a blank probe)."""
        known = [d for d in self.distances if d is not None]
        return min(known) if known else None


class Fusion(NamedTuple):
    """Result of :func:`fusion`: the record, or None with the reason.

    ``rule`` is the rule the three pairwise decision distances met:
    "close" (accepted: at most one above :data:`FUSION_FIRST_LIMIT`),
    "near" (accepted: two or three above it, none above
    :data:`FUSION_SECOND_LIMIT`), "far" (refused: the captures disagree),
    "blank" (refused: capture ``blank_capture``, 1 to 3, has no vein pixel)
    or "same capture" (refused: two templates are identical, one capture
    given twice; ``order`` then names the two).  No distance is computed for
    the last two.  ``order`` gives, for an accepted fusion, the capture (1
    to 3) stored as template 1, 2 and 3.
    """

    record: Optional[bytes]
    rule: str
    blank_capture: Optional[int]
    d12: Optional[int]
    d13: Optional[int]
    d23: Optional[int]
    order: Optional[Tuple[int, ...]]

    @property
    def accepted(self) -> bool:
        """True when the fusion wrote a record."""
        return self.record is not None

    @property
    def reason(self) -> str:
        """One line: why the captures were accepted or refused."""
        if self.rule == "blank":
            return f"capture {self.blank_capture} has no vein pixel"
        if self.rule == "same capture":
            return f"captures {self.order[0]} and {self.order[1]} are the same capture"
        if self.rule == "far":
            return "the captures do not agree"
        return "accepted"


class TemplateCheck(NamedTuple):
    """Result of :func:`check`: ``ok`` when every template is sound;
    ``status`` says what is wrong otherwise ("corrupt template", "blank
    capture: no vein pixel"); ``templates`` holds one (fault, stored CRC,
    CRC of the body, vein pixels) per template, fault "sound", "no head
    marker", "no tail marker", "bad CRC" or "no vein pixel"."""

    ok: bool
    status: str
    templates: List[Tuple[str, int, int, int]]


def _records(gallery: Union[Gallery, Buffer]) -> Buffer:
    """The contiguous record buffer of a Gallery or a bytes-like object."""
    if isinstance(gallery, Gallery):
        return gallery.buffer()
    return gallery


def extract(image: Image) -> bytes:
    """Extracts the 5776-byte feature template of a finger image.

    ``image`` is a 2-dimensional ``numpy.ndarray`` of dtype uint8, height x
    width, the finger lying along the width; width >= 81, height >= 33 and
    at most :data:`MAX_IMAGE_PIXELS` pixels.
    """
    return _native.extract(image)


class Explanation(NamedTuple):
    """Result of :func:`explain`.

    ``planes`` maps each stage's name to its plane in pipeline order:
    ``rotated`` (uint8, image width x height: the image turned a quarter
    anticlockwise), ``resampled`` (uint32, grey x 2^22), ``guided`` (uint32,
    grey x 2^16; negative values as two's-complement words, view them with
    ``.view(numpy.int32)``), ``small`` (uint32, 40 x 16), ``small_feature``
    (uint8 direction codes 0..7, the SmallFeature), ``blurred`` (uint32, the
    smoothing before the curvature), ``curvature`` (uint32, grey x largest
    curvature), ``direction`` (uint8 codes, the DirectionMap), then the
    binary VeinMap after each stage: ``niblack``, ``dilation``, ``median``
    (stored complemented: vein = 0), ``holes_filled``,
    ``fragments_removed``, ``thinned`` and ``spurs_cleared`` (the final
    skeleton).  Planes other than ``rotated`` are 160 x 64 or 40 x 16,
    rows x columns as the library holds them (a row runs across the
    finger).  ``emptied_by`` names the first binary stage after which no
    vein pixel was left (None when the skeleton is not empty); ``template``
    equals :func:`extract` of the same image.
    """

    planes: Dict[str, "numpy.ndarray"]
    average_grey: int
    emptied_by: Optional[str]
    template: bytes


def explain(image: Image) -> Explanation:
    """Extraction of an image stage by stage, with every intermediate plane
    as a NumPy array (see :class:`Explanation`); the same argument and
    checks as :func:`extract`."""
    planes, average, emptied, template = _native.explain(image)
    return Explanation(planes, average, emptied, template)


def roi(image: Image) -> "numpy.ndarray":
    """The finger crop of a full-frame capture, ready for :func:`extract`.

    ``image`` is a 2-dimensional ``numpy.ndarray`` of dtype uint8, height x
    width, the finger lying along the width with dark background above and
    below (tilted by a few degrees, the fingertip perhaps inside the frame).
    Returns a new uint8 array at the frame's resolution, straightened: as
    high as the finger is wide, and as long as the finger is present but at
    most three times its height, centred on the frame's middle column where
    the finger allows; at least 33 x 81 (H x W).  Raises ``ValueError`` with the reason when no
    such finger region is found (no finger, finger too small, edges
    inconsistent).  :func:`locate` gives the geometry beside it."""
    location = locate(image)
    if location.crop is None:
        message = location.message
        raise ValueError(message[len("frame: "):] if message.startswith("frame: ") else message)
    return location.crop


def fuse(t1: Buffer, t2: Buffer, t3: Buffer) -> Optional[bytes]:
    """Fuses three templates of one finger into a 17328-byte enrolment
    record, or returns None when they do not agree (or one is blank).  The
    arguments are not modified.  A set with two identical templates (one
    capture given twice, which the library would fuse with a distance of 0)
    is rejected too: None.  :func:`fusion` also says why."""
    return fusion(t1, t2, t3).record


def fusion(t1: Buffer, t2: Buffer, t3: Buffer) -> Fusion:
    """Fuses three templates of one finger as :func:`fuse` does, with the
    pairwise distances and the rule that accepted or refused them."""
    return Fusion(*_native.fusion(t1, t2, t3))


def identify(probe: Buffer, gallery: Union[Gallery, Buffer], threads: int = 1) -> Optional[int]:
    """Identifies a probe template in a gallery: the 1-based number of the
    matching record, or None when no record matches.  This is the library's
    identification, on the whole gallery in this process; with ``threads``
    above 1 its coarse search is shared by that many threads (galleries of
    at least 1024 records), with the same answer.  A probe that is not a
    template (wrong markers or CRC: random bytes, a damaged file, other
    template keys) or one without a vein pixel raises ``ValueError``: it is
    no answer about a person."""
    return _native.identify(probe, _records(gallery), int(threads))


def verify(probe: Buffer, record: Buffer) -> Verification:
    """Compares a probe template with one enrolment record as the last stage
    of identification does for the best candidate: template 1 aligned and
    compared (d1), then, unless d1 is above :data:`REJECT_FIRST_LIMIT`,
    templates 2 and 3 each with their own alignment (d2, d3).  The probe
    matches when any distance is at most :data:`MATCH_LIMIT`.  It is the
    library's identification in a gallery of this one record."""
    match, blank, d1, d2, d3, coarse, direction = _native.verify(probe, record)
    return Verification(match, d1, d2, d3, blank, coarse, direction)


def check(data: Buffer) -> TemplateCheck:
    """Checks a stored template (5776 bytes) or record (17328 bytes): frame
    markers, the CRC of each body once unscrambled and the vein pixels, so
    that a damaged file is told apart from a real non-match."""
    ok, status, templates = _native.check(data)
    return TemplateCheck(ok, status, templates)


def set_diagnostics(on: bool) -> None:
    """Sends the library's diagnostic lines to standard output, those of
    this package's calls included (True), or restores the library's default
    (False, the state after import): this package's calls print nothing,
    the library's entry points called by C code print on standard output.
    The setting is the library's, for the whole process; calls already
    running keep the setting they started with."""
    _native.set_diagnostics(bool(on))


def diagnostics() -> bool:
    """True when the library's diagnostic lines reach standard output."""
    return _native.diagnostics()


def build_info() -> Dict[str, Union[str, bool]]:
    """How the loaded library was built: ``version``, ``target`` (the system
    it was built for, e.g. "x86_64-linux-gnu"), ``kernels`` (the vector
    kernels in use: "avx2", "sse41", "sse2", "neon" or "scalar"),
    ``compiled_kernels`` (every set compiled in, widest first) and
    ``default_keys`` (True when its template keys are the public defaults,
    which anyone can use to unscramble its templates: not for a
    deployment)."""
    return _native.build_info()


def distance_value(distance: int) -> float:
    """A decision distance (an integer in units of 2^-24, as
    :class:`Verification` and :data:`MATCH_LIMIT` hold it) as the value the
    tool and its plots print: distance / (100 x 2^24), the weighted mean
    0.27 x skeleton + 0.73 x direction; the match limit is 1.49."""
    return _native.distance_value(distance)


def distance_from_value(value: float) -> int:
    """The decision distance of a printed value (value x 100 x 2^24,
    rounded); the inverse of :func:`distance_value`.  The tool's score file
    holds the value negated."""
    return _native.distance_from_value(value)
