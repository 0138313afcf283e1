#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "cli/eval.hpp"
#include "cli/metrics.hpp"

namespace {

using fvtool::equal_error_rate;
using fvtool::false_match_rate;
using fvtool::false_non_match_rate;
using fvtool::fnmr_at_fmr;
using fvtool::Proportion;

TEST(Metrics, RatesCountEqualityAsMatch) {
  const std::vector<double> genuine = {1.0, 1.49, 1.5, 2.0};
  const std::vector<double> impostor = {1.49, 1.6, 2.0, 3.0};
  EXPECT_DOUBLE_EQ(false_non_match_rate(genuine, 1.49), 0.5);
  EXPECT_DOUBLE_EQ(false_match_rate(impostor, 1.49), 0.25);
  EXPECT_DOUBLE_EQ(false_match_rate({}, 1.0), 0.0);
}

// Published 95 % Wilson intervals (Newcombe 1998, Table I, method 3), and
// the rule of three where nothing was observed.
TEST(Metrics, IntervalsMatchPublishedValues) {
  struct Case {
    size_t x, n;
    double lo, hi;
    const char *method;
  };
  const Case cases[] = {
      {81, 263, 0.2553, 0.3662, "wilson"},
      {15, 148, 0.0624, 0.1605, "wilson"},
      {1, 29, 0.0061, 0.1718, "wilson"},
      {29, 29, 0.8830, 1.0, "wilson"},
      {5, 10, 0.2366, 0.7634, "wilson"},
      {0, 20, 0.0, 0.15, "rule of three"},
      {0, 2046, 0.0, 3.0 / 2046, "rule of three"},
      {0, 2, 0.0, 1.0, "rule of three"},  // 3 / n capped at 1
  };
  for (const Case &c : cases) {
    const fvtool::Interval i = Proportion{c.x, c.n}.interval();
    EXPECT_NEAR(i.lo, c.lo, 5e-5) << c.x << "/" << c.n;
    EXPECT_NEAR(i.hi, c.hi, 5e-5) << c.x << "/" << c.n;
    EXPECT_STREQ(i.method, c.method) << c.x << "/" << c.n;
    EXPECT_LE(i.lo, Proportion({c.x, c.n}).rate());
    EXPECT_GE(i.hi, Proportion({c.x, c.n}).rate());
  }
  EXPECT_FALSE(Proportion({0, 0}).resolved());
}

TEST(Metrics, GeneralisedRatesFoldAcquisitionAndEnrolment) {
  const Proportion fmr{2, 100}, fnmr{10, 100}, fta{5, 100}, fte{1, 10};
  const fvtool::Estimate far = fvtool::generalised_far(fmr, fta, fte);
  const fvtool::Estimate frr = fvtool::generalised_frr(fnmr, fta, fte);
  ASSERT_TRUE(far.resolved && frr.resolved);
  EXPECT_NEAR(far.rate, 0.02 * 0.95 * 0.9, 1e-15);
  EXPECT_NEAR(frr.rate, 0.1 + 0.9 * 0.05 + 0.9 * 0.95 * 0.1, 1e-15);
  // The intervals bracket the rate and widen with the parts' uncertainty.
  EXPECT_LT(far.interval.lo, far.rate);
  EXPECT_GT(far.interval.hi, far.rate);
  EXPECT_LT(frr.interval.lo, frr.rate);
  EXPECT_GT(frr.interval.hi, fnmr.interval().hi);
  // No failure at all: FAR equals FMR, FRR equals FNMR.
  const Proportion none{0, 50};
  EXPECT_DOUBLE_EQ(fvtool::generalised_far(fmr, none, none).rate, fmr.rate());
  EXPECT_DOUBLE_EQ(fvtool::generalised_frr(fnmr, none, none).rate, fnmr.rate());
  // Without impostor pairs there is no FAR.
  EXPECT_FALSE(fvtool::generalised_far({0, 0}, fta, fte).resolved);
}

struct EerCase {
  const char *name;
  std::vector<double> genuine, impostor;
  double eer;
  double fnmr_at_10pct;
};

TEST(Metrics, EqualErrorRateAndFnmrAtFmr) {
  const EerCase cases[] = {
      {"separated", {1.0, 1.1, 1.2}, {2.0, 2.1, 2.2}, 0.0, 0.0},
      // One impostor below the worst genuine: FMR 1/4 and FNMR 1/4 at 1.5.
      {"one overlap", {1.0, 1.1, 1.2, 1.6}, {1.5, 2.0, 2.1, 2.2}, 0.25, 0.25},
      // Identical sets: the rates cross half way.
      {"identical", {1.0, 2.0}, {1.0, 2.0}, 0.5, 1.0},
      // Reversed: every impostor below every genuine.
      {"reversed", {3.0, 4.0}, {1.0, 2.0}, 1.0, 1.0},
  };
  for (const EerCase &c : cases) {
    EXPECT_NEAR(equal_error_rate(c.genuine, c.impostor), c.eer, 1e-12) << c.name;
    EXPECT_NEAR(fnmr_at_fmr(c.genuine, c.impostor, 0.1), c.fnmr_at_10pct, 1e-12) << c.name;
  }
  // The counts behind the EER: at 1.5 (the first distance where FNMR no
  // longer exceeds FMR) one of four impostors matches and one of four
  // genuine pairs does not.
  const fvtool::EerFigure e = fvtool::eer_figure(cases[1].genuine, cases[1].impostor);
  ASSERT_TRUE(e.resolved);
  EXPECT_DOUBLE_EQ(e.measured_at, 1.5);
  EXPECT_DOUBLE_EQ(e.threshold, 1.5);
  EXPECT_EQ(e.fmr.count, 1u);
  EXPECT_EQ(e.fnmr.count, 1u);
  EXPECT_LE(e.interval.lo, e.eer);
  EXPECT_GE(e.interval.hi, e.eer);
  EXPECT_FALSE(fvtool::eer_figure({1.0}, {}).resolved);
}

TEST(Metrics, FnmrAtFmrNeedsEnoughImpostorPairs) {
  // 299 impostor pairs cannot resolve FMR 1 %; 300 can.
  std::vector<double> genuine = {1.0, 1.2, 2.5, 3.0};
  std::vector<double> impostor(299);
  for (size_t i = 0; i < impostor.size(); ++i) impostor[i] = 2.0 + 0.001 * static_cast<double>(i);
  EXPECT_FALSE(fvtool::fnmr_at_fmr_point(genuine, impostor, 0.01).resolved);
  impostor.push_back(0.5);  // one impostor below every genuine
  const fvtool::OperatingPoint op = fvtool::fnmr_at_fmr_point(genuine, impostor, 0.01);
  EXPECT_EQ(op.needed_impostor_pairs, 300u);
  ASSERT_TRUE(op.resolved);
  // Three false matches are allowed: the threshold stops below the fourth
  // impostor (2.002), where genuine 2.5 and 3.0 still fail.
  EXPECT_DOUBLE_EQ(op.threshold, 2.001);
  EXPECT_EQ(op.fmr.count, 3u);
  EXPECT_EQ(op.fnmr.count, 2u);
  EXPECT_DOUBLE_EQ(op.fnmr.rate(), fnmr_at_fmr(genuine, impostor, 0.01));
  EXPECT_EQ(fvtool::fnmr_at_fmr_point(genuine, impostor, 0.001).needed_impostor_pairs, 3000u);
}

TEST(Metrics, DetCurveIsMonotonic) {
  const std::vector<double> genuine = {1.0, 1.3, 1.3, 1.7, 2.2};
  const std::vector<double> impostor = {1.2, 1.9, 2.0, 2.3, 2.4, 2.4};
  const auto curve = fvtool::det_curve(genuine, impostor);
  ASSERT_FALSE(curve.empty());
  EXPECT_DOUBLE_EQ(curve.front().fmr, 0.0);
  EXPECT_DOUBLE_EQ(curve.front().fnmr, 1.0);
  EXPECT_DOUBLE_EQ(curve.back().fmr, 1.0);
  EXPECT_DOUBLE_EQ(curve.back().fnmr, 0.0);
  for (size_t i = 1; i < curve.size(); ++i) {
    EXPECT_GE(curve[i].fmr, curve[i - 1].fmr);
    EXPECT_LE(curve[i].fnmr, curve[i - 1].fnmr);
  }
}

TEST(Metrics, ImpostorSampleIsDistinctSortedAndStable) {
  // A total far beyond what could be listed: only the sample is built.
  const uint64_t total = 75000000000ull;
  const std::vector<uint64_t> s = fvtool::sample_impostor_indices(total, 20000);
  ASSERT_EQ(s.size(), 20000u);
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  EXPECT_EQ(std::set<uint64_t>(s.begin(), s.end()).size(), s.size());
  EXPECT_LT(s.back(), total);
  // Spread over the whole range, not bunched at one end.
  EXPECT_LT(s.front(), total / 100);
  EXPECT_GT(s.back(), total - total / 100);
  EXPECT_EQ(fvtool::sample_impostor_indices(total, 20000), s);
  // Small totals: every index of a total within the limit; a sample of all
  // but one leaves out exactly one.
  EXPECT_EQ(fvtool::sample_impostor_indices(5, 9), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
  const std::vector<uint64_t> most = fvtool::sample_impostor_indices(10, 9);
  EXPECT_EQ(std::set<uint64_t>(most.begin(), most.end()).size(), 9u);
}

}  // namespace
