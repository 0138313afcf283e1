// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The localisation's first look at a frame, on a grid of cell means: is
// there anything finger-like, which way does it run, and where is its
// middle.  Internal to the fingervein_roi archive.
#ifndef FINGERVEIN_ROI_SURVEY_HPP
#define FINGERVEIN_ROI_SURVEY_HPP

#include <cstdint>
#include <vector>

#include "roi/roi.hpp"

namespace fvroi {
namespace detail {

// Least-squares sums of points (x, y), y in half pixels.
struct Fit {
  std::int64_t n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  void add(std::int64_t x, std::int64_t y) {
    ++n;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
};

// The fitted line in pixels, Q16 (needs two distinct x).
RoiLine LineOf(const Fit &f);

// n / d rounded to nearest, halves away from zero; d > 0.
std::int64_t RoundDiv(std::int64_t n, std::int64_t d);

// The frame averaged over square cells of `size` pixels (the last row and
// column of cells may be smaller), at most 96 cells on the longer side.
struct Cells {
  std::int32_t size = 1;
  std::int32_t cols = 0, rows = 0;
  std::vector<std::uint8_t> mean;  // rounded cell means, row after row

  std::uint8_t at(std::int32_t col, std::int32_t row) const {
    return mean[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                static_cast<std::size_t>(col)];
  }
  // The smallest mean that at least `percent` % of the cells do not exceed.
  std::int32_t percentile(std::int32_t percent) const;
};

Cells MakeCells(const std::uint8_t *frame, std::int32_t width, std::int32_t height);

// Whether the cells vary as a finger against its background does: their
// 10th to 95th percentile spread is at least 16 grey levels and at least 8
// times what the frame's pixel noise (the median step between neighbouring
// pixels) leaves in a cell mean.  Uniform noise and blank frames fail.
bool HasStructure(const Cells &cells, const std::uint8_t *frame, std::int32_t width,
                  std::int32_t height);

// Whether the finger runs along the frame's height: the cells' horizontal
// steps outweigh their vertical ones at least twice; when neither direction
// outweighs the other twice, whether the frame is higher than wide.
bool RunsAlongHeight(const Cells &cells, std::int32_t width, std::int32_t height);

// The grey level a cell of finger reaches: the cells' 10th percentile plus
// the larger of 16 and an eighth of their 10th to 90th percentile spread.
std::int32_t FingerLevel(const Cells &cells);

// A line through the finger's middle in a frame whose finger runs along the
// width: through the middles of the longest run of finger cells in each
// column of cells (gaps of a 24th of the rows bridged), off-line middles
// dropped once; the frame's middle row
// when too few columns have such a run.  A cell counts as finger when its
// mean reaches FingerLevel.
RoiLine FingerMiddle(const Cells &cells, std::int32_t width, std::int32_t height);

}  // namespace detail
}  // namespace fvroi

#endif
