// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Third comparison stage: directed point-set distance, skeleton distance with
// its windows and refinement, the sorts, and the decision distance.
#include "method/compare/skeleton_compare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "process/template_format.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::uint32_t kOne = 1u << 24;
constexpr std::uint32_t kFive = 83886080u;
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct Pt {
  std::int32_t r, c;
};
using Points = std::vector<Pt>;

// A 4096-byte point buffer: rows at byte p, columns at 2000 + p, the count
// at byte 4092.
std::vector<std::uint8_t> point_list(const Points &pts, std::int32_t count) {
  std::vector<std::uint8_t> list(FV_POINT_LIST_SIZE, 0);
  for (std::size_t p = 0; p < pts.size(); ++p) {
    list[p] = static_cast<std::uint8_t>(pts[p].r);
    list[2000 + p] = static_cast<std::uint8_t>(pts[p].c);
  }
  std::memcpy(list.data() + 4092, &count, sizeof count);
  return list;
}
std::vector<std::uint8_t> point_list(const Points &pts) {
  return point_list(pts, static_cast<std::int32_t>(pts.size()));
}

Points line(std::int32_t row, std::int32_t c0, std::int32_t c1) {
  Points p;
  for (std::int32_t c = c0; c <= c1; ++c) p.push_back({row, c});
  return p;
}
Points block(std::int32_t r0, std::int32_t r1, std::int32_t c0, std::int32_t c1) {
  Points p;
  for (std::int32_t r = r0; r <= r1; ++r)
    for (std::int32_t c = c0; c <= c1; ++c) p.push_back({r, c});
  return p;
}
Points operator+(Points a, const Points &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Points every 5 columns along a row.
Points spaced(std::int32_t row, std::int32_t n) {
  Points p;
  for (std::int32_t i = 0; i < n; ++i) p.push_back({row, 5 * i});
  return p;
}
// p moved by (dr, dc), the points that leave the plane dropped.
Points moved(const Points &p, std::int32_t dr, std::int32_t dc) {
  Points out;
  for (const Pt &x : p)
    if (x.r + dr >= 0 && x.r + dr < 160 && x.c + dc >= 0 && x.c + dc < 64)
      out.push_back({x.r + dr, x.c + dc});
  return out;
}

// A vein-like skeleton: two slanted curves, columns 10..55 (wide), and its
// first curve alone, columns 10..49 (narrow).
Points narrow_skeleton() {
  Points p;
  for (std::int32_t r = 0; r < 160; ++r) p.push_back({r, 10 + r / 4});
  return p;
}
Points wide_skeleton() {
  Points p = narrow_skeleton();
  for (std::int32_t r = 0; r < 160; ++r) p.push_back({r, 55 - r / 8});
  return p;
}

std::uint32_t directed(const Points &a, const Points &b) {
  std::uint32_t result = 1;
  const auto la = point_list(a);
  const auto lb = point_list(b);
  MHD_Field_Thin_Points2(&result, la.data(), lb.data(), static_cast<std::int32_t>(a.size()),
                         static_cast<std::int32_t>(b.size()));
  return result;
}

std::uint32_t skeleton(const std::vector<std::uint8_t> &probe,
                       const std::vector<std::uint8_t> &candidate, Alignment alignment,
                       std::uint32_t direction) {
  std::uint32_t result = 1;
  VeinThinDiffThird(probe.data(), candidate.data(), &alignment, direction, &result);
  return result;
}
std::uint32_t skeleton(const Points &probe, const Points &candidate, Alignment alignment,
                       std::uint32_t direction) {
  return skeleton(point_list(probe), point_list(candidate), alignment, direction);
}

TEST(NeighbourRoots, AreTheFlooredScaledRoots) {
  EXPECT_EQ(fv::kNeighbourRoots.root[0], 0u);
  EXPECT_EQ(fv::kNeighbourRoots.root[1], kOne);
  EXPECT_EQ(fv::kNeighbourRoots.root[2], 23726566u);
  EXPECT_EQ(fv::kNeighbourRoots.root[4], 2 * kOne);
  EXPECT_EQ(fv::kNeighbourRoots.root[8], 47453132u);
  EXPECT_EQ(fv::kNeighbourRoots.root[25], kFive);
  EXPECT_EQ(fv::kNoNeighbourDistance, kFive);
}

TEST(DirectedDistance, TableOfPointSets) {
  struct Case {
    const char *name;
    Points a, b;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"diagonal neighbour", {{10, 10}}, {{11, 11}}, 23726566u},
      {"two rows and two columns away", {{10, 10}}, {{12, 12}}, 47453132u},
      {"nearest of several", {{10, 10}}, {{12, 12}, {11, 10}, {8, 9}}, kOne},
      {"none within two rows and columns", {{10, 10}}, {{13, 10}, {10, 13}}, kFive},
      {"plane corner", {{159, 63}}, {{158, 62}}, 23726566u},
      // 8 points: the 7 smallest of 0 x 6, 1, 5 are averaged.
      {"eight points keep seven", spaced(20, 8), spaced(20, 6) + Points{{21, 30}}, kOne / 7},
      // 3 points: all of 0, 0, 1 are averaged.
      {"three points keep three", spaced(20, 3), spaced(20, 2) + Points{{21, 10}}, kOne / 3},
      {"empty A", {}, {{1, 1}}, kFive},
      {"empty B", {{1, 1}, {2, 2}}, {}, kFive},
      {"identical sets", wide_skeleton(), wide_skeleton(), 0u},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(directed(k.a, k.b), k.expected);
  }
}

TEST(DirectedDistance, CorruptCountsAndPointsStayInsideThePlane) {
  std::uint32_t result = 1;
  const auto a = point_list({{0, 1}, {1, 1}});
  const auto b = point_list({{0, 0}});
  // Negative counts mean an empty set.
  MHD_Field_Thin_Points2(&result, a.data(), b.data(), -5, 1);
  EXPECT_EQ(result, kFive);
  MHD_Field_Thin_Points2(&result, a.data(), b.data(), 2, -5);
  EXPECT_EQ(result, kFive);
  // Counts above 2000 read the 2000 slots of the buffer; the unused ones
  // hold (0, 0), the nearest point of both A points.
  MHD_Field_Thin_Points2(&result, a.data(), b.data(), 2, 5000);
  // Squared distances 1 and 2, both kept.
  EXPECT_EQ(result, (kOne + 23726566u) / 2);
  // Rows beyond the plane: never marked, never searched.
  EXPECT_EQ(directed({{250, 10}}, {{159, 10}, {158, 10}}), kFive);
  EXPECT_EQ(directed({{159, 10}}, {{250, 10}, {255, 255}}), kFive);
}

TEST(SkeletonDistance, EmptyProbeIsAsFarAsTheStageReports) {
  // A blank probe must not look like a perfect match: it gets the
  // no-neighbour distance, not a tiny value.
  EXPECT_EQ(fv::kEmptyProbeSkeletonDistance, kFive);
  const Points probe = narrow_skeleton();
  const Points candidate = narrow_skeleton();
  struct Case {
    const char *name;
    std::vector<std::uint8_t> probe;
    Alignment alignment;
  };
  const Case cases[] = {
      {"empty list", point_list({}), {0, 0}},
      {"negative count", point_list(probe, -5), {0, 0}},
      {"all rows leave the frame", point_list(probe), {0, 160}},
      {"all columns leave the frame", point_list(probe), {-64, 0}},
      {"huge shifts", point_list(probe), {kMax, kMin}},
      {"huge negative shifts", point_list(probe), {kMin, kMax}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(skeleton(k.probe, point_list(candidate), k.alignment, 0), kFive);
  }
}

TEST(SkeletonDistance, IdenticalOrAlignedSkeletonsGiveZero) {
  struct Case {
    const char *name;
    Points probe, candidate;
    Alignment alignment;
  };
  const Case cases[] = {
      {"narrow", narrow_skeleton(), narrow_skeleton(), {0, 0}},
      {"wide", wide_skeleton(), wide_skeleton(), {0, 0}},
      // Probe point (r, c) lies over candidate point (r + s, c + t).
      {"narrow aligned", narrow_skeleton(), moved(narrow_skeleton(), 3, -2), {-2, 3}},
      {"wide aligned", wide_skeleton(), moved(wide_skeleton(), -4, 5), {5, -4}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    // With a small direction distance the best window is accepted, with a
    // large one it is refined; both find the exact overlay.
    EXPECT_EQ(skeleton(k.probe, k.candidate, k.alignment, 0), 0u);
    EXPECT_EQ(skeleton(k.probe, k.candidate, k.alignment, 4 * kOne), 0u);
  }
}

// The narrow case (span of at most 40 columns) searches 25 displacements;
// the wide case first measures windows and accepts the best without
// refinement when 27 x best + 73 x direction <= 149 x 2^24.
TEST(SkeletonDistance, NarrowAndWideCases) {
  // Forward distance of the points of a probe window to the candidate's
  // points in it: a window's value when it exceeds the early-out limit.
  auto window_value = [](const Points &probe, const Points &candidate, std::int32_t x) {
    auto in_window = [x](const Points &p) {
      Points w;
      for (const Pt &q : p)
        if (q.c >= x && q.c <= x + 39) w.push_back(q);
      return w;
    };
    return directed(in_window(probe), in_window(candidate));
  };
  // One window only (10..49) for the span 10..50; the points of columns
  // 10..14 that the candidate lacks make it far.
  const Points far_probe = block(0, 159, 10, 14) + line(80, 15, 50);
  const Points far_candidate = line(80, 15, 50);
  const std::uint32_t far_value = window_value(far_probe, far_candidate, 10);
  ASSERT_GT(far_value, fv::kEarlyOutLimit);
  // Span 3..50: windows 3 and 8, both holding the probe's far columns 8..9
  // (a window at 10 would overlay exactly).
  const Points offset_probe = block(0, 159, 8, 9) + line(80, 3, 50);
  const Points offset_candidate = line(80, 3, 50);
  const std::uint32_t offset_value = std::min(window_value(offset_probe, offset_candidate, 3),
                                              window_value(offset_probe, offset_candidate, 8));
  ASSERT_GT(offset_value, fv::kEarlyOutLimit);

  struct Case {
    const char *name;
    Points probe, candidate;
    std::uint32_t direction, expected;
  };
  const std::vector<Case> cases = {
      // Span 10..49: narrow, the one-row displacement overlays exactly.
      {"span 40 is narrow", line(80, 10, 49), line(81, 10, 49), 0, 0},
      // Span 10..50: wide, window 10..49 one row apart everywhere (1 pixel);
      // 27 x 2^24 + 73 x 28038634 is just within the limit.
      {"span 41 accepted", line(80, 10, 50), line(81, 10, 50), 28038634, kOne},
      {"span 41 refined", line(80, 10, 50), line(81, 10, 50), 28038635, 0},
      // Window 10..49: the candidate two rows off in columns 10..35 and on
      // the probe in 36..49.  The reverse distance, 17 of the 31 kept values
      // 2 pixels, is the larger: 34 x 2^24 / 31 = 18400817, and
      // 27 x 18400817 + 73 x 27438125 is exactly 149 x 2^24, still accepted.
      // One more step of direction is refined: two rows down, the reverse
      // keeps 5 of 14 values of 2 pixels, 10 x 2^24 / 31 = 5412005.
      {"decision at the limit accepted", line(80, 10, 50), line(82, 10, 35) + line(80, 36, 50),
       27438125, 18400817},
      {"decision above the limit refined", line(80, 10, 50), line(82, 10, 35) + line(80, 36, 50),
       27438126, 5412005},
      // Column 50 lies outside the only window: the candidate's column 50
      // does not count.
      {"column 50 outside the window", line(80, 10, 50), line(80, 10, 49) + block(0, 159, 50, 50),
       0, 0},
      // A window at 15 does not fit (50 < 15 + 39): the far window 10 is the
      // result, not the perfect overlay in columns 15..50.
      {"single window start", far_probe, far_candidate, 0, far_value},
      {"window starts follow cmin", offset_probe, offset_candidate, 0, offset_value},
      // Windows 0 and 5 both measure 2 pixels forward (the reverse is
      // skipped); the first is refined and overlays exactly, while window 5
      // holds the candidate's far block of columns 40..44.
      {"first of equal windows is refined", line(80, 0, 44), line(82, 0, 44) + block(0, 39, 40, 44),
       4 * kOne, 0},
      // Forward distance 2 pixels, above the early-out limit: the far block
      // of the candidate (the reverse direction) is never measured.
      {"early-out, accepted", line(80, 10, 50), line(82, 10, 50) + block(0, 39, 10, 49), 0,
       2 * kOne},
      {"early-out, refined", line(80, 10, 50), line(82, 10, 50) + block(0, 39, 10, 49), 4 * kOne,
       2 * kOne},
      // The narrow case looks only at the candidate's columns within the
      // probe's span.
      {"narrow ignores other columns", line(80, 10, 49), line(80, 10, 49) + block(0, 159, 52, 60),
       4 * kOne, 0},
      // The narrow case always takes both directions: the forward 2 pixels
      // at no displacement do not count; the best is the two-row overlay,
      // whose reverse distance keeps 40 zeros and 441 far points of 481.
      {"narrow has no early-out", line(80, 10, 49), line(82, 10, 49) + block(85, 99, 10, 49), 0,
       static_cast<std::uint32_t>(441ull * kFive / 481)},
      // Displaced points that leave the probe's span are dropped: the two
      // columns moved left by 2 leave only column 47, which matches.
      {"displaced points leave the span", block(0, 159, 10, 10) + block(0, 159, 49, 49),
       block(0, 159, 8, 8) + block(0, 159, 47, 47), 4 * kOne, 0},
      {"empty candidate, accepted", wide_skeleton(), {}, 0, kFive},
      {"empty candidate, refined", wide_skeleton(), {}, 4 * kOne, kFive},
      {"empty candidate, narrow", narrow_skeleton(), {}, 0, kFive},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(skeleton(k.probe, k.candidate, {0, 0}, k.direction), k.expected);
  }
}

// A forward distance of exactly 25165823 is not above the early-out limit:
// the reverse direction is measured and, being larger, is the window's value.
TEST(SkeletonDistance, ForwardDistanceAtTheEarlyOutLimitStillMeasuresTheReverse) {
  // 251 probe points 5 apart (columns 0..35), each with its own candidate
  // point at squared distance 0 (69 of them), 2 (1), 5 (92), 8 (27) or none
  // (62): L = 753 / 4 + 1 = 189 keeps all but the 62, and
  // (23726566 + 92 x 37514995 + 27 x 47453132) / 189 = 25165823.
  Points probe;
  Points candidate;
  const Pt offsets[] = {{0, 0}, {1, 1}, {1, 2}, {2, 2}};
  const std::int32_t uses[] = {69, 1, 92, 27};
  std::int32_t kind = 0;
  std::int32_t used = 0;
  for (std::int32_t r = 0; r < 160 && probe.size() < 251; r += 5)
    for (std::int32_t c = 0; c <= 35 && probe.size() < 251; c += 5) {
      probe.push_back({r, c});
      while (kind < 4 && used == uses[kind]) ++kind, used = 0;
      if (kind == 4) continue;
      candidate.push_back({r + offsets[kind].r, c + offsets[kind].c});
      ++used;
    }
  ASSERT_EQ(directed(probe, candidate), fv::kEarlyOutLimit);
  // 100 candidate points in columns 38..39, far from every probe point: the
  // reverse distance keeps 217 of 289 values, 28 of them 5 pixels.
  for (std::int32_t k = 0; k < 100; ++k) candidate.push_back({k, 38 + k % 2});
  const std::uint32_t reverse = directed(candidate, probe);
  EXPECT_EQ(reverse, 32742630u);
  // A probe point in column 40 makes the span wide with the single window
  // 0..39, which holds everything else; direction 0 accepts that window.
  probe.push_back({80, 40});
  EXPECT_EQ(skeleton(probe, candidate, {0, 0}, 0), reverse);
}

// Bytes of a damaged template or an arbitrary list: every run gives the
// same distance within 0..5 pixels.
TEST(SkeletonDistance, CorruptListsRunCleanlyAndRepeat) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  const std::int32_t counts[] = {-5, 1, 5000, kMin};
  const Alignment alignments[] = {{0, 0}, {-25, 44}, {kMax, kMax}};
  for (std::int32_t n = 0; n < fv_test::repeat(2); ++n) {
    std::vector<std::uint8_t> a(FV_POINT_LIST_SIZE);
    std::vector<std::uint8_t> b(FV_POINT_LIST_SIZE);
    for (auto &x : a) x = next();
    for (auto &x : b) x = next();
    // Rows and columns of 0..255, about half of them inside the plane.
    for (std::int32_t ca : counts)
      for (std::int32_t cb : counts) {
        std::memcpy(a.data() + 4092, &ca, 4);
        std::memcpy(b.data() + 4092, &cb, 4);
        for (const Alignment &al : alignments) {
          const std::uint32_t d1 = skeleton(a, b, al, 0);
          const std::uint32_t d2 = skeleton(a, b, al, 4 * kOne);
          EXPECT_LE(d1, kFive);
          EXPECT_LE(d2, d1);  // the refinement never gives more than the best window
          EXPECT_EQ(skeleton(a, b, al, 0), d1);
        }
      }
  }
}

TEST(SkeletonDistance, FullListsOfTwoThousandPoints) {
  // A plane whose pixels are all set lists its first 2000 pixels.
  fv::Matrix<std::uint8_t> map(160, 64);
  for (std::int32_t r = 0; r < 160; ++r) std::memset(map[r], 1, 64);
  std::vector<std::uint8_t> a(FV_POINT_LIST_SIZE);
  std::vector<std::uint8_t> b(FV_POINT_LIST_SIZE);
  FindDataNew4k(a.data(), map.get(), b.data(), map.get(), 160, 64, 1);
  EXPECT_EQ(skeleton(a, b, {0, 0}, 4 * kOne), 0u);
  const std::uint32_t shifted = skeleton(a, b, {3, 7}, 4 * kOne);
  EXPECT_EQ(skeleton(a, b, {3, 7}, 4 * kOne), shifted);
  EXPECT_LE(shifted, kFive);
}

TEST(Sorts, MatchStdSort) {
  std::uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  std::vector<std::vector<std::int32_t>> inputs = {
      {},
      {5},
      {3, 3, 3, 3, 3, 3, 3},
      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1},
      {1, 2, 3, 4, 5, 6},
      {kMax, kMin, 0, -1, kMax, kMin, 1},
      {25, 0, 8, 25, 0, 1, 4, 25, 2, 5, 0, 0},
  };
  for (std::int32_t n = 0; n < fv_test::repeat(20); ++n) {
    std::vector<std::int32_t> v(1 + next() % 2000);
    // Few distinct values, as the squared distances have.
    for (auto &x : v) x = static_cast<std::int32_t>(next() % 7) - 3;
    inputs.push_back(v);
  }
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "input " << k);
    std::vector<std::int32_t> ints = inputs[k];
    std::vector<std::int32_t> want = ints;
    std::sort(want.begin(), want.end());
    SortInt(ints.data(), 0, static_cast<std::int32_t>(ints.size()) - 1);
    EXPECT_EQ(ints, want);

    std::vector<std::uint8_t> bytes;
    for (std::int32_t x : inputs[k]) bytes.push_back(static_cast<std::uint8_t>(x));
    std::vector<std::uint8_t> want_bytes = bytes;
    std::sort(want_bytes.begin(), want_bytes.end());
    sortIncrease_unsigned_char(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(bytes, want_bytes);
  }
}

TEST(Sorts, RangesAndDegenerateCounts) {
  std::vector<std::int32_t> v = {9, 4, 8, 1, 7, 0};
  SortInt(v.data(), 1, 4);  // only 4, 8, 1, 7
  EXPECT_EQ(v, (std::vector<std::int32_t>{9, 1, 4, 7, 8, 0}));
  SortInt(v.data(), 3, 3);
  SortInt(v.data(), 4, 1);
  EXPECT_EQ(v, (std::vector<std::int32_t>{9, 1, 4, 7, 8, 0}));

  std::uint8_t bytes[] = {3, 2, 1};
  sortIncrease_unsigned_char(bytes, 1);
  sortIncrease_unsigned_char(bytes, 0);
  sortIncrease_unsigned_char(bytes, kMin);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[2], 1);
}

// Templates built by packing planes (vein 0/1, direction codes 0..7).
class CompareThirdTest : public ::testing::Test {
 protected:
  template <typename V, typename D>
  static std::vector<std::uint8_t> make_template(V vein_of, D code_of) {
    fv::Matrix<std::uint8_t> vein(160, 64);
    fv::Matrix<std::uint8_t> direction(160, 64);
    for (std::int32_t r = 0; r < 160; ++r)
      for (std::int32_t c = 0; c < 64; ++c) {
        vein[r][c] = static_cast<std::uint8_t>(vein_of(r, c));
        direction[r][c] = static_cast<std::uint8_t>(code_of(r, c));
      }
    std::vector<std::uint8_t> t(FV_TEMPLATE_SIZE, 0);
    fv::compress_feature(vein.get(), direction.get(), t.data() + fv::kPackedOffset);
    return t;
  }

  static bool on_skeleton(std::int32_t r, std::int32_t c) {
    return c == 10 + r / 4 || c == 55 - r / 8;
  }
  static std::uint32_t codes(std::int32_t r, std::int32_t c) { return (r / 3 + c / 5) % 4; }

  static std::uint64_t decision(const std::vector<std::uint8_t> &a,
                                const std::vector<std::uint8_t> &b, Alignment alignment,
                                ColumnWindow *window) {
    std::uint64_t d = 1;
    CompareThird(a.data(), b.data(), &alignment, window, &d);
    return d;
  }
};

TEST_F(CompareThirdTest, TemplateWithItselfGivesZero) {
  const auto t = make_template(on_skeleton, codes);
  ColumnWindow window{};
  EXPECT_EQ(decision(t, t, {0, 0}, &window), 0u);
  EXPECT_EQ(window.firstColumn, 20);
  EXPECT_EQ(window.lastColumn, 59);
  // Every vein bit set: the lists hold 2000 points each.
  const auto full = make_template([](std::int32_t, std::int32_t) { return 1; }, codes);
  EXPECT_EQ(decision(full, full, {0, 0}, &window), 0u);
}

TEST_F(CompareThirdTest, DecisionWeighsSkeletonAndDirectionIn64Bits) {
  const auto a = make_template(on_skeleton, codes);
  // Same skeleton, every code 4 apart: 73 x 4 x 2^24 exceeds 32 bits.
  const auto b =
      make_template(on_skeleton, [](std::int32_t r, std::int32_t c) { return codes(r, c) + 4; });
  ColumnWindow window{};
  EXPECT_EQ(decision(a, b, {0, 0}, &window), 73ull * 4 * kOne);
  // A blank probe against the same codes one step apart: the empty-probe
  // distance and the direction distance, well above the match limit.
  const auto blank = make_template([](std::int32_t, std::int32_t) { return 0; }, codes);
  const auto c = make_template(on_skeleton,
                               [](std::int32_t r, std::int32_t col) { return codes(r, col) + 1; });
  EXPECT_EQ(decision(blank, c, {0, 0}, &window), 27ull * kFive + 73ull * kOne);
  EXPECT_GT(decision(blank, c, {0, 0}, &window), fv::kEarlyAcceptLimit);
}

}  // namespace
