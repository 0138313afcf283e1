// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Third comparison stage on the 160 x 64 vein skeletons (as point lists) and
// direction planes of two templates: skeleton distance, direction distance
// and the decision distance 27 x skeleton + 73 x direction.
#include "method/compare/skeleton_compare.hpp"

#include <cstring>

#include "base/matrix.hpp"
#include "base/template_layout.hpp"
#include "method/compare/coarse_compare.hpp"
#include "method/compare/direction_third.hpp"
#include "method/compare/quick_sort.hpp"
#include "method/compare/unpack.hpp"

namespace fv {

namespace {

constexpr std::int32_t kRows = FV_PLANE_ROWS;
constexpr std::int32_t kCols = FV_PLANE_COLS;
constexpr std::int32_t kListBytes = FV_POINT_LIST_SIZE;

// Nearest-neighbour search radius (rows and columns) and the extra
// displacements of the refinement.
constexpr std::int32_t kSearchRadius = 2;
constexpr std::int32_t kDisplacement = 2;
constexpr std::int32_t kDisplacements = (2 * kDisplacement + 1) * (2 * kDisplacement + 1);

// Skeleton windows: 40 columns wide, starting every 5 columns, the last
// start at most 24.
constexpr std::int32_t kWindowWidth = 40;
constexpr std::int32_t kWindowStep = 5;
constexpr std::int32_t kLastWindowStart = 24;

// A point count read from outside data: a list holds 0 to 2000 points.
constexpr std::int32_t clamp_count(std::int32_t n) {
  return n < 0 ? 0 : (n > kPointCapacity ? kPointCapacity : n);
}

// A point set in a 4096-byte working buffer with the SkeletonPointList
// layout (row of point p at byte p, column at byte 2000 + p); the count is
// held apart.
struct PointSet {
  std::uint8_t *data;
  std::int32_t count;

  std::uint8_t row(std::int32_t p) const { return data[p]; }
  std::uint8_t col(std::int32_t p) const { return data[kPointColumnOffset + p]; }
  void append(std::int32_t r, std::int32_t c) {
    data[count] = static_cast<std::uint8_t>(r);
    data[kPointColumnOffset + count] = static_cast<std::uint8_t>(c);
    ++count;
  }
};

// Sets (value 1) or clears (value 0) the pixels of a 160 x 64 mark plane at
// the points of a set.  Points outside the plane (a corrupt list) are never
// marked: they have no neighbour there.
void mark_points(std::uint8_t *marks, const std::uint8_t *points, std::int32_t n,
                 std::uint8_t value) {
  for (std::int32_t p = 0; p < n; ++p) {
    const std::int32_t r = points[p];
    const std::int32_t c = points[kPointColumnOffset + p];
    if (r < kRows && c < kCols) marks[r * kCols + c] = value;
  }
}

// Directed distance from A to B: for each point of A the squared distance
// to the nearest point of B within 2 rows and 2 columns (25 when there is
// none); the mean of the floor(sqrt x 2^24) of the smallest
// L = 3 nA / 4 + 1 of them.  marks is a zeroed 160 x 64 plane, zeroed again
// on return.
//
// The squared distances take only the values 0..25, so the L smallest are
// taken from a histogram instead of sorting them: the sum is the same as
// after an ascending sort, and it costs one pass however many ties there are.
std::uint32_t directed_distance(const std::uint8_t *a, std::int32_t na, const std::uint8_t *b,
                                std::int32_t nb, std::uint8_t *marks) {
  // An empty A has nothing to average.
  if (na <= 0) return kEmptySetDistance;
  mark_points(marks, b, nb, 1);
  std::uint32_t histogram[kNoNeighbourSquared + 1] = {};
  for (std::int32_t p = 0; p < na; ++p) {
    const std::int32_t r = a[p];
    const std::int32_t c = a[kPointColumnOffset + p];
    // The neighbourhood is clipped to the plane; a point outside it (a
    // corrupt list) finds an empty or partial neighbourhood.
    const std::int32_t i0 = r - kSearchRadius > 0 ? r - kSearchRadius : 0;
    const std::int32_t i1 = r + kSearchRadius < kRows - 1 ? r + kSearchRadius : kRows - 1;
    const std::int32_t j0 = c - kSearchRadius > 0 ? c - kSearchRadius : 0;
    const std::int32_t j1 = c + kSearchRadius < kCols - 1 ? c + kSearchRadius : kCols - 1;
    std::int32_t best = kNoNeighbourSquared;
    for (std::int32_t i = i0; i <= i1; ++i) {
      const std::uint8_t *m = marks + i * kCols;
      for (std::int32_t j = j0; j <= j1; ++j) {
        if (m[j] == 0) continue;
        const std::int32_t d = (r - i) * (r - i) + (c - j) * (c - j);
        if (d < best) best = d;
      }
    }
    ++histogram[best];
  }
  mark_points(marks, b, nb, 0);

  // L <= nA for every nA >= 1, so only measured points are averaged.
  const std::int32_t keep = (3 * na) / 4 + 1;
  std::uint64_t sum = 0;
  std::uint32_t left = static_cast<std::uint32_t>(keep);
  for (std::int32_t v = 0; v <= kNoNeighbourSquared && left > 0; ++v) {
    const std::uint32_t take = histogram[v] < left ? histogram[v] : left;
    sum += std::uint64_t{take} * kNeighbourRoots.root[v];
    left -= take;
  }
  return static_cast<std::uint32_t>(sum / static_cast<std::uint64_t>(keep));
}

std::uint32_t directed_distance(const PointSet &a, const PointSet &b, std::uint8_t *marks) {
  return directed_distance(a.data, a.count, b.data, b.count, marks);
}

// Symmetric distance: the larger of the two directed distances.
std::uint32_t symmetric_distance(const PointSet &a, const PointSet &b, std::uint8_t *marks) {
  const std::uint32_t ab = directed_distance(a, b, marks);
  const std::uint32_t ba = directed_distance(b, a, marks);
  return ab > ba ? ab : ba;
}

// Distance with the early-out of the wide case: the reverse direction is
// measured only when the forward one is at most just under 1.5 pixels.
std::uint32_t early_out_distance(const PointSet &a, const PointSet &b, std::uint8_t *marks) {
  const std::uint32_t ab = directed_distance(a, b, marks);
  if (ab > kEarlyOutLimit) return ab;
  const std::uint32_t ba = directed_distance(b, a, marks);
  return ab > ba ? ab : ba;
}

// dst = the points of the list (n points) whose column lies in lo..hi, in
// list order.  Rows are not tested: a candidate point outside the plane stays
// in the set and finds no neighbour.
void select_columns(PointSet *dst, const std::uint8_t *points, std::int32_t n, std::int32_t lo,
                    std::int32_t hi) {
  dst->count = 0;
  for (std::int32_t p = 0; p < n; ++p) {
    const std::int32_t c = points[kPointColumnOffset + p];
    if (c >= lo && c <= hi) dst->append(points[p], c);
  }
}

// dst = src with every point moved to (r + dr, c + dc), keeping those whose
// new row lies in 0..159 and whose new column lies in lo..hi.
void displace(PointSet *dst, const PointSet &src, std::int32_t dr, std::int32_t dc, std::int32_t lo,
              std::int32_t hi) {
  dst->count = 0;
  for (std::int32_t p = 0; p < src.count; ++p) {
    const std::int32_t r = src.row(p) + dr;
    const std::int32_t c = src.col(p) + dc;
    if (r >= 0 && r < kRows && c >= lo && c <= hi) dst->append(r, c);
  }
}

// Smallest of the 25 displacement values.
std::uint32_t smallest(std::uint32_t *values) {
  sort_uint(values, 0, kDisplacements - 1);
  return values[0];
}

}  // namespace

bool mhd_field_thin_points2(std::uint32_t *result, const std::uint8_t *points_a,
                            const std::uint8_t *points_b, std::int32_t count_a,
                            std::int32_t count_b) {
  Buffer<std::uint8_t> marks(static_cast<std::size_t>(kRows) * kCols);
  if (!marks.ok()) return false;
  // The point layout holds at most 2000 points; counts from outside are
  // clamped to 0..2000.
  *result = directed_distance(points_a, clamp_count(count_a), points_b, clamp_count(count_b),
                              marks.get());
  return true;
}

bool vein_thin_diff_third(const std::uint8_t *points_a, const std::uint8_t *points_b,
                          const Alignment *alignment, std::uint32_t direction_distance,
                          std::uint32_t *skeleton_distance) {
  // The counts at byte 4092 come from stored data: a list holds 0..2000
  // points.
  const std::int32_t na = clamp_count(point_count(points_a));
  const std::int32_t nb = clamp_count(point_count(points_b));
  if (na == 0) {
    *skeleton_distance = kEmptyProbeSkeletonDistance;
    return true;
  }

  // Four point sets (P, Q, Pw, Px) and the mark plane in one block.
  Buffer<std::uint8_t> work(4 * static_cast<std::size_t>(kListBytes) +
                            static_cast<std::size_t>(kRows) * kCols);
  if (!work.ok()) return false;
  PointSet p{work.get(), 0};
  PointSet q{work.get() + kListBytes, 0};
  PointSet pw{work.get() + 2 * kListBytes, 0};
  PointSet px{work.get() + 3 * kListBytes, 0};
  std::uint8_t *marks = work.get() + 4 * kListBytes;

  // P: the probe's points moved by the alignment, those inside the frame.
  // The shifts may be anything, so r + s and c + t are formed in 64 bits.
  const std::int64_t s = alignment->rowShift;
  const std::int64_t t = alignment->columnShift;
  for (std::int32_t k = 0; k < na; ++k) {
    const std::int64_t r = points_a[k] + s;
    const std::int64_t c = points_a[kPointColumnOffset + k] + t;
    if (r >= 0 && r < kRows && c >= 0 && c < kCols)
      p.append(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c));
  }
  if (p.count == 0) {
    *skeleton_distance = kEmptyProbeSkeletonDistance;
    return true;
  }

  // Column span of P.  Only the smallest and the largest column are needed,
  // so they are found in one pass instead of sorting a copy of the columns.
  std::int32_t cmin = p.col(0);
  std::int32_t cmax = p.col(0);
  for (std::int32_t k = 1; k < p.count; ++k) {
    if (p.col(k) < cmin) cmin = p.col(k);
    if (p.col(k) > cmax) cmax = p.col(k);
  }

  std::uint32_t values[kDisplacements];
  if (cmax - cmin <= kWindowWidth - 1) {
    // Narrow skeleton: one window over its own columns, symmetric distance
    // at each of the 25 displacements (columns outer, rows inner).
    select_columns(&q, points_b, nb, cmin, cmax);
    std::int32_t k = 0;
    for (std::int32_t dc = -kDisplacement; dc <= kDisplacement; ++dc)
      for (std::int32_t dr = -kDisplacement; dr <= kDisplacement; ++dr) {
        displace(&px, p, dr, dc, cmin, cmax);
        values[k++] = symmetric_distance(px, q, marks);
      }
    *skeleton_distance = smallest(values);
    return true;
  }

  // Wide skeleton (then cmin <= 23): 40-column windows from cmin in steps of
  // 5; the first window with the strictly smallest value is kept.  When no
  // window falls below the no-neighbour distance (e.g. the candidate has no
  // point in any window), the refinement uses the first window, cmin, which
  // always qualifies because cmax >= cmin + 40.
  std::uint32_t best = kNoNeighbourDistance;
  std::int32_t best_start = cmin;
  for (std::int32_t x = cmin; x <= kLastWindowStart; x += kWindowStep) {
    if (cmax < x + (kWindowWidth - 1)) continue;
    select_columns(&pw, p.data, p.count, x, x + (kWindowWidth - 1));
    select_columns(&q, points_b, nb, x, x + (kWindowWidth - 1));
    const std::uint32_t v = early_out_distance(pw, q, marks);
    if (v < best) {
      best = v;
      best_start = x;
    }
  }
  if (decision_distance(best, direction_distance) <= kEarlyAcceptLimit) {
    *skeleton_distance = best;
    return true;
  }

  // Refinement in the best window: 25 displacements (rows outer, columns
  // inner), each with the early-out.
  const std::int32_t lo = best_start;
  const std::int32_t hi = best_start + (kWindowWidth - 1);
  select_columns(&pw, p.data, p.count, lo, hi);
  select_columns(&q, points_b, nb, lo, hi);
  std::int32_t k = 0;
  for (std::int32_t dr = -kDisplacement; dr <= kDisplacement; ++dr)
    for (std::int32_t dc = -kDisplacement; dc <= kDisplacement; ++dc) {
      displace(&px, pw, dr, dc, lo, hi);
      values[k++] = early_out_distance(px, q, marks);
    }
  *skeleton_distance = smallest(values);
  return true;
}

bool compare_third(const std::uint8_t *template_a, const std::uint8_t *template_b,
                   const Alignment *alignment, ColumnWindow *window, std::uint64_t *decision) {
  Matrix<std::uint8_t> vein_a(kRows, kCols);
  Matrix<std::uint8_t> directions_a(kRows, kCols);
  Matrix<std::uint8_t> vein_b(kRows, kCols);
  Matrix<std::uint8_t> directions_b(kRows, kCols);
  Buffer<std::uint8_t> list_a(kListBytes);
  Buffer<std::uint8_t> list_b(kListBytes);
  if (!vein_a.ok() || !directions_a.ok() || !vein_b.ok() || !directions_b.ok() || !list_a.ok() ||
      !list_b.ok())
    return false;

  unpack_full(template_a + kPackedOffset, vein_a.get(), directions_a.get(),
              template_b + kPackedOffset, vein_b.get(), directions_b.get());
  find_points(list_a.get(), vein_a.get(), list_b.get(), vein_b.get(), kRows, kCols, 1);

  ColumnWindow w{0, 0};
  std::uint32_t direction = 0;
  std::uint32_t skeleton = 0;
  if (!vein_direction_diff_third(directions_a.get(), directions_b.get(), alignment, &w, &direction))
    return false;
  if (!vein_thin_diff_third(list_a.get(), list_b.get(), alignment, direction, &skeleton))
    return false;
  *window = w;
  *decision = decision_distance(skeleton, direction);
  return true;
}

void sort_int(std::int32_t *array, std::int32_t left, std::int32_t right) {
  quick_sort(array, left, right);
}

void sort_increase_unsigned_char(std::uint8_t *array, std::int32_t n) {
  if (n < 2) return;
  // Pass p carries the smallest remaining byte down from the end to
  // position p.
  for (std::int32_t p = 0; p < n - 1; ++p)
    for (std::int32_t k = n - 1; k > p; --k)
      if (array[k - 1] > array[k]) {
        const std::uint8_t x = array[k - 1];
        array[k - 1] = array[k];
        array[k] = x;
      }
}

}  // namespace fv

extern "C" {

void CompareThird(const uint8_t *templateA, const uint8_t *templateB, const Alignment *alignment,
                  ColumnWindow *window, uint64_t *decision) {
  fv::compare_third(templateA, templateB, alignment, window, decision);
}

void VeinThinDiffThird(const uint8_t *pointsA, const uint8_t *pointsB, const Alignment *alignment,
                       uint32_t directionDistance, uint32_t *skeletonDistance) {
  fv::vein_thin_diff_third(pointsA, pointsB, alignment, directionDistance, skeletonDistance);
}

void MHD_Field_Thin_Points2(uint32_t *result, const uint8_t *pointsA, const uint8_t *pointsB,
                            int32_t countA, int32_t countB) {
  fv::mhd_field_thin_points2(result, pointsA, pointsB, countA, countB);
}

void SortInt(int32_t *array, int32_t left, int32_t right) { fv::sort_int(array, left, right); }

void sortIncrease_unsigned_char(uint8_t *array, int32_t n) {
  fv::sort_increase_unsigned_char(array, n);
}

}  // extern "C"
