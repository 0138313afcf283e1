// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Capture quality: what the localisation, the crop and the template tell
// about one capture, as measures, marks from 0 to 100, a score and one
// reason a person can act on (fvc_assess).
//
// Measures (fvc_quality documents each):
//   localisation  the confidence, the finger's share of the frame across,
//                 the crop's length against the length its width asks for,
//                 the tilt;
//   the crop      mean grey, the shares of black and of saturated pixels,
//                 the grey spread (95th less 5th percentile), the sharpness
//                 across the finger (mean absolute second difference
//                 against the spread) and the blanched share (blocks along
//                 the finger brighter than the median block by a quarter
//                 and without veins);
//   the template  skeleton pixels and their spread over 40 cells;
//   the stream    with the previous frame's quality, how far the finger
//                 moved.
// Marks: each measure family gives a mark from 0 (useless) to 100 (no
// fault), ramping linearly between two limits (kMarks in quality.cpp, with
// the reason each mark stands for).  Score: the product of the marks,
// scaled to 0..100.  Reason: FVC_REASON_OK while the score reaches
// FVC_RETAKE_BELOW, else the reason of the lowest mark.  Integer
// arithmetic only.
#pragma once

#include <cstdint>

#include "fingervein/capture.h"
#include "roi/roi.hpp"

namespace fvcap {

// The order of fvc_quality.marks.
enum Mark : int {
  kMarkLocalisation = 0,
  kMarkPlacement = 1,
  kMarkExposure = 2,
  kMarkContrast = 3,
  kMarkSharpness = 4,
  kMarkVeins = 5,
  kMarkBlanching = 6,
  kMarkMotion = 7,
  kMarkCount = 8
};

// Crop measures (mean grey, dark, bright, contrast, sharpness) into q.
void measure_crop(const std::uint8_t *crop, std::int32_t width, std::int32_t height,
                  fvc_quality &q);

// Template measures (vein pixels and spread) into q, and the blanched share
// from the crop's block brightness against the template's veins (crop may
// be null: no blanching measured).
void measure_template(const std::uint8_t *template_bytes, const std::uint8_t *crop,
                      std::int32_t width, std::int32_t height, fvc_quality &q);

// Localisation measures into q from a successful localisation of a
// width x height frame.
void measure_location(const fvroi::RoiResult &r, std::int32_t width, std::int32_t height,
                      fvc_quality &q);

// Motion against the previous frame's quality (both located).
void measure_motion(const fvc_quality &previous, fvc_quality &q);

// Marks, score and reason from the measures in q.  A capture that was not
// located or extracted scores 0 with the reason already set.
void grade(fvc_quality &q);

// The whole assessment behind fvc_assess (arguments checked by the caller).
// Allocation failures throw std::bad_alloc.
void assess(const std::uint8_t *image, std::int32_t width, std::int32_t height, std::uint32_t flags,
            const fvc_quality *previous, std::uint8_t *template_out, fvc_quality &q);

}  // namespace fvcap
