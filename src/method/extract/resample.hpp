// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Bilinear resampling of 8- and 32-bit planes into 32-bit fixed-point planes.
#pragma once

#include <cstdint>

namespace fv {

// Fixed-point source coordinate of output index `index` (0-based) along an
// axis of `src_count` source and `out_count` output samples:
// floor(src_count (index + 2) 2^F / (out_count + 2)) in unsigned 64-bit.
// The integer part names the lower-right neighbour, the fraction its weight.
// Needs src_count >= 0 and out_count + 2 > 0.
constexpr std::uint64_t resample_coordinate(std::int32_t src_count, std::int32_t index,
                                            std::int32_t out_count, unsigned fraction_bits) {
  return (static_cast<std::uint64_t>(src_count) *
              static_cast<std::uint64_t>(std::int64_t{index} + 2)
          << fraction_bits) /
         static_cast<std::uint64_t>(std::int64_t{out_count} + 2);
}

// BilinearInterpolation (22 fraction bits, result >> 22) from the image
// rotated a quarter turn anticlockwise, read in place: the rotated element
// [r][c] is image[c * width + width - 1 - r], for a width x height image
// (rows = width, cols = height).  Column coordinates are formed once per
// output column instead of once per pixel.  The same values as rotating and
// resampling.  Needs width, height >= 1.
void resample_unrotated(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                        std::uint32_t *const *dst, std::int32_t out_rows, std::int32_t out_cols);

}  // namespace fv
