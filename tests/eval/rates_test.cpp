// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "eval/rates.hpp"

namespace {

using fveval::Interval;
using fveval::Rate;

// Published 95 % Wilson intervals (Newcombe 1998, Table I, method 3).
TEST(Rates, WilsonIntervalsMatchPublishedValues) {
  struct Case {
    size_t x, n;
    double lo, hi;
  };
  const Case cases[] = {{81, 263, 0.2553, 0.3662}, {15, 148, 0.0624, 0.1605},
                        {1, 29, 0.0061, 0.1718},   {29, 29, 0.8830, 1.0},
                        {5, 10, 0.2366, 0.7634},   {0, 20, 0.0, 0.1611}};
  for (const Case &c : cases) {
    const Interval i = fveval::wilson_interval(c.x, c.n);
    EXPECT_NEAR(i.lo, c.lo, 5e-5) << c.x << "/" << c.n;
    EXPECT_NEAR(i.hi, c.hi, 5e-5) << c.x << "/" << c.n;
    EXPECT_STREQ(i.kind, fveval::kWilson);
    EXPECT_FALSE(i.one_sided());
  }
}

// Which interval a rate reports: the rule of three where nothing (or
// everything) was observed, the bootstrap's where there is one, else
// Wilson; Wilson is always there beside it.
TEST(Rates, EachRateNamesTheIntervalItReports) {
  Rate none(0, 2046);
  EXPECT_DOUBLE_EQ(none.interval().hi, 3.0 / 2046);
  EXPECT_STREQ(none.interval().kind, "rule of three, one-sided 95%");
  EXPECT_TRUE(none.interval().one_sided());
  EXPECT_DOUBLE_EQ(Rate(0, 2).interval().hi, 1.0);  // 3 / n capped at 1
  const Rate all(30, 30);
  EXPECT_DOUBLE_EQ(all.interval().lo, 0.9);
  EXPECT_DOUBLE_EQ(all.interval().hi, 1.0);
  Rate some(20, 66);
  EXPECT_STREQ(some.interval().kind, "two-sided 95%, Wilson score");
  some.has_bootstrap = true;
  some.bootstrap = {0.1, 0.5, fveval::kBootstrap};
  EXPECT_STREQ(some.interval().kind, "two-sided 95%, subsets bootstrap over fingers");
  EXPECT_DOUBLE_EQ(some.interval().lo, 0.1);
  EXPECT_STREQ(some.wilson().kind, fveval::kWilson);
  none.has_bootstrap = true;  // a bootstrap of zero counts is [0, 0]: not used
  EXPECT_TRUE(none.interval().one_sided());
  EXPECT_FALSE(Rate(0, 0).resolved());
}

TEST(Rates, PercentileIntervalTakesTheOrderStatistics) {
  std::vector<double> r(1000);
  std::iota(r.rbegin(), r.rend(), 0.0);  // 999 .. 0, unsorted on purpose
  const Interval i = fveval::percentile_interval(r);
  EXPECT_DOUBLE_EQ(i.lo, 25.0);   // element floor(0.025 B)
  EXPECT_DOUBLE_EQ(i.hi, 974.0);  // element ceil(0.975 B) - 1
  EXPECT_STREQ(i.kind, fveval::kBootstrap);
  const Interval one = fveval::percentile_interval({0.5});
  EXPECT_DOUBLE_EQ(one.lo, 0.5);
  EXPECT_DOUBLE_EQ(one.hi, 0.5);
}

TEST(Rates, FingerResamplesAreSeededAndIndependentOfOrder) {
  fveval::FingerResampler a(7, 50, 1), b(7, 50, 1), c(7, 50, 2);
  const std::vector<uint32_t> last = b.draw(49);  // drawn first here
  std::set<std::vector<uint32_t>> seen;
  for (size_t r = 0; r < 50; ++r) {
    const std::vector<uint32_t> m = a.draw(r);
    EXPECT_EQ(std::accumulate(m.begin(), m.end(), 0u), 7u);
    if (r == 49) {
      EXPECT_EQ(m, last);
    }
    seen.insert(m);
    EXPECT_EQ(c.draw(r) == m, false) << r;  // another seed, other resamples
  }
  EXPECT_GT(seen.size(), 45u);
  EXPECT_EQ(fveval::FingerResampler(0, 3, 1).draw(2).size(), 0u);
}

}  // namespace
