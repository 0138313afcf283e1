// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// First and second comparison stages on the 160 x 64 DirectionMap planes of
// two templates: mean circular code difference (x 2^24) over shifted overlaps.
// The searches run on the kernels' plane-pair layout, many shifts per pass;
// the shift-by-shift forms stay as their references.
#include "method/compare/direction_compare.hpp"

#include "base/arith.hpp"
#include "base/matrix.hpp"
#include "method/compare/unpack.hpp"

namespace fv {

namespace {

// Compared range [first, last) of b along one axis of size n at shift d
// (64-bit, so that any caller shift is safe).
struct Span {
  std::int64_t first;
  std::int64_t last;
  bool empty() const { return first >= last; }
  std::int64_t length() const { return last - first; }
};

Span compared_span(std::int64_t d, std::int64_t n) { return {d > 0 ? d : 0, d < 0 ? n + d : n}; }

// Circular difference of two codes known to lie in 0..7: min(d, 8 - d) of
// d = (x - y) mod 8.  Branch-free, so the row loops below vectorise.
inline std::uint32_t small_code_diff(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t d = (x - y) & 7u;
  return d < 8u - d ? d : 8u - d;
}

// Sum of circular differences of a[i - s][j - t] and b[i][j] over the given
// ranges.  Planes unpacked from templates hold codes 0..7 and take the fast
// form; a row of a caller's plane holding anything larger is summed again
// with code_diff, which caps the difference of such values at 4.
template <typename Sum>
Sum shifted_sum(const std::uint8_t *const *a, const std::uint8_t *const *b, std::int64_t s,
                std::int64_t t, Span rows, Span cols) {
  Sum sum = 0;
  for (std::int64_t i = rows.first; i < rows.last; ++i) {
    const std::uint8_t *a_row = a[i - s];
    const std::uint8_t *b_row = b[i];
    std::uint32_t row_sum = 0;
    std::uint32_t seen = 0;
    for (std::int64_t j = cols.first; j < cols.last; ++j) {
      const std::uint32_t x = a_row[j - t];
      row_sum += small_code_diff(x, b_row[j]);
      seen |= x | b_row[j];
    }
    if (seen > 7u) {
      row_sum = 0;
      for (std::int64_t j = cols.first; j < cols.last; ++j)
        row_sum += code_diff(a_row[j - t], b_row[j]);
    }
    sum += row_sum;
  }
  return sum;
}

// Signed 64-bit shift clamped to 32 bits.  Only shifts far outside any
// overlap get clamped, and those score the same on either side of the clamp.
std::int32_t clamp_s32(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::uint32_t direction_shift_diff_first(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                         std::int64_t s, std::int64_t t) {
  const Span rows = compared_span(s, kPlaneRows);
  const Span cols = compared_span(t, kPlaneCols);
  if (rows.empty() || cols.empty()) return 0;
  return shifted_sum<std::uint32_t>(a, b, s, t, rows, cols);
}

std::uint64_t direction_shift_diff_second(const std::uint8_t *const *a,
                                          const std::uint8_t *const *b, std::int64_t s,
                                          std::int64_t t) {
  const Span rows = compared_span(s, kPlaneRows);
  const Span cols = compared_span(t, kPlaneCols);
  // No overlap, no pixel to divide by: report the largest mean difference.
  if (rows.empty() || cols.empty()) return kEmptyOverlapScore;
  const std::uint64_t sum = shifted_sum<std::uint64_t>(a, b, s, t, rows, cols);
  const auto pixels = static_cast<std::uint64_t>(rows.length() * cols.length());
  return (sum << 24) / pixels;
}

void direction_shift_diff_first2(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                 std::int32_t s, std::int32_t t, std::uint32_t *minimum,
                                 std::int32_t *row_shift, std::int32_t *column_shift) {
  // The window is 156 x 60 so that the second sub-position, 4 pixels further
  // into a, stays inside the 160 x 64 plane.
  const Span rows = compared_span(s, kPlaneRows - 4);
  const Span cols = compared_span(t, kPlaneCols - 4);
  std::uint32_t sums[4] = {0, 0, 0, 0};
  if (!rows.empty() && !cols.empty()) {
    for (std::int64_t i = rows.first; i < rows.last; ++i) {
      const std::uint8_t *a_row0 = a[i - s];
      const std::uint8_t *a_row4 = a[i - s + 4];
      const std::uint8_t *b_row = b[i];
      for (std::int64_t j = cols.first; j < cols.last; ++j) {
        const std::uint32_t v = b_row[j];
        const std::int64_t x = j - t;
        sums[0] += code_diff(a_row0[x], v);
        sums[1] += code_diff(a_row0[x + 4], v);
        sums[2] += code_diff(a_row4[x], v);
        sums[3] += code_diff(a_row4[x + 4], v);
      }
    }
  }
  std::int32_t p = 0;
  array_min_location(sums, 4, minimum, &p);
  // An empty range leaves all four sums 0, so p is 0 and no shift below is
  // moved past the 32-bit range.
  *row_shift = p >= 2 ? s - 4 : s;
  *column_shift = (p & 1) != 0 ? t - 4 : t;
}

void array_min_location(const std::uint32_t *array, std::int32_t n, std::uint32_t *minimum,
                        std::int32_t *index) {
  // No element to take: report the worst score at no position rather than
  // read before or beyond the caller's array.
  if (n < 1) {
    *minimum = 0xFFFFFFFFu;
    *index = -1;
    return;
  }
  std::uint32_t best = array[0];
  std::int32_t at = 0;
  // Alternate from both ends: 0, 1, n-1, 2, n-2, ...; strict comparisons let
  // the first one met win a tie, which favours the large shifts at the ends.
  for (std::int32_t m = 1; m <= n / 2; ++m) {
    if (array[m] < best) {
      best = array[m];
      at = m;
    }
    if (array[n - m] < best) {
      best = array[n - m];
      at = n - m;
    }
  }
  *minimum = best;
  *index = at;
}

void vein_direction_diff_first_reference(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                         Alignment *alignment, std::uint32_t *score) {
  std::uint32_t scores[264];
  std::int32_t row_of[264];
  std::int32_t col_of[264];
  std::int32_t k = 0;
  for (std::int32_t s = -42; s <= 42; s += 4) {
    for (std::int32_t t = -22; t <= 22; t += 4, ++k) {
      scores[k] = static_cast<std::uint32_t>(kFirstShiftWeights[static_cast<std::size_t>(k)]) *
                  direction_shift_diff_first(a, b, s, t);
      row_of[k] = s;
      col_of[k] = t;
    }
  }
  std::int32_t best = 0;
  array_min_location(scores, 264, score, &best);
  alignment->columnShift = col_of[best];
  alignment->rowShift = row_of[best];
}

void vein_direction_diff_first2(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                Alignment *alignment, std::uint32_t *score) {
  std::uint32_t scores[66];
  std::int32_t row_of[66];
  std::int32_t col_of[66];
  std::int32_t k = 0;
  for (std::int32_t s = -40; s <= 40; s += 8) {
    for (std::int32_t t = -20; t <= 20; t += 8, ++k) {
      std::uint32_t sum = 0;
      direction_shift_diff_first2(a, b, s, t, &sum, &row_of[k], &col_of[k]);
      scores[k] =
          static_cast<std::uint32_t>(kFirstShiftWeights2[static_cast<std::size_t>(k)]) * sum;
    }
  }
  std::int32_t best = 0;
  array_min_location(scores, 66, score, &best);
  alignment->columnShift = col_of[best];
  alignment->rowShift = row_of[best];
}

void vein_direction_diff_second_reference(const std::uint8_t *const *a,
                                          const std::uint8_t *const *b, Alignment *alignment,
                                          std::uint32_t *score) {
  // The starting shift is the caller's: neighbours are formed in 64 bits so
  // that s0 + ds cannot overflow; shifts that far out have no overlap.
  const std::int64_t s0 = alignment->rowShift;
  const std::int64_t t0 = alignment->columnShift;
  std::uint32_t scores[35];
  std::int32_t k = 0;
  for (std::int64_t ds = -2; ds <= 2; ++ds) {
    for (std::int64_t dt = -3; dt <= 3; ++dt, ++k) {
      scores[k] = static_cast<std::uint32_t>(direction_shift_diff_second(a, b, s0 + ds, t0 + dt));
    }
  }
  std::int32_t best = 0;
  array_min_location(scores, 35, score, &best);
  alignment->columnShift = clamp_s32(t0 + best % 7 - 3);
  alignment->rowShift = clamp_s32(s0 + best / 7 - 2);
}

namespace {

// Column shifts of the first-stage grid, in the order of its inner loop.
constexpr std::int32_t kFirstColumnShifts[12] = {-22, -18, -14, -10, -6, -2, 2, 6, 10, 14, 18, 22};

// Second-stage score of a sum at (s, t), |s| < 160 and |t| < 64: the sum x
// 2^24 over the overlap pixels, truncated, low 32 bits.
std::uint32_t second_stage_mean(std::uint32_t sum, std::int64_t s, std::int64_t t) {
  const auto rows = static_cast<std::uint64_t>(kPlaneRows - (s < 0 ? -s : s));
  const auto cols = static_cast<std::uint64_t>(kPlaneCols - (t < 0 ? -t : t));
  return static_cast<std::uint32_t>((std::uint64_t{sum} << 24) / (rows * cols));
}

}  // namespace

void first_stage_search(const DirectionPair &pair, const DirectionKernels &kernels,
                        Alignment *alignment, std::uint32_t *score) {
  std::uint32_t scores[264];
  std::size_t k = 0;
  for (std::int32_t row = 0; row < 22; ++row) {
    std::uint32_t sums[12];
    kernels.shift_sums(pair, -42 + 4 * row, kFirstColumnShifts, 12, sums);
    for (const std::uint32_t sum : sums) {
      scores[k] = static_cast<std::uint32_t>(kFirstShiftWeights[k]) * sum;
      ++k;
    }
  }
  std::int32_t best = 0;
  array_min_location(scores, 264, score, &best);
  alignment->columnShift = kFirstColumnShifts[best % 12];
  alignment->rowShift = -42 + 4 * (best / 12);
}

void second_stage_search(const DirectionPair &pair, const DirectionKernels &kernels,
                         Alignment *alignment, std::uint32_t *score) {
  // As in the reference: neighbours of the caller's shift in 64 bits.
  const std::int64_t s0 = alignment->rowShift;
  const std::int64_t t0 = alignment->columnShift;
  std::uint32_t scores[35];
  for (std::int64_t ds = -2; ds <= 2; ++ds) {
    std::uint32_t *row = scores + 7 * (ds + 2);
    const std::int64_t s = s0 + ds;
    if (s <= -kPlaneRows || s >= kPlaneRows) {
      for (std::int32_t k = 0; k < 7; ++k) row[k] = static_cast<std::uint32_t>(kEmptyOverlapScore);
      continue;
    }
    const auto s32 = static_cast<std::int32_t>(s);
    // Shifts within the kernels' reach go in one pass; those beyond 32
    // columns (only a caller's far-out start) take the reference sum.
    std::int32_t near_t[7];
    std::int32_t near_slot[7];
    std::int32_t near = 0;
    for (std::int64_t dt = -3; dt <= 3; ++dt) {
      const std::int64_t t = t0 + dt;
      const auto slot = static_cast<std::int32_t>(dt + 3);
      if (t <= -kPlaneCols || t >= kPlaneCols) {
        row[slot] = static_cast<std::uint32_t>(kEmptyOverlapScore);
      } else if (t < -kKernelMaxColumnShift || t > kKernelMaxColumnShift) {
        const auto t32 = static_cast<std::int32_t>(t);
        std::uint32_t sum = 0;
        shift_sums_reference(pair, s32, &t32, 1, &sum);
        row[slot] = second_stage_mean(sum, s, t);
      } else {
        near_t[near] = static_cast<std::int32_t>(t);
        near_slot[near] = slot;
        ++near;
      }
    }
    if (near == 0) continue;
    std::uint32_t sums[7];
    kernels.shift_sums(pair, s32, near_t, near, sums);
    for (std::int32_t k = 0; k < near; ++k)
      row[near_slot[k]] = second_stage_mean(sums[k], s, near_t[k]);
  }
  std::int32_t best = 0;
  array_min_location(scores, 35, score, &best);
  alignment->columnShift = clamp_s32(t0 + best % 7 - 3);
  alignment->rowShift = clamp_s32(s0 + best / 7 - 2);
}

void vein_direction_diff_first(const std::uint8_t *const *a, const std::uint8_t *const *b,
                               Alignment *alignment, std::uint32_t *score) {
  DirectionPairBuffer pair;
  if (pair.ok() && load_pair(a, b, pair.get())) {
    first_stage_search(*pair.get(), direction_kernels(), alignment, score);
  } else {
    vein_direction_diff_first_reference(a, b, alignment, score);
  }
}

void vein_direction_diff_second(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                Alignment *alignment, std::uint32_t *score) {
  DirectionPairBuffer pair;
  if (pair.ok() && load_pair(a, b, pair.get())) {
    second_stage_search(*pair.get(), direction_kernels(), alignment, score);
  } else {
    vein_direction_diff_second_reference(a, b, alignment, score);
  }
}

namespace {

template <void (*Search)(const std::uint8_t *const *, const std::uint8_t *const *, Alignment *,
                         std::uint32_t *)>
bool compare_templates_reference(const std::uint8_t *template_a, const std::uint8_t *template_b,
                                 Alignment *alignment, std::uint32_t *score) {
  Matrix<std::uint8_t> a(kPlaneRows, kPlaneCols);
  Matrix<std::uint8_t> b(kPlaneRows, kPlaneCols);
  if (!a.ok() || !b.ok()) return false;
  unpack_directions_reference(template_a + kPackedOffset, a.get(), template_b + kPackedOffset,
                              b.get());
  Search(a.get(), b.get(), alignment, score);
  return true;
}

template <void (*Search)(const DirectionPair &, const DirectionKernels &, Alignment *,
                         std::uint32_t *)>
bool compare_templates(const DirectionKernels &kernels, const std::uint8_t *template_a,
                       const std::uint8_t *template_b, Alignment *alignment, std::uint32_t *score) {
  DirectionPairBuffer pair;
  if (!pair.ok()) return false;
  // Unpacked planes hold codes 0..7 whatever the bytes: no check needed.
  kernels.unpack(template_a + kPackedOffset, template_b + kPackedOffset, pair.get());
  Search(*pair.get(), kernels, alignment, score);
  return true;
}

}  // namespace

bool compare_first_reference(const std::uint8_t *template_a, const std::uint8_t *template_b,
                             Alignment *alignment, std::uint32_t *score) {
  return compare_templates_reference<vein_direction_diff_first_reference>(template_a, template_b,
                                                                          alignment, score);
}

bool compare_second_reference(const std::uint8_t *template_a, const std::uint8_t *template_b,
                              Alignment *alignment, std::uint32_t *score) {
  return compare_templates_reference<vein_direction_diff_second_reference>(template_a, template_b,
                                                                           alignment, score);
}

bool compare_first_with(const DirectionKernels &kernels, const std::uint8_t *template_a,
                        const std::uint8_t *template_b, Alignment *alignment,
                        std::uint32_t *score) {
  return compare_templates<first_stage_search>(kernels, template_a, template_b, alignment, score);
}

bool compare_second_with(const DirectionKernels &kernels, const std::uint8_t *template_a,
                         const std::uint8_t *template_b, Alignment *alignment,
                         std::uint32_t *score) {
  return compare_templates<second_stage_search>(kernels, template_a, template_b, alignment, score);
}

bool compare_first(const std::uint8_t *template_a, const std::uint8_t *template_b,
                   Alignment *alignment, std::uint32_t *score) {
  return compare_first_with(direction_kernels(), template_a, template_b, alignment, score);
}

bool compare_second(const std::uint8_t *template_a, const std::uint8_t *template_b,
                    Alignment *alignment, std::uint32_t *score) {
  return compare_second_with(direction_kernels(), template_a, template_b, alignment, score);
}

}  // namespace fv

extern "C" {

void CompareFirst(const uint8_t *templateA, const uint8_t *templateB, Alignment *alignment,
                  uint32_t *score) {
  fv::compare_first(templateA, templateB, alignment, score);
}

void CompareSecond(const uint8_t *templateA, const uint8_t *templateB, Alignment *alignment,
                   uint32_t *score) {
  fv::compare_second(templateA, templateB, alignment, score);
}

void VeinDirectionDiffFirst(uint8_t **planeA, uint8_t **planeB, Alignment *alignment,
                            uint32_t *score) {
  fv::vein_direction_diff_first(planeA, planeB, alignment, score);
}

void VeinDirectionDiffFirst2(uint8_t **planeA, uint8_t **planeB, Alignment *alignment,
                             uint32_t *score) {
  fv::vein_direction_diff_first2(planeA, planeB, alignment, score);
}

void VeinDirectionDiffSecond(uint8_t **planeA, uint8_t **planeB, Alignment *alignment,
                             uint32_t *score) {
  fv::vein_direction_diff_second(planeA, planeB, alignment, score);
}

uint32_t DirectionShiftDiffFirst(uint8_t **planeA, uint8_t **planeB, int32_t s, int32_t t) {
  return fv::direction_shift_diff_first(planeA, planeB, s, t);
}

void DirectionShiftDiffFirst2(uint8_t **planeA, uint8_t **planeB, int32_t s, int32_t t,
                              uint32_t *minimum, int32_t *rowShift, int32_t *columnShift) {
  fv::direction_shift_diff_first2(planeA, planeB, s, t, minimum, rowShift, columnShift);
}

uint64_t DirectionShiftDiffSecond(uint8_t **planeA, uint8_t **planeB, int32_t s, int32_t t) {
  return fv::direction_shift_diff_second(planeA, planeB, s, t);
}

void ArrayMinLocation(const uint32_t *array, int32_t n, uint32_t *minimum, int32_t *index) {
  fv::array_min_location(array, n, minimum, index);
}

}  // extern "C"
