// Verification error rates from decision distances (smaller = more alike;
// a pair matches when its distance is at most the threshold).
#ifndef FINGERVEIN_TOOLS_METRICS_HPP
#define FINGERVEIN_TOOLS_METRICS_HPP

#include <vector>

#include "cli/plot.hpp"

namespace fvtool {

// Fraction of impostor distances at or below t (false matches).
double false_match_rate(const std::vector<double> &impostor, double t);
// Fraction of genuine distances above t (false non-matches).
double false_non_match_rate(const std::vector<double> &genuine, double t);

// Equal error rate: where FMR and FNMR cross, linearly interpolated between
// the two neighbouring thresholds.  threshold receives the distance there.
double equal_error_rate(const std::vector<double> &genuine, const std::vector<double> &impostor,
                        double *threshold = nullptr);

// Smallest FNMR over the thresholds whose FMR is at most target.
double fnmr_at_fmr(const std::vector<double> &genuine, const std::vector<double> &impostor,
                   double target);

// (FMR, FNMR) at every distinct distance, in increasing threshold order.
std::vector<DetPoint> det_curve(const std::vector<double> &genuine,
                                const std::vector<double> &impostor);

}  // namespace fvtool

#endif
