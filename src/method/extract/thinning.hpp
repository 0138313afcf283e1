// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Zhang-Suen thinning of 0/1 byte maps by 512-entry look-up tables over the
// 3x3 neighbourhood.
#pragma once

#include <cstdint>

namespace fv {

// Neighbourhood index of a cell: the sum of the weights of its set cells,
// weight 2^((drow + 1) + 3 (dcol + 1)): north-west 1, west 2, south-west 4,
// north 8, centre 16, south 32, north-east 64, east 128, south-east 256.
struct NeighbourhoodLut {
  std::uint8_t entry[512];
};

namespace thin_detail {

constexpr bool bit(std::uint32_t index, std::int32_t drow, std::int32_t dcol) {
  return ((index >> static_cast<std::uint32_t>((drow + 1) + 3 * (dcol + 1))) & 1u) != 0;
}

// The table of one Zhang-Suen sub-iteration (1 or 2): a set centre is deleted
// when it has 2..6 set neighbours, exactly one 0-to-1 transition around it
// (N, NE, E, SE, S, SW, W, NW, N) and, in sub-iteration 1, N.E.S = E.S.W = 0,
// in sub-iteration 2, N.E.W = N.S.W = 0.  A clear centre stays clear.
constexpr NeighbourhoodLut make_thin_lut(std::int32_t sub_iteration) {
  NeighbourhoodLut lut{};
  for (std::uint32_t index = 0; index < 512; ++index) {
    if (!bit(index, 0, 0)) continue;
    const bool n = bit(index, -1, 0), ne = bit(index, -1, 1), e = bit(index, 0, 1);
    const bool se = bit(index, 1, 1), s = bit(index, 1, 0), sw = bit(index, 1, -1);
    const bool w = bit(index, 0, -1), nw = bit(index, -1, -1);
    const bool ring[9] = {n, ne, e, se, s, sw, w, nw, n};
    std::int32_t b = 0;
    std::int32_t a = 0;
    for (std::int32_t k = 0; k < 8; ++k) {
      b += ring[k] ? 1 : 0;
      a += (!ring[k] && ring[k + 1]) ? 1 : 0;
    }
    const bool side = sub_iteration == 1 ? (!(n && e && s) && !(e && s && w))
                                         : (!(n && e && w) && !(n && s && w));
    const bool deleted = b >= 2 && b <= 6 && a == 1 && side;
    lut.entry[index] = deleted ? 0 : 1;
  }
  return lut;
}

}  // namespace thin_detail

inline constexpr NeighbourhoodLut kThinFirstLut = thin_detail::make_thin_lut(1);
inline constexpr NeighbourhoodLut kThinSecondLut = thin_detail::make_thin_lut(2);

// dst[i][j] = lut[index of (i, j) in src] for every cell, frame included;
// cells beyond the edges count as clear and any non-zero cell as set.  src and
// dst are distinct planes.  Allocates nothing.
void apply_lut(const std::uint8_t *const *src, std::uint8_t *const *dst, const std::uint8_t *lut,
               std::int32_t rows, std::int32_t cols);

// Thins the map in place to a one-pixel skeleton: the two sub-iterations
// alternate until two consecutive ones delete nothing.  Returns false, leaving
// the map unchanged, when the working planes cannot be allocated.
// thin packs maps of up to 64 columns into one word per row and evaluates the
// deletion conditions on whole rows; thin_reference applies the tables cell
// by cell.  The skeletons are the same.
bool thin(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);
bool thin_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);

}  // namespace fv
