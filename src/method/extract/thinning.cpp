// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Look-up-table thinning of the cleaned VeinMap (0/1 byte plane) to a
// one-pixel skeleton, alternating the two Zhang-Suen sub-iterations.
#include "method/extract/thinning.hpp"

#include <cstring>
#include <initializer_list>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace fv {

void apply_lut(const std::uint8_t *const *src, std::uint8_t *const *dst, const std::uint8_t *lut,
               std::int32_t rows, std::int32_t cols) {
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint8_t *up = i > 0 ? src[i - 1] : nullptr;
    const std::uint8_t *row = src[i];
    const std::uint8_t *down = i + 1 < rows ? src[i + 1] : nullptr;
    // Column triple of column j: north bit 0, centre bit 1, south bit 2, so
    // that the index is left | centre << 3 | right << 6.  A cell counts as set
    // when non-zero, so a stray value above 1 can never index past the
    // 512-entry table; on 0/1 maps this is the plain weighted sum.
    const auto triple = [&](std::int32_t j) -> std::uint32_t {
      if (j < 0 || j >= cols) return 0;
      return (up != nullptr && up[j] != 0 ? 1u : 0u) | (row[j] != 0 ? 2u : 0u) |
             (down != nullptr && down[j] != 0 ? 4u : 0u);
    };
    std::uint32_t left = 0;
    std::uint32_t centre = triple(0);
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint32_t right = triple(j + 1);
      dst[i][j] = lut[left | (centre << 3) | (right << 6)];
      left = centre;
      centre = right;
    }
  }
}

namespace {

bool same_plane(std::uint8_t *const *a, std::uint8_t *const *b, std::int32_t rows,
                std::int32_t cols) {
  for (std::int32_t i = 0; i < rows; ++i)
    if (std::memcmp(a[i], b[i], static_cast<std::size_t>(cols)) != 0) return false;
  return true;
}

void copy_plane(const std::uint8_t *const *src, std::uint8_t *const *dst, std::int32_t rows,
                std::int32_t cols) {
  for (std::int32_t i = 0; i < rows; ++i)
    std::memcpy(dst[i], src[i], static_cast<std::size_t>(cols));
}

}  // namespace

bool thin_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows <= 0 || cols <= 0) return true;
  Matrix<std::uint8_t> p0(rows, cols);
  Matrix<std::uint8_t> p1(rows, cols);
  Matrix<std::uint8_t> p2(rows, cols);
  if (!p0.ok() || !p1.ok() || !p2.ok()) return false;

  // Three rotating images: X(k - 1), X(k) and the one being written, X(k + 1).
  std::uint8_t **older = p0.get();
  std::uint8_t **prev = p1.get();
  std::uint8_t **next = p2.get();
  copy_plane(map, older, rows, cols);
  apply_lut(older, prev, kThinFirstLut.entry, rows, cols);
  // Both tables only delete, so X(k + 1) equal to X(k - 1) means the two
  // sub-iterations in between deleted nothing: the image is stable.
  bool first = false;  // X2 comes from the second sub-iteration
  for (;;) {
    apply_lut(prev, next, first ? kThinFirstLut.entry : kThinSecondLut.entry, rows, cols);
    first = !first;
    if (same_plane(next, older, rows, cols)) break;
    std::uint8_t **spare = older;
    older = prev;
    prev = next;
    next = spare;
  }
  copy_plane(next, map, rows, cols);
  return true;
}

namespace {

// Maps up to 64 columns wide are thinned with each row packed into one
// 64-bit word (bit j = column j, set for a non-zero cell), the deletion
// conditions of both sub-iterations evaluated on 64 cells at once: the same
// conditions the two tables are generated from, so the same cells go.
constexpr std::int32_t kPackedWidth = 64;

// Adds the 0/1 lanes of x to the bit-sliced counter c0..c3.
inline void count_into(std::uint64_t x, std::uint64_t &c0, std::uint64_t &c1, std::uint64_t &c2,
                       std::uint64_t &c3) {
  const std::uint64_t k0 = c0 & x;
  c0 ^= x;
  const std::uint64_t k1 = c1 & k0;
  c1 ^= k0;
  const std::uint64_t k2 = c2 & k1;
  c2 ^= k1;
  c3 |= k2;
}

// One sub-iteration (first or second) of packed rows src into dst; mask keeps
// the cols valid bits.
void packed_step(const std::uint64_t *src, std::uint64_t *dst, std::int32_t rows,
                 std::uint64_t mask, bool first) {
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint64_t up = i > 0 ? src[i - 1] : 0;
    const std::uint64_t c = src[i];
    const std::uint64_t down = i + 1 < rows ? src[i + 1] : 0;
    // Neighbour planes: north is the previous row, west the previous column
    // (one bit lower), so a western neighbour moves up one bit.
    const std::uint64_t n = up, s = down;
    const std::uint64_t w = (c << 1) & mask, e = c >> 1;
    const std::uint64_t nw = (up << 1) & mask, ne = up >> 1;
    const std::uint64_t sw = (down << 1) & mask, se = down >> 1;
    // B, the set neighbours, as a bit-sliced count: 2 <= B <= 6.
    std::uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    for (const std::uint64_t x : {n, ne, e, se, s, sw, w, nw}) count_into(x, c0, c1, c2, c3);
    const std::uint64_t b_ok = (c1 | c2) & ~c3 & ~(c2 & c1 & c0);
    // A, the 0-to-1 transitions around N, NE, E, SE, S, SW, W, NW, N: exactly 1.
    const std::uint64_t ring[9] = {n, ne, e, se, s, sw, w, nw, n};
    std::uint64_t ones = 0, twos = 0;
    for (int k = 0; k < 8; ++k) {
      const std::uint64_t t = ~ring[k] & ring[k + 1];
      twos |= ones & t;
      ones |= t;
    }
    const std::uint64_t a_ok = ones & ~twos;
    const std::uint64_t side = first ? ~(n & e & s) & ~(e & s & w) : ~(n & e & w) & ~(n & s & w);
    dst[i] = c & ~(b_ok & a_ok & side);
  }
}

}  // namespace

bool thin(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows <= 0 || cols <= 0) return true;
  if (cols > kPackedWidth) return thin_reference(map, rows, cols);
  Buffer<std::uint64_t> planes(3 * static_cast<std::size_t>(rows));
  if (!planes.ok()) return false;
  const std::uint64_t mask =
      cols == kPackedWidth ? ~std::uint64_t{0} : (std::uint64_t{1} << cols) - 1;
  std::uint64_t *older = planes.get();
  std::uint64_t *prev = older + rows;
  std::uint64_t *next = prev + rows;
  for (std::int32_t i = 0; i < rows; ++i) {
    std::uint64_t bits = 0;
    for (std::int32_t j = 0; j < cols; ++j) bits |= static_cast<std::uint64_t>(map[i][j] != 0) << j;
    older[i] = bits;
  }
  // As in the reference: stop when X(k + 1) equals X(k - 1).  Compared as
  // sets of cells, not bytes: where a map holds values above 1 the reference
  // may go one step further, but only through images equal to this one.
  packed_step(older, prev, rows, mask, true);
  bool first = false;
  for (;;) {
    packed_step(prev, next, rows, mask, first);
    first = !first;
    bool same = true;
    for (std::int32_t i = 0; i < rows && same; ++i) same = next[i] == older[i];
    if (same) break;
    std::uint64_t *spare = older;
    older = prev;
    prev = next;
    next = spare;
  }
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j)
      map[i][j] = static_cast<std::uint8_t>((next[i] >> j) & 1u);
  }
  return true;
}

}  // namespace fv

extern "C" {

void ApplyLut(uint8_t **src, uint8_t **dst, const uint8_t *lut, int32_t rows, int32_t cols) {
  fv::apply_lut(src, dst, lut, rows, cols);
}

void Thin(uint8_t **map, int32_t rows, int32_t cols) { fv::thin(map, rows, cols); }

}  // extern "C"
