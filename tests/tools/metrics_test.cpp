#include <gtest/gtest.h>

#include "cli/metrics.hpp"

namespace {

using fvtool::equal_error_rate;
using fvtool::false_match_rate;
using fvtool::false_non_match_rate;
using fvtool::fnmr_at_fmr;

TEST(Metrics, RatesCountEqualityAsMatch) {
  const std::vector<double> genuine = {1.0, 1.49, 1.5, 2.0};
  const std::vector<double> impostor = {1.49, 1.6, 2.0, 3.0};
  EXPECT_DOUBLE_EQ(false_non_match_rate(genuine, 1.49), 0.5);
  EXPECT_DOUBLE_EQ(false_match_rate(impostor, 1.49), 0.25);
  EXPECT_DOUBLE_EQ(false_match_rate({}, 1.0), 0.0);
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
      // One impostor below the worst genuine: FMR 1/4 and FNMR 1/4 at 1.55.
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

}  // namespace
