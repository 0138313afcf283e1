// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Match cascade internals: candidate count, the two candidate sorts, blank
// detection, clock differences and the guard of a direct Compare call.
#include "process/match_cascade.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/reference_sort.hpp"
#include "support/test_support.hpp"

namespace {

using fv::CoarseSummary;

TEST(CandidateCount, BestScoreBandsAndRecordCaps) {
  struct Row {
    const char *name;
    std::uint32_t best;
    std::int32_t count16, count17, count, k;
  };
  const Row rows[] = {
      {"best 1468006: one", 1468006, 40, 50, 100, 1},
      {"best 0 among 2001: one", 0, 2001, 2001, 2001, 1},
      {"best 1468007: count16", 1468007, 3, 9, 100, 3},
      {"best 1572864: count16", 1572864, 4, 9, 100, 4},
      {"best 1572865: count17", 1572865, 1, 4, 100, 4},
      {"best 1677722: count17", 1677722, 0, 2, 100, 2},
      {"best 1677723: five", 1677723, 0, 0, 100, 5},
      {"five limited by count", 4000000, 0, 0, 3, 3},
      {"count16 limited by count", 1500000, 7, 7, 2, 2},
      {"count16 capped at 5", 1500000, 30, 30, 400, 5},
      {"count17 capped by count/100", 1600000, 3, 30, 1000, 10},
      {"cap 500", 4000000, 0, 0, 500, 5},
      {"cap 501", 4000000, 0, 0, 501, 5},
      {"cap 600", 1600000, 0, 600, 600, 6},
      {"cap 2000", 1600000, 0, 2000, 2000, 20},
      {"cap 2001", 1600000, 0, 2001, 2001, 20},
      {"single record", 4000000, 0, 0, 1, 1},
  };
  for (const Row &r : rows) {
    const CoarseSummary s = {r.best, r.count16, r.count17};
    EXPECT_EQ(fv::candidate_count(s, r.count), r.k) << r.name;
  }
}

TEST(CandidateCount, SummaryCountsScoresAtOrBelowEachLimit) {
  const std::uint32_t scores[] = {0x1B3333, 0x199999, 0x19999A, 0x1B3332, 0x170000, 0x400000};
  std::vector<CoarseCandidate> e;
  for (std::uint32_t s : scores) e.push_back({s, static_cast<std::uint32_t>(e.size() + 1)});
  const CoarseSummary s = fv::summarize_coarse(e.data(), static_cast<std::int32_t>(e.size()));
  EXPECT_EQ(s.best, 0x170000u);
  EXPECT_EQ(s.count16, 2);  // 0x199999, 0x170000
  EXPECT_EQ(s.count17, 4);  // and 0x19999A, 0x1B3332
}

std::vector<std::uint32_t> numbers(const std::vector<CoarseCandidate> &v, std::size_t n) {
  std::vector<std::uint32_t> r;
  for (std::size_t i = 0; i < n; ++i) r.push_back(v[i].recordNumber);
  return r;
}

TEST(SortStructZero, TiesEndInTheOrderOfThePartitionSteps) {
  // Worked by hand: the pivot (2, #1) ends last and the ones swap places.
  std::vector<CoarseCandidate> a = {{2, 1}, {1, 2}, {2, 3}, {1, 4}};
  SortStructZero(a.data(), 0, 3);
  EXPECT_EQ(numbers(a, 4), (std::vector<std::uint32_t>{4, 2, 3, 1}));
  // Equal scores keep their order; an empty or single range is left alone.
  std::vector<CoarseCandidate> b = {{7, 1}, {7, 2}, {7, 3}};
  SortStructZero(b.data(), 0, 2);
  SortStructZero(b.data(), 2, 1);
  EXPECT_EQ(numbers(b, 3), (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(SortStructZero, MatchesTheRecursiveSortAndItsPrefixOnManyTies) {
  std::mt19937 rng(12345);
  for (int n = 0; n < fv_test::repeat(400); ++n) {
    const std::int32_t size = 1 + static_cast<std::int32_t>(rng() % 300);
    const std::uint32_t spread = 1 + rng() % 6;  // few distinct scores: many ties
    std::vector<CoarseCandidate> input(static_cast<std::size_t>(size));
    for (std::int32_t i = 0; i < size; ++i)
      input[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(rng() % spread),
                                            static_cast<std::uint32_t>(i + 1)};
    std::vector<CoarseCandidate> want = input;
    fv_test::reference_sort_struct_zero(want.data(), 0, size - 1);

    std::vector<CoarseCandidate> full = input;
    SortStructZero(full.data(), 0, size - 1);
    ASSERT_EQ(numbers(full, full.size()), numbers(want, want.size())) << "size " << size;

    const std::int32_t keep = 1 + static_cast<std::int32_t>(rng() % 20);
    std::vector<CoarseCandidate> prefix = input;
    fv::sort_coarse_prefix(prefix.data(), 0, size - 1, keep);
    const std::size_t k = static_cast<std::size_t>(keep < size ? keep : size);
    ASSERT_EQ(numbers(prefix, k), numbers(want, k)) << "size " << size << " keep " << keep;
  }
}

TEST(SortStructZero, PrefixOfALargeTiedArrayKeepsTheFirstK) {
  // All scores equal: the first-element pivot peels one entry per level, so a
  // sort that recursed on both sides would nest 200000 deep.
  std::vector<CoarseCandidate> a(200000);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = {9, static_cast<std::uint32_t>(i + 1)};
  a[150000].score = 3;
  fv::sort_coarse_prefix(a.data(), 0, static_cast<std::int32_t>(a.size() - 1), 5);
  EXPECT_EQ(numbers(a, 5), (std::vector<std::uint32_t>{150001, 2, 3, 4, 5}));
}

TEST(SortStructNum, ExchangeSortSwapsWholeCandidates) {
  std::vector<MatchCandidate> a = {{5, {1, 2}, 1}, {1, {3, 4}, 2}, {3, {5, 6}, 3}, {1, {7, 8}, 4}};
  SortStructNum(a.data(), 4);
  const std::uint32_t want[] = {2, 4, 3, 1};  // worked by hand: ties need not keep order
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a[i].recordNumber, want[i]) << i;
    EXPECT_EQ(a[i].alignment.columnShift, static_cast<std::int32_t>(2 * want[i] - 1)) << i;
    EXPECT_EQ(a[i].alignment.rowShift, static_cast<std::int32_t>(2 * want[i])) << i;
  }
  std::vector<MatchCandidate> b = {{9, {0, 0}, 1}, {1, {0, 0}, 2}};
  SortStructNum(b.data(), 1);
  SortStructNum(b.data(), 0);
  EXPECT_EQ(b[0].recordNumber, 1u);
}

TEST(ClockTicks, DifferenceWrapsToSigned32Bits) {
  EXPECT_EQ(fv::clock_ticks(0, 1000), 1000);
  EXPECT_EQ(fv::clock_ticks(100, 40), -60);
  if (sizeof(std::clock_t) == 8) {
    const std::clock_t from = static_cast<std::clock_t>(0xFFFFFFF0ll);
    const std::clock_t to = static_cast<std::clock_t>(0x100000005ll);
    EXPECT_EQ(fv::clock_ticks(from, to), 0x15);
  }
}

TEST(DecisionValue, PrintsTheWeightedMeanThroughSinglePrecision) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", fv::decision_value(std::uint64_t{149} << 24));
  EXPECT_STREQ(text, "1.490000");
  std::snprintf(text, sizeof text, "%f", fv::decision_value(0));
  EXPECT_STREQ(text, "0.000000");
  // 2^24 + 1 is not a float: it rounds to 2^24 before the division.
  EXPECT_EQ(fv::decision_value((std::uint64_t{1} << 24) + 1), 0.01);
}

TEST(Compare, CountBelowOneReadsNoRecordAndReturnsNoMatch) {
  // Probe and records live in inaccessible pages: any read would fault.
  const long page = 4096 * 8;
  void *none =
      mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(none, MAP_FAILED);
  const auto *p = static_cast<const std::uint8_t *>(none);
  for (std::int32_t count : {0, -1, INT32_MIN}) {
    std::int32_t match = 77;
    std::int32_t r = 0;
    const std::string out = fv_test::capture_stdout([&] { r = Compare(p, p, count, 0, &match); });
    EXPECT_EQ(r, 1) << count;
    EXPECT_EQ(match, 77) << count;
    EXPECT_EQ(out, "") << count;
  }
  munmap(none, static_cast<std::size_t>(page));
}

}  // namespace
