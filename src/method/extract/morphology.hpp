// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Dilation of thin row-direction runs and complemented 3x3 median on 0/1 byte
// planes (the VeinMap right after binarisation).
#pragma once

#include <cstdint>

namespace fv {

// Widens every one-pixel-wide run along the row direction (set pixel, set
// above and below, clear left and right) to three pixels across, in place.
// Returns false, leaving the map unchanged, when the marker plane cannot be
// allocated.
bool img_dilation(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);
bool img_dilation_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);

// 3x3 median written complemented, in place: the interior receives
// 1 - median, the frame the complement of its input.  Returns false, leaving
// the map unchanged, when the flag plane cannot be allocated.
bool median_filter(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);
bool median_filter_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);

// The plain forms (_reference) work cell by cell through marker and flag
// planes; the fast ones pack rows of up to 64 columns into words and decide
// 64 cells at once (the median only on 0/1 maps).  The maps are the same.

}  // namespace fv
