// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include <gtest/gtest.h>

#include "eval/identification.hpp"
#include "eval/rates.hpp"
#include "eval/scores.hpp"

namespace {

using fveval::Weighted;

TEST(Scores, EqualErrorRate) {
  struct Case {
    const char *name;
    std::vector<double> genuine, impostor;
    double eer, threshold;
  };
  const Case cases[] = {
      {"separated", {1.0, 1.1, 1.2}, {2.0, 2.1, 2.2}, 0.0, 1.2},
      // One impostor below the worst genuine: FMR 1/4 and FNMR 1/4 at 1.5.
      {"one overlap", {1.0, 1.1, 1.2, 1.6}, {1.5, 2.0, 2.1, 2.2}, 0.25, 1.5},
      // Identical sets: the rates cross half way.
      {"identical", {1.0, 2.0}, {1.0, 2.0}, 0.5, 1.0},
      {"reversed", {3.0, 4.0}, {1.0, 2.0}, 1.0, 2.0},
      // FNMR - FMR goes from 1/6 to -1/6 between 0.15 and 0.2: halfway.
      {"interpolated", {0.1, 0.2, 0.9}, {0.15, 0.5}, 0.5, 0.175},
  };
  for (const Case &c : cases) {
    const fveval::EerFigure e = fveval::eer_figure(c.genuine, c.impostor);
    ASSERT_TRUE(e.resolved) << c.name;
    EXPECT_NEAR(e.eer, c.eer, 1e-12) << c.name;
    EXPECT_NEAR(e.threshold, c.threshold, 1e-12) << c.name;
    EXPECT_LE(e.interval.lo, e.eer) << c.name;
    EXPECT_GE(e.interval.hi, e.eer) << c.name;
  }
  const fveval::EerFigure e = fveval::eer_figure(cases[1].genuine, cases[1].impostor);
  EXPECT_DOUBLE_EQ(e.measured_at, 1.5);
  EXPECT_EQ(e.fmr.count, 1u);
  EXPECT_EQ(e.fnmr.count, 1u);
  EXPECT_FALSE(fveval::eer_figure({1.0}, {}).resolved);
}

TEST(Scores, FnmrAtFmrNeedsEnoughImpostorPairs) {
  // 299 impostor pairs cannot resolve FMR 1 %; 300 can.
  std::vector<double> genuine = {1.0, 1.2, 2.5, 3.0};
  std::vector<double> impostor(299);
  for (size_t i = 0; i < impostor.size(); ++i) impostor[i] = 2.0 + 0.001 * static_cast<double>(i);
  EXPECT_FALSE(fveval::fnmr_at_fmr(genuine, impostor, 0.01).resolved);
  impostor.push_back(0.5);  // one impostor below every genuine
  const fveval::OperatingPoint op = fveval::fnmr_at_fmr(genuine, impostor, 0.01);
  EXPECT_EQ(op.needed_impostor_pairs, 300u);
  ASSERT_TRUE(op.resolved);
  // Three false matches are allowed: the threshold stops below the fourth
  // impostor (2.002), where genuine 2.5 and 3.0 still fail.
  EXPECT_DOUBLE_EQ(op.threshold, 2.001);
  EXPECT_EQ(op.fmr.count, 3u);
  EXPECT_EQ(op.fnmr.count, 2u);
  EXPECT_DOUBLE_EQ(
      fveval::fnmr_at_fmr_rate(fveval::unweighted(genuine), fveval::unweighted(impostor), 0.01),
      op.fnmr.rate());
  EXPECT_EQ(fveval::fnmr_at_fmr(genuine, impostor, 0.001).needed_impostor_pairs, 3000u);
}

TEST(Scores, DetCurveRunsFromNoMatchToAllMatch) {
  const auto curve = fveval::det_curve({1.0, 1.3, 1.3, 1.7, 2.2}, {1.2, 1.9, 2.0, 2.3, 2.4, 2.4});
  ASSERT_EQ(curve.size(), 10u);  // below all, then 9 distinct distances
  EXPECT_DOUBLE_EQ(curve.front().fmr, 0.0);
  EXPECT_DOUBLE_EQ(curve.front().fnmr, 1.0);
  EXPECT_DOUBLE_EQ(curve.back().fmr, 1.0);
  EXPECT_DOUBLE_EQ(curve.back().fnmr, 0.0);
  for (size_t i = 1; i < curve.size(); ++i) {
    EXPECT_GE(curve[i].fmr, curve[i - 1].fmr);
    EXPECT_LE(curve[i].fnmr, curve[i - 1].fnmr);
  }
}

// The bootstrap reweighs pairs: a pair of weight k must count as k copies
// of it, and weight 0 as none, in every figure.
TEST(Scores, AWeightCountsAsThatManyCopies) {
  const std::vector<double> g = {0.8, 0.9, 0.9, 1.1, 1.4, 1.6, 1.9};
  const std::vector<double> im = {1.3, 1.5, 1.7, 1.8, 2.0, 2.1, 2.2, 2.4};
  const std::vector<double> wg = {2, 0, 1, 3, 1, 0, 2}, wi = {1, 3, 0, 2, 1, 1, 0, 2};
  auto weighted = [](const std::vector<double> &d, const std::vector<double> &w) {
    Weighted x;
    x.distance = d;
    x.weight = w;
    for (double v : w) x.total += v;
    return x;
  };
  auto copies = [](const std::vector<double> &d, const std::vector<double> &w) {
    std::vector<double> out;
    for (size_t i = 0; i < d.size(); ++i)
      for (int k = 0; k < static_cast<int>(w[i]); ++k) out.push_back(d[i]);
    return out;
  };
  const Weighted a = weighted(g, wg), b = weighted(im, wi);
  const std::vector<double> ga = copies(g, wg), ib = copies(im, wi);
  EXPECT_DOUBLE_EQ(fveval::eer_figure(a, b).eer, fveval::eer_figure(ga, ib).eer);
  EXPECT_DOUBLE_EQ(fveval::eer_figure(a, b).threshold, fveval::eer_figure(ga, ib).threshold);
  EXPECT_DOUBLE_EQ(fveval::fnmr_at_fmr_rate(a, b, 0.2),
                   fveval::fnmr_at_fmr_rate(fveval::unweighted(ga), fveval::unweighted(ib), 0.2));
  EXPECT_DOUBLE_EQ(fveval::weighted_median(a), fveval::weighted_median(fveval::unweighted(ga)));
  EXPECT_DOUBLE_EQ(fveval::weighted_median(fveval::unweighted(ga)), ga[ga.size() / 2]);
  EXPECT_DOUBLE_EQ(fveval::weighted_median(b), ib[ib.size() / 2]);
}

TEST(Identification, CumulativeMatchAndDetectionAtFpir) {
  // Ranks of 6 mated searches; 0: not acquired.
  const fveval::Cmc cmc = fveval::cumulative_match({1, 1, 2, 4, 0, 1}, 3);
  EXPECT_EQ(cmc.identified, (std::vector<size_t>{3, 4, 4}));
  EXPECT_EQ(cmc.at(2).count, 4u);
  EXPECT_EQ(cmc.at(2).trials, 6u);
  // 300 non-mated searches resolve FPIR 1 %: three may find a record.
  std::vector<double> non_mated(300, 3.0);
  non_mated[0] = 0.5;
  non_mated[1] = 0.6;
  non_mated[2] = 0.7;
  non_mated[3] = 0.8;
  non_mated[4] = fveval::kNever;  // not acquired
  const std::vector<double> mated = {0.4, 0.65, 0.75, 0.9, fveval::kNever};
  const fveval::DirPoint p = fveval::dir_at_fpir(mated, non_mated, 0.01);
  ASSERT_TRUE(p.resolved);
  EXPECT_DOUBLE_EQ(p.threshold, 0.75);  // below the fourth non-mated (0.8)
  EXPECT_EQ(p.fpir.count, 3u);
  EXPECT_EQ(p.dir.count, 3u);
  EXPECT_EQ(p.dir.trials, 5u);
  non_mated.pop_back();
  EXPECT_FALSE(fveval::dir_at_fpir(mated, non_mated, 0.01).resolved);
}

}  // namespace
