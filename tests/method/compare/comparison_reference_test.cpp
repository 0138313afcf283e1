// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The comparison stages against plain reference forms: each reference does
// literally what the stage is defined to do (quicksorts, bubble sort, a sort
// of every squared distance, the bit-by-bit root, one division per shift), so
// the fast paths of the library (histogram trimming, minimum instead of a
// sort, branch-free code differences, heapsort fallback, column span in one
// pass) are checked against the defined results on random, tie-rich input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fingervein/fingervein.h"
#include "support/test_support.hpp"

namespace {

constexpr std::int32_t kRows = 160;
constexpr std::int32_t kCols = 64;
constexpr std::uint32_t kFive = 5u << 24;

using Plane = std::vector<std::uint8_t>;  // row-major, any size
using Rng = std::mt19937;

// ---------------------------------------------------------------------------
// Reference forms.

std::uint32_t circular(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t d = x > y ? x - y : y - x;
  return d <= 4 ? d : 8 - d;
}

// First element as pivot; j moves down past values not below it, i up past
// values not above it, each hole filled from the other side.
template <typename T>
void quicksort(T *a, std::int32_t left, std::int32_t right) {
  if (left >= right) return;
  const T pivot = a[left];
  std::int32_t i = left, j = right;
  while (i < j) {
    while (i < j && a[j] >= pivot) --j;
    a[i] = a[j];
    while (i < j && a[i] <= pivot) ++i;
    a[j] = a[i];
  }
  a[i] = pivot;
  quicksort(a, left, i - 1);
  quicksort(a, i + 1, right);
}

// Nearest integer to 2^bits / (rows x cols), in floating point.
std::uint32_t weight(int bits, int rows, int cols) {
  return static_cast<std::uint32_t>(std::llround(std::ldexp(1.0, bits) / (rows * cols)));
}

std::uint32_t small_shift_diff(const Plane &a, const Plane &b, int s, int t) {
  std::uint32_t sums[4] = {0, 0, 0, 0};
  for (int i = std::max(s, 0); i < std::min(39 + s, 39); ++i)
    for (int j = std::max(t, 0); j < std::min(15 + t, 15); ++j) {
      const std::uint32_t v = b[16 * i + j];
      sums[0] += circular(a[16 * (i - s) + (j - t)], v);
      sums[1] += circular(a[16 * (i - s + 1) + (j - t)], v);
      sums[2] += circular(a[16 * (i - s) + (j - t + 1)], v);
      sums[3] += circular(a[16 * (i - s + 1) + (j - t + 1)], v);
    }
  quicksort(sums, 0, 3);
  return sums[0];
}

std::uint32_t compare_zero(const Plane &a, const Plane &b) {
  std::uint32_t products[66];
  for (int s = -10; s <= 10; s += 2)
    for (int t = -5; t <= 5; t += 2) {
      const int k = 6 * ((s + 10) / 2) + (t + 5) / 2;
      products[k] = weight(20, 39 - std::abs(s), 15 - std::abs(t)) * small_shift_diff(a, b, s, t);
    }
  quicksort(products, 0, 65);
  return products[0];
}

void array_min_location(const std::uint32_t *v, int n, std::uint32_t *minimum, int *index) {
  *minimum = v[0];
  *index = 0;
  for (int m = 1; m <= n / 2; ++m) {
    if (v[m] < *minimum) *minimum = v[m], *index = m;
    if (v[n - m] < *minimum) *minimum = v[n - m], *index = n - m;
  }
}

std::uint64_t shift_sum(const Plane &a, const Plane &b, int s, int t) {
  std::uint64_t sum = 0;
  for (int i = std::max(s, 0); i < std::min(kRows + s, kRows); ++i)
    for (int j = std::max(t, 0); j < std::min(kCols + t, kCols); ++j)
      sum += circular(a[kCols * (i - s) + (j - t)], b[kCols * i + j]);
  return sum;
}

void first_stage(const Plane &a, const Plane &b, Alignment *al, std::uint32_t *score) {
  std::uint32_t scores[264];
  int rows[264], cols[264];
  for (int s = -42; s <= 42; s += 4)
    for (int t = -22; t <= 22; t += 4) {
      const int k = 12 * ((s + 42) / 4) + (t + 22) / 4;
      scores[k] = weight(24, kRows - std::abs(s), kCols - std::abs(t)) *
                  static_cast<std::uint32_t>(shift_sum(a, b, s, t));
      rows[k] = s;
      cols[k] = t;
    }
  int k = 0;
  array_min_location(scores, 264, score, &k);
  *al = Alignment{cols[k], rows[k]};
}

void second_stage(const Plane &a, const Plane &b, Alignment *al, std::uint32_t *score) {
  const int s0 = al->rowShift, t0 = al->columnShift;
  std::uint32_t scores[35];
  for (int ds = -2; ds <= 2; ++ds)
    for (int dt = -3; dt <= 3; ++dt) {
      const int s = s0 + ds, t = t0 + dt;
      const std::uint64_t pixels =
          static_cast<std::uint64_t>((kRows - std::abs(s)) * (kCols - std::abs(t)));
      scores[7 * (ds + 2) + (dt + 3)] =
          static_cast<std::uint32_t>((shift_sum(a, b, s, t) << 24) / pixels);
    }
  int k = 0;
  array_min_location(scores, 35, score, &k);
  *al = Alignment{t0 + k % 7 - 3, s0 + k / 7 - 2};
}

// Third-stage direction distance on planes of codes 1..8.
std::uint32_t direction_third(const Plane &a, const Plane &b, Alignment al, ColumnWindow *w) {
  const int s = al.rowShift, t = al.columnShift;
  Plane moved(kRows * kCols, 0);
  for (int i = std::max(s, 0); i < std::min(kRows + s, kRows); ++i)
    for (int j = std::max(t, 0); j < std::min(kCols + t, kCols); ++j)
      moved[kCols * i + j] = a[kCols * (i - s) + (j - t)];
  const int c0 = std::max(t, 0), c1 = std::min(63 + t, 63);
  auto cut = [&](int lo, int hi) {
    std::uint64_t sum = 0, count = 0;
    for (int i = 0; i < kRows; ++i)
      for (int j = lo; j <= hi; ++j)
        if (moved[kCols * i + j] != 0) {
          sum += circular(moved[kCols * i + j], b[kCols * i + j]);
          ++count;
        }
    return (sum << 24) / count;
  };
  if (c1 - c0 <= 38) {
    *w = ColumnWindow{c0, c1};
    return static_cast<std::uint32_t>(cut(c0, c1));
  }
  std::uint64_t sum = 0, count = 0;
  for (int x = c0; x <= 24; x += 5) {
    if (x + 39 > c1) continue;
    *w = ColumnWindow{x, x + 39};
    sum += static_cast<std::uint32_t>(cut(x, x + 39));
    ++count;
  }
  return static_cast<std::uint32_t>(sum / count);
}

struct Pt {
  int r, c;
};
using Points = std::vector<Pt>;

std::uint64_t sqrt_bits(std::uint64_t x) {
  std::uint64_t r = 0;
  for (int bit = 31; bit >= 0; --bit) {
    const std::uint64_t t = r + (std::uint64_t{1} << bit);
    if (t * t <= x) r = t;
  }
  return r;
}

// Directed distance A to B; an empty A is given the no-neighbour distance.
std::uint32_t directed(const Points &a, const Points &b) {
  if (a.empty()) return kFive;
  Plane marks(kRows * kCols, 0);
  for (const Pt &p : b) marks[kCols * p.r + p.c] = 1;
  std::vector<std::int32_t> d;
  for (const Pt &p : a) {
    std::int32_t best = 25;
    for (int i = std::max(p.r - 2, 0); i <= std::min(p.r + 2, 159); ++i)
      for (int j = std::max(p.c - 2, 0); j <= std::min(p.c + 2, 63); ++j)
        if (marks[kCols * i + j] != 0)
          best = std::min(best, (p.r - i) * (p.r - i) + (p.c - j) * (p.c - j));
    d.push_back(best);
  }
  quicksort(d.data(), 0, static_cast<std::int32_t>(d.size()) - 1);
  const std::size_t keep = (3 * a.size()) / 4 + 1;
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < keep; ++k) sum += sqrt_bits(static_cast<std::uint64_t>(d[k]) << 48);
  return static_cast<std::uint32_t>(sum / keep);
}

std::uint32_t symmetric(const Points &a, const Points &b) {
  return std::max(directed(a, b), directed(b, a));
}

std::uint32_t early_out(const Points &a, const Points &b) {
  const std::uint32_t h1 = directed(a, b);
  return h1 <= 25165823u ? std::max(h1, directed(b, a)) : h1;
}

Points in_columns(const Points &p, int lo, int hi) {
  Points out;
  for (const Pt &x : p)
    if (x.c >= lo && x.c <= hi) out.push_back(x);
  return out;
}

// Moved by (b rows, a columns) as unsigned bytes: a coordinate that would
// become negative wraps high and fails the upper bounds.
Points displaced(const Points &p, int b, int a, int lo, int hi) {
  Points out;
  for (const Pt &x : p) {
    const auto r = static_cast<std::uint8_t>(x.r + b);
    const auto c = static_cast<std::uint8_t>(x.c + a);
    if (r <= 159 && c >= lo && c <= hi) out.push_back({r, c});
  }
  return out;
}

// Skeleton distance.  An empty probe gets the no-neighbour distance, and the
// refinement falls back to the first window start when no window beat it.
std::uint32_t skeleton(const Points &a, const Points &b, Alignment al, std::uint32_t direction) {
  if (a.empty()) return kFive;
  Points p;
  for (const Pt &x : a) {
    const int r = x.r + al.rowShift, c = x.c + al.columnShift;
    if (r >= 0 && r <= 159 && c >= 0 && c <= 63) p.push_back({r, c});
  }
  if (p.empty()) return kFive;
  std::vector<std::uint8_t> cols;
  for (const Pt &x : p) cols.push_back(static_cast<std::uint8_t>(x.c));
  const int n = static_cast<int>(cols.size());
  for (int pass = 0; pass < n - 1; ++pass)
    for (int k = n - 1; k > pass; --k)
      if (cols[k - 1] > cols[k]) std::swap(cols[k - 1], cols[k]);
  const int cmin = cols.front(), cmax = cols.back();
  std::uint32_t values[25];
  int k = 0;
  if (cmax - cmin <= 39) {
    const Points q = in_columns(b, cmin, cmax);
    for (int da = -2; da <= 2; ++da)
      for (int db = -2; db <= 2; ++db) values[k++] = symmetric(displaced(p, db, da, cmin, cmax), q);
    quicksort(values, 0, 24);
    return values[0];
  }
  std::uint32_t best = kFive;
  int xb = cmin;
  for (int x = cmin; x <= 24; x += 5) {
    if (cmax < x + 39) continue;
    const std::uint32_t v = early_out(in_columns(p, x, x + 39), in_columns(b, x, x + 39));
    if (v < best) best = v, xb = x;
  }
  if (27ull * best + 73ull * direction <= 2499805184ull) return best;
  const Points pw = in_columns(p, xb, xb + 39), q = in_columns(b, xb, xb + 39);
  for (int db = -2; db <= 2; ++db)
    for (int da = -2; da <= 2; ++da) values[k++] = early_out(displaced(pw, db, da, xb, xb + 39), q);
  quicksort(values, 0, 24);
  return values[0];
}

// ---------------------------------------------------------------------------
// Random input with structure: block-constant direction fields, recaptures
// moved by a known shift with some noise, vein curves.

int uniform_int(Rng &rng, int lo, int hi) {
  return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
}

Plane block_field(Rng &rng, int rows, int cols, int cell, int codes) {
  std::vector<int> lattice(static_cast<std::size_t>((rows / cell + 1) * (cols / cell + 1)));
  for (int &v : lattice) v = static_cast<int>(rng() % static_cast<unsigned>(codes));
  Plane p(static_cast<std::size_t>(rows * cols));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      p[static_cast<std::size_t>(cols * i + j)] = static_cast<std::uint8_t>(
          lattice[static_cast<std::size_t>((i / cell) * (cols / cell + 1) + j / cell)]);
  return p;
}

// One code everywhere in a; b the same but for a few pixels inside a random
// rectangle: every shift whose overlap misses the rectangle scores 0, and
// the others share few distinct sums, so equal scores abound.
Plane defects(Rng &rng, const Plane &a, int count) {
  Plane b = a;
  const int r0 = uniform_int(rng, 0, kRows - 1), r1 = uniform_int(rng, r0, kRows - 1);
  const int c0 = uniform_int(rng, 0, kCols - 1), c1 = uniform_int(rng, c0, kCols - 1);
  for (int k = 0; k < count; ++k)
    b[static_cast<std::size_t>(kCols * uniform_int(rng, r0, r1) + uniform_int(rng, c0, c1))] =
        static_cast<std::uint8_t>((a[0] + uniform_int(rng, 1, 7)) % 8);
  return b;
}

// b[i][j] = a[i - s][j - t] where defined, fresh codes elsewhere; a fraction
// noise / 1000 of the pixels gets a random code.
Plane moved_copy(Rng &rng, const Plane &a, int rows, int cols, int s, int t, unsigned noise,
                 int codes) {
  Plane b = block_field(rng, rows, cols, 8, codes);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const int si = i - s, sj = j - t;
      if (si >= 0 && si < rows && sj >= 0 && sj < cols)
        b[static_cast<std::size_t>(cols * i + j)] = a[static_cast<std::size_t>(cols * si + sj)];
      if (rng() % 1000 < noise)
        b[static_cast<std::size_t>(cols * i + j)] =
            static_cast<std::uint8_t>(rng() % static_cast<unsigned>(codes));
    }
  return b;
}

// A vein-like skeleton: a few curves down the rows within columns lo..hi;
// when wide, the first two start near either edge.
Points curves(Rng &rng, int lo, int hi, bool wide = false) {
  Points p;
  const int n = uniform_int(rng, wide ? 2 : 1, 4);
  for (int k = 0; k < n; ++k) {
    int c = wide && k < 2 ? (k == 0 ? uniform_int(rng, lo, lo + 12) : uniform_int(rng, hi - 12, hi))
                          : uniform_int(rng, lo, hi);
    const int r0 = uniform_int(rng, 0, 100), r1 = uniform_int(rng, r0 + 10, 159);
    for (int r = r0; r <= r1; ++r) {
      if (rng() % 4 == 0) c = std::min(hi, std::max(lo, c + uniform_int(rng, -1, 1)));
      p.push_back({r, c});
    }
  }
  return p;
}

// The skeleton seen in a recapture moved by (s, t): points jittered,
// dropped and added.
Points recaptured(Rng &rng, const Points &a, int s, int t) {
  Points b;
  for (const Pt &x : a) {
    if (rng() % 10 == 0) continue;
    const int r = x.r + s + (rng() % 8 == 0 ? uniform_int(rng, -1, 1) : 0);
    const int c = x.c + t + (rng() % 5 == 0 ? uniform_int(rng, -2, 2) : 0);
    if (r >= 0 && r < kRows && c >= 0 && c < kCols) b.push_back({r, c});
  }
  const int extra = uniform_int(rng, 0, 60);
  for (int k = 0; k < extra; ++k) b.push_back({uniform_int(rng, 0, 159), uniform_int(rng, 0, 63)});
  return b;
}

// Points of a 0/1 plane in scan order, at most 2000.
Points scan(const Plane &vein) {
  Points p;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (vein[kCols * r + c] == 1 && p.size() < 2000) p.push_back({r, c});
  return p;
}

Plane vein_plane(const Points &p) {
  Plane v(kRows * kCols, 0);
  for (const Pt &x : p) v[kCols * x.r + x.c] = 1;
  return v;
}

std::vector<std::uint8_t> point_list(const Points &p) {
  std::vector<std::uint8_t> list(FV_POINT_LIST_SIZE, 0xEE);
  for (std::size_t k = 0; k < p.size(); ++k) {
    list[k] = static_cast<std::uint8_t>(p[k].r);
    list[2000 + k] = static_cast<std::uint8_t>(p[k].c);
  }
  const auto n = static_cast<std::int32_t>(p.size());
  std::memcpy(list.data() + 4092, &n, 4);
  return list;
}

// An owned row-pointer plane holding a row-major copy.
struct Rows {
  explicit Rows(const Plane &p, int rows, int cols) : m(rows, cols) {
    for (int i = 0; i < rows; ++i)
      std::memcpy(m[i], &p[static_cast<std::size_t>(cols * i)], static_cast<std::size_t>(cols));
  }
  fv::Matrix<std::uint8_t> m;
};

// An unscrambled template of a vein plane and a direction plane (codes 0..7).
std::vector<std::uint8_t> packed_template(const Plane &vein, const Plane &direction) {
  std::vector<std::uint8_t> t(FV_TEMPLATE_SIZE, 0);
  for (int r = 0; r < kRows; ++r)
    for (int k = 0; k < 32; ++k) {
      const std::size_t e = static_cast<std::size_t>(kCols * r + 2 * k);
      t[static_cast<std::size_t>(8 + 32 * r + k)] = static_cast<std::uint8_t>(
          vein[e] << 7 | direction[e] << 4 | vein[e + 1] << 3 | direction[e + 1]);
    }
  return t;
}

Plane plus_one(Plane p) {
  for (auto &v : p) ++v;
  return p;
}

// ---------------------------------------------------------------------------

TEST(ReferenceForms, CoarseScore) {
  Rng rng(101);
  for (int n = 0; n < fv_test::repeat(300); ++n) {
    const int codes = uniform_int(rng, 1, 8);  // few codes: many equal sums
    const Plane a = block_field(rng, 40, 16, uniform_int(rng, 1, 4), codes);
    const Plane b = moved_copy(rng, a, 40, 16, uniform_int(rng, -13, 13), uniform_int(rng, -8, 8),
                               static_cast<unsigned>(uniform_int(rng, 0, 600)), codes);
    std::uint32_t got = 1;
    CompareZero(a.data(), b.data(), &got);
    ASSERT_EQ(got, compare_zero(a, b)) << "case " << n;
    const int s = uniform_int(rng, -40, 40), t = uniform_int(rng, -16, 16);
    ASSERT_EQ(SmallDirectionShiftDiff(a.data(), b.data(), s, t),
              std::abs(s) >= 39 || std::abs(t) >= 15 ? 0u : small_shift_diff(a, b, s, t))
        << "case " << n << " s=" << s << " t=" << t;
  }
}

TEST(ReferenceForms, MinimumSearchAndSorts) {
  Rng rng(102);
  for (int n = 0; n < fv_test::repeat(2000); ++n) {
    const int size = uniform_int(rng, 1, 300);
    const unsigned spread = static_cast<unsigned>(uniform_int(rng, 1, 5));
    std::vector<std::uint32_t> v(static_cast<std::size_t>(size));
    for (auto &x : v) x = rng() % spread;
    std::uint32_t got_min = 7, want_min = 8;
    std::int32_t got_at = -2;
    int want_at = -3;
    ArrayMinLocation(v.data(), size, &got_min, &got_at);
    array_min_location(v.data(), size, &want_min, &want_at);
    ASSERT_EQ(got_min, want_min) << "case " << n;
    ASSERT_EQ(got_at, want_at) << "case " << n;

    std::vector<std::uint32_t> got = v, want = v;
    SortUInt(got.data(), 0, size - 1);
    quicksort(want.data(), 0, size - 1);
    ASSERT_EQ(got, want) << "case " << n;
    std::vector<std::int32_t> si, wi;
    for (std::uint32_t x : v) si.push_back(static_cast<std::int32_t>(x) - 2);
    wi = si;
    SortInt(si.data(), 0, size - 1);
    quicksort(wi.data(), 0, size - 1);
    ASSERT_EQ(si, wi) << "case " << n;
  }
}

TEST(ReferenceForms, FirstAndSecondStages) {
  Rng rng(103);
  for (int n = 0; n < fv_test::repeat(40); ++n) {
    // Few codes and little noise now and then, so that equal scores at
    // different shifts are common.
    const int codes = n % 3 == 0 ? 2 : 8;
    const Plane a = n % 2 == 0 ? Plane(kRows * kCols, static_cast<std::uint8_t>(rng() % 8))
                               : block_field(rng, kRows, kCols, uniform_int(rng, 4, 16), codes);
    const Plane b =
        n % 2 == 0
            ? defects(rng, a, uniform_int(rng, 1, 12))
            : moved_copy(rng, a, kRows, kCols, uniform_int(rng, -44, 44), uniform_int(rng, -25, 25),
                         static_cast<unsigned>(n % 3 == 0 ? 0 : uniform_int(rng, 0, 400)), codes);
    const Rows pa(a, kRows, kCols), pb(b, kRows, kCols);
    Alignment got{77, 77}, want{};
    std::uint32_t got_score = 1, want_score = 2;
    VeinDirectionDiffFirst(pa.m.get(), pb.m.get(), &got, &got_score);
    first_stage(a, b, &want, &want_score);
    ASSERT_EQ(got_score, want_score) << "case " << n;
    ASSERT_EQ(got.rowShift, want.rowShift) << "case " << n;
    ASSERT_EQ(got.columnShift, want.columnShift) << "case " << n;
    VeinDirectionDiffSecond(pa.m.get(), pb.m.get(), &got, &got_score);
    second_stage(a, b, &want, &want_score);
    ASSERT_EQ(got_score, want_score) << "case " << n;
    ASSERT_EQ(got.rowShift, want.rowShift) << "case " << n;
    ASSERT_EQ(got.columnShift, want.columnShift) << "case " << n;
  }
}

TEST(ReferenceForms, ThirdStageDirectionDistance) {
  Rng rng(104);
  for (int n = 0; n < fv_test::repeat(300); ++n) {
    const Plane a = plus_one(block_field(rng, kRows, kCols, uniform_int(rng, 2, 12), 8));
    const Plane b = plus_one(block_field(rng, kRows, kCols, uniform_int(rng, 2, 12), 8));
    const Alignment al{uniform_int(rng, -25, 25), uniform_int(rng, -44, 44)};
    const Rows pa(a, kRows, kCols), pb(b, kRows, kCols);
    ColumnWindow got_w{-1, -1}, want_w{-2, -2};
    std::uint32_t got = 1;
    VeinDirectionDiffThird(pa.m.get(), pb.m.get(), &al, &got_w, &got);
    ASSERT_EQ(got, direction_third(a, b, al, &want_w)) << "case " << n;
    ASSERT_EQ(got_w.firstColumn, want_w.firstColumn) << "case " << n;
    ASSERT_EQ(got_w.lastColumn, want_w.lastColumn) << "case " << n;
  }
}

TEST(ReferenceForms, DirectedAndSkeletonDistances) {
  Rng rng(105);
  for (int n = 0; n < fv_test::repeat(400); ++n) {
    // Narrow or wide probe skeletons, recaptured at a shift that the
    // alignment undoes up to a few pixels.
    const int lo = uniform_int(rng, 0, 40);
    const int hi = n % 2 == 0 ? std::min(63, lo + uniform_int(rng, 20, 45)) : 63;
    const Points a =
        n % 2 == 0 ? curves(rng, lo, hi) : curves(rng, uniform_int(rng, 0, 20), 63, true);
    const int s = uniform_int(rng, -20, 20), t = uniform_int(rng, -12, 12);
    const Points b = recaptured(rng, a, s, t);
    const Alignment al{t + uniform_int(rng, -2, 2), s + uniform_int(rng, -3, 3)};
    // Direction distances on both sides of the early accept.
    const std::uint32_t direction =
        n % 3 == 0 ? 0u : static_cast<std::uint32_t>(rng() % (4u << 24));
    const auto la = point_list(a), lb = point_list(b);

    std::uint32_t got = 1;
    MHD_Field_Thin_Points2(&got, la.data(), lb.data(), static_cast<std::int32_t>(a.size()),
                           static_cast<std::int32_t>(b.size()));
    ASSERT_EQ(got, directed(a, b)) << "case " << n;
    VeinThinDiffThird(la.data(), lb.data(), &al, direction, &got);
    ASSERT_EQ(got, skeleton(a, b, al, direction)) << "case " << n;
  }
}

TEST(ReferenceForms, DecisionDistanceOfTemplates) {
  Rng rng(106);
  for (int n = 0; n < fv_test::repeat(60); ++n) {
    const Plane da = block_field(rng, kRows, kCols, 8, 8);
    const int s = uniform_int(rng, -20, 20), t = uniform_int(rng, -10, 10);
    const Plane db =
        moved_copy(rng, da, kRows, kCols, s, t, static_cast<unsigned>(uniform_int(rng, 0, 500)), 8);
    Points sa = curves(rng, 0, 63);
    if (n % 5 == 0)  // now and then more than 2000 vein pixels
      for (int r = 0; r < kRows; r += 2)
        for (int c = 0; c < kCols; c += 2) sa.push_back({r, c});
    const Plane va = vein_plane(sa), vb = vein_plane(recaptured(rng, sa, s, t));
    const auto ta = packed_template(va, da), tb = packed_template(vb, db);
    const Alignment al{t + uniform_int(rng, -1, 1), s + uniform_int(rng, -1, 1)};

    ColumnWindow got_w{}, want_w{};
    std::uint64_t got = 1;
    CompareThird(ta.data(), tb.data(), &al, &got_w, &got);
    const std::uint32_t direction = direction_third(plus_one(da), plus_one(db), al, &want_w);
    const std::uint64_t want =
        27ull * skeleton(scan(va), scan(vb), al, direction) + 73ull * direction;
    ASSERT_EQ(got, want) << "case " << n;
    ASSERT_EQ(got_w.firstColumn, want_w.firstColumn) << "case " << n;
    ASSERT_EQ(got_w.lastColumn, want_w.lastColumn) << "case " << n;
  }
}

}  // namespace
