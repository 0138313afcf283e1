// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template unpacking: the packed vein/direction bytes of two templates back
// into 160 x 64 planes, and the set pixels of a plane into a point list.
#pragma once

#include <cstdint>

#include "base/template_layout.hpp"

namespace fv {

// SkeletonPointList layout: rows at 0.., columns at 2000.., count at 4092.
constexpr std::int32_t kPointCapacity = 2000;
constexpr std::int32_t kPointColumnOffset = 2000;
constexpr std::int32_t kPointCountOffset = 4092;

// Direction codes 0..7 of both packed planes (each 5120 bytes).  Allocates
// nothing.  Row by row; the _reference form goes byte by byte.
void unpack_directions(const std::uint8_t *packed_a, std::uint8_t *const *directions_a,
                       const std::uint8_t *packed_b, std::uint8_t *const *directions_b);
void unpack_directions_reference(const std::uint8_t *packed_a, std::uint8_t *const *directions_a,
                                 const std::uint8_t *packed_b, std::uint8_t *const *directions_b);

// Vein bits 0/1 and direction codes 1..8 (0 stays free for "no pixel") of
// both packed planes.  Allocates nothing.  Row by row; the _reference form
// goes byte by byte.
void unpack_full(const std::uint8_t *packed_1, std::uint8_t *const *vein_1,
                 std::uint8_t *const *directions_1, const std::uint8_t *packed_2,
                 std::uint8_t *const *vein_2, std::uint8_t *const *directions_2);
void unpack_full_reference(const std::uint8_t *packed_1, std::uint8_t *const *vein_1,
                           std::uint8_t *const *directions_1, const std::uint8_t *packed_2,
                           std::uint8_t *const *vein_2, std::uint8_t *const *directions_2);

// Lists, in row-major scan order, the first 2000 pixels equal to value of
// each plane.  Allocates nothing.
void find_points(std::uint8_t *list_1, const std::uint8_t *const *map_1, std::uint8_t *list_2,
                 const std::uint8_t *const *map_2, std::int32_t rows, std::int32_t cols,
                 std::uint8_t value);

// The point count stored in a point list.
std::int32_t point_count(const std::uint8_t *list);

// True when an unscrambled template has at least one vein pixel in its packed
// planes (bytes 8..5127).  A template without one is a blank capture.
bool has_vein_pixel(const std::uint8_t *clear_template);

}  // namespace fv
