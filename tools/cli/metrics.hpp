// Error rates of a biometric evaluation: proportions with their 95 %
// intervals, the generalised rates that fold acquisition and enrolment
// failures in, and the rates of verification from decision distances
// (smaller = more alike; a pair matches when its distance is at most the
// threshold).
//
// The arithmetic here uses + - * / and sqrt only, in a fixed order, so that
// the Python evaluation (fingervein.evaluation) reproduces every figure
// bit for bit.
#ifndef FINGERVEIN_TOOLS_METRICS_HPP
#define FINGERVEIN_TOOLS_METRICS_HPP

#include <cstddef>
#include <vector>

#include "cli/plot.hpp"

namespace fvtool {

// A two-sided 95 % interval of a rate.
struct Interval {
  double lo = 0.0;
  double hi = 0.0;
  const char *method = "";  // "wilson" or "rule of three"
};

// 95 % Wilson score interval of x successes in n trials (n > 0).
Interval wilson_interval(size_t x, size_t n);

// count of trials out of trials.  A rate with no trial cannot be resolved:
// rate() and interval() are then meaningless and reports print "n/a".
struct Proportion {
  size_t count = 0;
  size_t trials = 0;
  bool resolved() const { return trials > 0; }
  double rate() const;
  // Wilson; when nothing was observed, [0, 3 / trials] (the rule of three,
  // capped at 1).
  Interval interval() const;
};

// A rate formed from other rates, with an interval taken from the ends of
// their intervals (each part moved to the end that moves the product the
// same way), so it covers at least the parts' uncertainty.
struct Estimate {
  bool resolved = false;
  double rate = 0.0;
  Interval interval;
};

// Generalised false accept rate, FMR (1 - FTA) (1 - FTE): an impostor is
// accepted only when his capture is acquired, the claimed finger enrolled
// and the comparison a false match.
Estimate generalised_far(const Proportion &fmr, const Proportion &fta, const Proportion &fte);
// Generalised false reject rate, FTE + (1 - FTE) FTA + (1 - FTE)(1 - FTA)
// FNMR: a genuine user is rejected when he cannot enrol, when his capture
// is not acquired, or when the comparison is a false non-match.
Estimate generalised_frr(const Proportion &fnmr, const Proportion &fta, const Proportion &fte);

// Fraction of impostor distances at or below t (false matches).
double false_match_rate(const std::vector<double> &impostor, double t);
// Fraction of genuine distances above t (false non-matches).
double false_non_match_rate(const std::vector<double> &genuine, double t);

// Equal error rate: where FMR and FNMR cross, linearly interpolated between
// the two neighbouring thresholds.  threshold receives the distance there.
double equal_error_rate(const std::vector<double> &genuine, const std::vector<double> &impostor,
                        double *threshold = nullptr);

// The EER with the counts behind it: FMR and FNMR at the first measured
// distance where FNMR no longer exceeds FMR.  The interval covers both of
// their intervals there.  Unresolved without genuine or impostor pairs.
struct EerFigure {
  bool resolved = false;
  double eer = 0.0;
  double threshold = 0.0;  // interpolated distance of the crossing
  double measured_at = 0.0;
  Proportion fmr, fnmr;
  Interval interval;
};
EerFigure eer_figure(const std::vector<double> &genuine, const std::vector<double> &impostor);

// Smallest FNMR over the thresholds whose FMR is at most target.
double fnmr_at_fmr(const std::vector<double> &genuine, const std::vector<double> &impostor,
                   double target);

// FNMR at the largest measured threshold whose FMR is at most target, with
// its counts.  A target FMR p is resolved only by at least 3 / p impostor
// pairs (then zero false matches bound the FMR by p, by the rule of three);
// needed_impostor_pairs says how many.
struct OperatingPoint {
  double target = 0.0;
  size_t needed_impostor_pairs = 0;
  bool resolved = false;
  double threshold = 0.0;  // the distance; below every distance when none qualifies
  bool below_all = false;
  Proportion fmr, fnmr;
};
OperatingPoint fnmr_at_fmr_point(const std::vector<double> &genuine,
                                 const std::vector<double> &impostor, double target);

// (FMR, FNMR) at every distinct distance, in increasing threshold order.
std::vector<DetPoint> det_curve(const std::vector<double> &genuine,
                                const std::vector<double> &impostor);

}  // namespace fvtool

#endif
