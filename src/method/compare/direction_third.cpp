// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Third-stage direction distance on two 160 x 64 direction planes (codes
// 1..8): the probe plane moved by the alignment, 0 marking "no pixel".
#include "method/compare/direction_third.hpp"

#include "base/arith.hpp"
#include "base/matrix.hpp"

namespace fv {

namespace {

constexpr std::int32_t kRows = FV_PLANE_ROWS;
constexpr std::int32_t kCols = FV_PLANE_COLS;

constexpr std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Overlap columns c0 = max(t, 0) and c1 = min(63 + t, 63).  Both fit in 32
// bits for every t (c1 >= INT32_MIN + 63); 63 + t is formed in 64 bits.
void overlap_columns(std::int32_t t, std::int32_t *first, std::int32_t *last) {
  const std::int64_t t64 = t;
  *first = static_cast<std::int32_t>(t64 > 0 ? t64 : 0);
  *last = static_cast<std::int32_t>(t64 < 0 ? (kCols - 1) + t64 : kCols - 1);
}

}  // namespace

void shift_direc_feature_correct(std::uint8_t *const *moved, const std::uint8_t *const *plane,
                                 std::int32_t s, std::int32_t t, std::int32_t *first,
                                 std::int32_t *last) {
  // Overlap rows max(s, 0) .. min(160 + s, 160) - 1 and columns likewise,
  // clipped to the plane so that huge shifts give an empty range.
  const std::int64_t s64 = s;
  const std::int64_t t64 = t;
  const auto r0 = static_cast<std::int32_t>(clamp64(s64, 0, kRows));
  const auto r1 = static_cast<std::int32_t>(clamp64(kRows + s64, 0, kRows));
  const auto c0 = static_cast<std::int32_t>(clamp64(t64, 0, kCols));
  const auto c1 = static_cast<std::int32_t>(clamp64(kCols + t64, 0, kCols));
  for (std::int32_t i = r0; i < r1; ++i) {
    // Inside the overlap i - s and j - t lie in the plane, so they fit.
    const std::uint8_t *src = plane[static_cast<std::int32_t>(i - s64)];
    for (std::int32_t j = c0; j < c1; ++j) moved[i][j] = src[static_cast<std::int32_t>(j - t64)];
  }
  overlap_columns(t, first, last);
}

void shift_direc_feature_correct2(std::uint8_t *const *moved, const std::uint8_t *const *plane,
                                  std::int32_t s, std::int32_t t, std::int32_t *first,
                                  std::int32_t *last) {
  const std::int64_t s64 = s;
  const std::int64_t t64 = t;
  bool any = false;
  std::int32_t c0 = 0;
  std::int32_t c1 = 0;
  for (std::int32_t j = 0; j < kCols; ++j) {
    const std::int64_t sj = j - t64;
    for (std::int32_t i = 0; i < kRows; ++i) {
      const std::int64_t si = i - s64;
      if (si < 0 || si >= kRows || sj < 0 || sj >= kCols) continue;
      moved[i][j] = plane[static_cast<std::int32_t>(si)][static_cast<std::int32_t>(sj)];
      // Only the first and the last copied column are reported, so they are
      // tracked directly rather than through a list of every copied column.
      if (!any) c0 = j;
      c1 = j;
      any = true;
    }
  }
  if (any) {
    *first = c0;
    *last = c1;
  } else {
    // No pixel copied: report the c0 and c1 of the row-by-row form, so that
    // the two forms agree for every alignment.
    overlap_columns(t, first, last);
  }
}

std::uint64_t cal_direc_feature_cut2(const std::uint8_t *const *moved,
                                     const std::uint8_t *const *plane, const ColumnWindow *window) {
  // The window comes from the caller: columns outside the plane are never
  // read (a window inside 0..63 is measured unchanged).
  const std::int32_t lo = window->firstColumn > 0 ? window->firstColumn : 0;
  const std::int32_t hi = window->lastColumn < kCols - 1 ? window->lastColumn : kCols - 1;
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (std::int32_t i = 0; i < kRows; ++i) {
    const std::uint8_t *m = moved[i];
    const std::uint8_t *p = plane[i];
    for (std::int32_t j = lo; j <= hi; ++j) {
      if (m[j] == 0) continue;
      sum += code_diff(m[j], p[j]);
      ++count;
    }
  }
  // An empty window (a shift beyond the plane) would divide by zero: it
  // counts as the largest difference.
  if (count == 0) return kEmptyWindowDirection;
  return (sum << 24) / count;
}

bool vein_direction_diff_third(const std::uint8_t *const *a, const std::uint8_t *const *b,
                               const Alignment *alignment, ColumnWindow *window,
                               std::uint32_t *result) {
  Matrix<std::uint8_t> moved(kRows, kCols);
  if (!moved.ok()) return false;
  std::int32_t c0 = 0;
  std::int32_t c1 = 0;
  shift_direc_feature_correct(moved.get(), a, alignment->rowShift, alignment->columnShift, &c0,
                              &c1);

  ColumnWindow w{c0, c1};
  std::uint32_t distance = 0;
  if (static_cast<std::int64_t>(c1) - c0 <= kDirectionWindowWidth - 2) {
    // At most 39 overlap columns: one window over all of them.
    distance = static_cast<std::uint32_t>(cal_direc_feature_cut2(moved.get(), b, &w));
  } else {
    // Here c0 <= 24 (c1 <= 63), so the first start always qualifies and x
    // stays small.  Every window weighs the same in the mean, whatever the
    // number of pixels it counts.
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (std::int32_t x = c0; x <= kDirectionLastWindowStart; x += kDirectionWindowStep) {
      if (x + (kDirectionWindowWidth - 1) > c1) continue;
      w = ColumnWindow{x, x + (kDirectionWindowWidth - 1)};
      sum += static_cast<std::uint32_t>(cal_direc_feature_cut2(moved.get(), b, &w));
      ++count;
    }
    distance = count != 0 ? static_cast<std::uint32_t>(sum / count)
                          : static_cast<std::uint32_t>(kEmptyWindowDirection);
  }
  *window = w;
  *result = distance;
  return true;
}

}  // namespace fv

extern "C" {

void VeinDirectionDiffThird(uint8_t **planeA, uint8_t **planeB, const Alignment *alignment,
                            ColumnWindow *window, uint32_t *result) {
  fv::vein_direction_diff_third(planeA, planeB, alignment, window, result);
}

uint64_t calDirecFeatureCut2(uint8_t **moved, uint8_t **plane, const ColumnWindow *window) {
  return fv::cal_direc_feature_cut2(moved, plane, window);
}

void shiftDirecFeatureCorrect(uint8_t **moved, uint8_t **plane, int32_t s, int32_t t,
                              int32_t *first, int32_t *last) {
  fv::shift_direc_feature_correct(moved, plane, s, t, first, last);
}

void shiftDirecFeatureCorrect2(uint8_t **moved, uint8_t **plane, int32_t s, int32_t t,
                               int32_t *first, int32_t *last) {
  fv::shift_direc_feature_correct2(moved, plane, s, t, first, last);
}

}  // extern "C"
