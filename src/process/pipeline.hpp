// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Extraction pipeline driver: the rotated grey image becomes the SmallFeature,
// the DirectionMap and the one-pixel VeinMap skeleton.
#pragma once

#include <cstdint>

#include "base/diagnostics.hpp"

namespace fv {

// Smallest rotated image the first resampling to 160 x 64 can read without
// leaving the image: 2 rows >= 160 + 2 and 2 cols >= 64 + 2.
inline constexpr std::int32_t kMinRotatedRows = 81;
inline constexpr std::int32_t kMinRotatedCols = 33;

// Runs the extraction stages in their fixed order on a rotated image of
// rows x cols bytes, printing a progress label before each ("11", "22", "33",
// "44", "55", "66", "77", "88", "99", "10", "11", "12") to `out`.  direction_map and
// vein_map are 160 x 64 byte planes, small_feature 40 x 16; all three are
// expected zero, as made.  Returns false when rows < 81, cols < 33 or a plane
// pointer is null (nothing printed, nothing written), or when a working plane
// cannot be allocated: the driver's own planes are made before the first
// label, and a stage that runs out of memory ends the run at once, with no
// further label.
bool vein_img_process(std::uint8_t **rotated, std::uint8_t *const *direction_map,
                      std::uint8_t *const *vein_map, std::uint8_t *const *small_feature,
                      std::int32_t rows, std::int32_t cols, const Diagnostics &out);

// The fast run on the unrotated image (width x height bytes, line after
// line), whose first resampling reads the pixels where the rotated image
// would hold them: the same planes and lines as vein_img_process on the
// rotated image with rows = width and cols = height, without making it.
bool vein_img_process_unrotated(const std::uint8_t *image, std::uint8_t *const *direction_map,
                                std::uint8_t *const *vein_map, std::uint8_t *const *small_feature,
                                std::int32_t width, std::int32_t height, const Diagnostics &out);

// The same run with the plain form of every stage that has a fast one; the
// planes it writes and the lines it prints are the same.
bool vein_img_process_reference(std::uint8_t **rotated, std::uint8_t *const *direction_map,
                                std::uint8_t *const *vein_map, std::uint8_t *const *small_feature,
                                std::int32_t rows, std::int32_t cols, const Diagnostics &out);

}  // namespace fv
