// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Labelling of 8-connected components of 1 cells and removal of the small
// ones (byte maps with signed 32-bit label planes).
#pragma once

#include <cstdint>

namespace fv {

// Numbers the 8-connected components of cells equal to 1, breadth first from
// seeds taken in column-major order.  labels must be zero on entry (a cell with
// a non-zero label counts as labelled); *count receives the number of
// components plus 1.  Returns false, writing nothing, when the work queue
// cannot be allocated.
bool bwlabel_num(const std::uint8_t *const *map, std::int32_t *const *labels, std::int32_t rows,
                 std::int32_t cols, std::int32_t *count);

// Clears every component of 1 cells smaller than min_area cells, then
// complements the whole map when complement is non-zero.  Returns false,
// leaving the map unchanged, when working memory cannot be allocated.
// bwlabel_arear_filter is the fast form (one walk per component on a framed
// copy), bwlabel_arear_filter_reference labels with bwlabel_num and counts
// the areas per label; the maps are the same.
bool bwlabel_arear_filter(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols,
                          std::int32_t min_area, std::int32_t complement);
bool bwlabel_arear_filter_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols,
                                    std::int32_t min_area, std::int32_t complement);

}  // namespace fv
