// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Binary clean-up of the VeinMap before labelling: widening of one-pixel runs
// along the row direction and a complemented 3x3 median (0/1 byte planes).
#include "method/extract/morphology.hpp"

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace fv {

bool img_dilation_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows < 3 || cols < 3) return true;  // no interior: nothing is tested
  Matrix<std::uint8_t> mark(rows, cols);
  if (!mark.ok()) return false;
  // Every test reads the map as it was: marks go to a separate plane first.
  for (std::int32_t i = 1; i < rows - 1; ++i) {
    const std::uint8_t *up = map[i - 1];
    const std::uint8_t *row = map[i];
    const std::uint8_t *down = map[i + 1];
    for (std::int32_t j = 1; j < cols - 1; ++j) {
      if (row[j] != 0 && up[j] != 0 && down[j] != 0 && row[j - 1] == 0 && row[j + 1] == 0) {
        mark[i][j - 1] = 1;
        mark[i][j + 1] = 1;
      }
    }
  }
  for (std::int32_t i = 1; i < rows - 1; ++i)
    for (std::int32_t j = 0; j < cols; ++j)
      if (mark[i][j] != 0) map[i][j] = 1;
  return true;
}

namespace {

// Flags of the horizontal triple centred on a cell: at least one, at least
// two, all three of its cells set.
constexpr std::uint8_t kAnySet = 1;
constexpr std::uint8_t kTwoSet = 2;
constexpr std::uint8_t kAllSet = 4;

// Complements every frame cell exactly once (0 becomes 1, anything else 0).
// On a map of one row or one column the opposite edges coincide; each cell is
// still complemented once, so the whole map leaves complemented.
void complement_frame(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  auto flip = [](std::uint8_t &v) { v = v == 0 ? 1 : 0; };
  for (std::int32_t j = 0; j < cols; ++j) flip(map[0][j]);
  if (rows > 1)
    for (std::int32_t j = 0; j < cols; ++j) flip(map[rows - 1][j]);
  for (std::int32_t i = 1; i < rows - 1; ++i) {
    flip(map[i][0]);
    if (cols > 1) flip(map[i][cols - 1]);
  }
}

}  // namespace

bool median_filter_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows <= 0 || cols <= 0) return true;
  if (rows < 3 || cols < 3) {
    // No interior: the whole map is frame.
    complement_frame(map, rows, cols);
    return true;
  }
  Matrix<std::uint8_t> flags(rows, cols);
  if (!flags.ok()) return false;
  // Row pass over the unchanged map; columns 0 and cols - 1 keep no flag.
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint8_t *row = map[i];
    for (std::int32_t j = 1; j < cols - 1; ++j) {
      const std::int32_t s = row[j - 1] + row[j] + row[j + 1];
      std::uint8_t f = 0;
      if (s == 1) f = kAnySet;
      if (s == 2) f = kAnySet | kTwoSet;
      if (s == 3) f = kAnySet | kTwoSet | kAllSet;
      flags[i][j] = f;
    }
  }
  // Column pass: min of the row maxima, median of the row medians and max of
  // the row minima; two or three votes mean the 3x3 median is 1.
  for (std::int32_t i = 1; i < rows - 1; ++i) {
    const std::uint8_t *up = flags[i - 1];
    const std::uint8_t *mid = flags[i];
    const std::uint8_t *down = flags[i + 1];
    for (std::int32_t j = 1; j < cols - 1; ++j) {
      const auto count = [&](std::uint8_t bit) {
        return ((up[j] & bit) != 0) + ((mid[j] & bit) != 0) + ((down[j] & bit) != 0);
      };
      const std::int32_t votes =
          (count(kAnySet) == 3) + (count(kTwoSet) >= 2) + (count(kAllSet) >= 1);
      map[i][j] = votes >= 2 ? 0 : 1;
    }
  }
  complement_frame(map, rows, cols);
  return true;
}

namespace {

// The fast forms pack each row of a map up to 64 columns wide into one word
// (bit j = column j) and decide 64 cells at once.
constexpr std::int32_t kPackedWidth = 64;

std::uint64_t low_bits(std::int32_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Bit j set where map[i][j] is non-zero.
std::uint64_t pack_set(const std::uint8_t *row, std::int32_t cols) {
  std::uint64_t bits = 0;
  for (std::int32_t j = 0; j < cols; ++j) bits |= static_cast<std::uint64_t>(row[j] != 0) << j;
  return bits;
}

std::uint64_t majority(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return (a & b) | (a & c) | (b & c);
}

}  // namespace

bool img_dilation(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows < 3 || cols < 3) return true;  // no interior: nothing is tested
  if (cols > kPackedWidth) return img_dilation_reference(map, rows, cols);
  Buffer<std::uint64_t> packed(static_cast<std::size_t>(rows));
  if (!packed.ok()) return false;
  for (std::int32_t i = 0; i < rows; ++i)
    packed[static_cast<std::size_t>(i)] = pack_set(map[i], cols);
  const std::uint64_t all = low_bits(cols);
  const std::uint64_t interior = all & ~std::uint64_t{1} & ~(std::uint64_t{1} << (cols - 1));
  // Every test reads the packed copy, i.e. the map as it was.
  for (std::int32_t i = 1; i < rows - 1; ++i) {
    const std::uint64_t c = packed[static_cast<std::size_t>(i)];
    const std::uint64_t run = c & packed[static_cast<std::size_t>(i) - 1] &
                              packed[static_cast<std::size_t>(i) + 1] & ~(c << 1) & ~(c >> 1) &
                              interior;
    std::uint64_t marks = ((run << 1) | (run >> 1)) & all;
    for (std::int32_t j = 0; marks != 0; ++j, marks >>= 1)
      if ((marks & 1u) != 0) map[i][j] = 1;
  }
  return true;
}

bool median_filter(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows < 3 || cols < 3 || cols > kPackedWidth) return median_filter_reference(map, rows, cols);
  // The triple flags of the reference count the cells' values: packing them
  // as bits is that count only for 0/1 maps; any other value goes the
  // reference way.
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j)
      if (map[i][j] > 1) return median_filter_reference(map, rows, cols);
  }
  Buffer<std::uint64_t> planes(4 * static_cast<std::size_t>(rows));
  if (!planes.ok()) return false;
  std::uint64_t *bits = planes.get();
  std::uint64_t *any = bits + rows;   // at least one of the triple set
  std::uint64_t *two = any + rows;    // at least two
  std::uint64_t *three = two + rows;  // all three
  const std::uint64_t all = low_bits(cols);
  const std::uint64_t inner = all & ~std::uint64_t{1} & ~(std::uint64_t{1} << (cols - 1));
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint64_t c = pack_set(map[i], cols);
    const std::uint64_t w = c << 1, e = c >> 1;  // left and right neighbours
    bits[i] = c;
    any[i] = (c | w | e) & inner;
    two[i] = majority(c, w, e) & inner;
    three[i] = c & w & e & inner;
  }
  for (std::int32_t i = 0; i < rows; ++i) {
    std::uint64_t out;
    if (i == 0 || i == rows - 1) {
      out = ~bits[i] & all;  // frame rows: complemented
    } else {
      const std::uint64_t v1 = any[i - 1] & any[i] & any[i + 1];
      const std::uint64_t v2 = majority(two[i - 1], two[i], two[i + 1]);
      const std::uint64_t v3 = three[i - 1] | three[i] | three[i + 1];
      // Two or more votes: median 1, written 0.  Frame columns complemented.
      out = (~majority(v1, v2, v3) & inner) | (~bits[i] & all & ~inner);
    }
    for (std::int32_t j = 0; j < cols; ++j) map[i][j] = static_cast<std::uint8_t>((out >> j) & 1u);
  }
  return true;
}

}  // namespace fv

extern "C" {

void ImgDilation(uint8_t **map, int32_t rows, int32_t cols) { fv::img_dilation(map, rows, cols); }

void MedianFilter(uint8_t **map, int32_t rows, int32_t cols) { fv::median_filter(map, rows, cols); }

}  // extern "C"
