// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Third comparison stage: trimmed-mean nearest-point distance of two vein
// skeletons under an alignment, combined with the windowed direction
// distance into the decision distance of identification and fusion.
#pragma once

#include <cstdint>

#include "base/arith.hpp"
#include "fingervein/fingervein.h"

namespace fv {

// A point's squared distance to its nearest neighbour within 2 rows and 2
// columns is one of 0..8, or 25 when there is none.
inline constexpr std::int32_t kNoNeighbourSquared = 25;

// floor(sqrt(v) x 2^24) = floor(sqrt(v x 2^48)) for every squared distance
// v of 0..25: the per-point distances that the trimmed mean adds.
struct NeighbourRoots {
  std::uint32_t root[kNoNeighbourSquared + 1];
};
constexpr NeighbourRoots make_neighbour_roots() {
  NeighbourRoots t{};
  for (std::int32_t v = 0; v <= kNoNeighbourSquared; ++v)
    t.root[v] = static_cast<std::uint32_t>(sqrt_ull(static_cast<std::uint64_t>(v) << 48));
  return t;
}
inline constexpr NeighbourRoots kNeighbourRoots = make_neighbour_roots();

// Distance (pixels x 2^24) of a point without any point of the other set
// within 2 rows and 2 columns: 5 pixels, the largest a directed distance can
// be.  It also stands for every case the stage cannot measure (an empty set,
// an empty probe skeleton), so that missing data is far, never near.
inline constexpr std::uint32_t kNoNeighbourDistance = std::uint32_t{5} << 24;  // 83886080
static_assert(kNeighbourRoots.root[kNoNeighbourSquared] == kNoNeighbourDistance, "sqrt 25 = 5");

// Skeleton distance of a probe without any skeleton point under the
// alignment.  A tiny value here would let a blank probe pass on the
// direction distance alone, so it is the no-neighbour distance.
inline constexpr std::uint32_t kEmptyProbeSkeletonDistance = kNoNeighbourDistance;

// Directed distance from an empty point set: nothing can be averaged, and
// an empty set is as far as the stage can report.
inline constexpr std::uint32_t kEmptySetDistance = kNoNeighbourDistance;

// A directed distance above this (just under 1.5 pixels) is final: the
// reverse direction is not measured.
inline constexpr std::uint32_t kEarlyOutLimit = 25165823;

// A best window whose decision distance is at most this (149 x 2^24, the
// match threshold) is accepted without the refinement.
inline constexpr std::uint64_t kEarlyAcceptLimit = 2499805184u;

// Decision distance of the third stage: 27 x skeleton + 73 x direction, both
// x 2^24, in 64 bits (it cannot wrap).
constexpr std::uint64_t decision_distance(std::uint32_t skeleton, std::uint32_t direction) {
  return 27u * std::uint64_t{skeleton} + 73u * std::uint64_t{direction};
}

// Decision distance of two unscrambled templates (pointers to byte 0) under
// *alignment; *window receives the last window of the direction distance.
// Returns false, writing nothing, when memory runs out.
bool compare_third(const std::uint8_t *template_a, const std::uint8_t *template_b,
                   const Alignment *alignment, ColumnWindow *window, std::uint64_t *decision);

// Skeleton distance (pixels x 2^24) of the probe's and the candidate's
// SkeletonPointLists under *alignment.  The counts at byte 4092 are clamped
// to 0..2000.  Returns false, writing nothing, when memory runs out.
bool vein_thin_diff_third(const std::uint8_t *points_a, const std::uint8_t *points_b,
                          const Alignment *alignment, std::uint32_t direction_distance,
                          std::uint32_t *skeleton_distance);

// Directed distance from point set A to point set B (rows at byte p, columns
// at byte 2000 + p; counts clamped to 0..2000).  Returns false, writing
// nothing, when memory runs out.
bool mhd_field_thin_points2(std::uint32_t *result, const std::uint8_t *points_a,
                            const std::uint8_t *points_b, std::int32_t count_a,
                            std::int32_t count_b);

// Ascending sort of array[left..right], both inclusive.  Allocates nothing.
void sort_int(std::int32_t *array, std::int32_t left, std::int32_t right);

// Ascending bubble sort of n bytes.  Allocates nothing.
void sort_increase_unsigned_char(std::uint8_t *array, std::int32_t n);

}  // namespace fv
