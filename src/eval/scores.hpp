// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Verification figures from decision distances (smaller = more alike; a pair
// matches when its distance is at most the threshold): the DET curve, the
// equal error rate, FNMR at a target FMR and the distance statistics.
//
// Every figure is computed from weighted distances, so that the bootstrap
// over fingers recomputes it on a resample by changing the weights alone;
// with every weight 1 the figures are those of the pairs as measured.  The
// arithmetic uses + - * / only, in a fixed order.
#ifndef FINGERVEIN_EVAL_SCORES_HPP
#define FINGERVEIN_EVAL_SCORES_HPP

#include <cstddef>
#include <vector>

#include "eval/rates.hpp"

namespace fveval {

// Distances in ascending order, each with its weight (a whole number).
struct Weighted {
  std::vector<double> distance;
  std::vector<double> weight;
  double total = 0.0;
  bool empty() const { return total <= 0.0; }
};
// The distances, sorted, each of weight 1.
Weighted unweighted(std::vector<double> distances);

// (FMR, FNMR) below every distance (0, 1) and at every distinct distance, in
// increasing threshold order; threshold is the distance (none for the first
// point).
struct DetPoint {
  double fmr;
  double fnmr;
  double threshold;
};
std::vector<DetPoint> det_curve(const Weighted &genuine, const Weighted &impostor);
std::vector<DetPoint> det_curve(const std::vector<double> &genuine,
                                const std::vector<double> &impostor);

// The equal error rate: where FNMR - FMR changes sign, linearly interpolated
// between the two measured points either side; threshold is the
// interpolated distance there.  FMR and FNMR with their counts at the first
// measured distance where FNMR no longer exceeds FMR.  Unresolved without
// genuine or impostor pairs.
struct EerFigure {
  bool resolved = false;
  double eer = 0.0;
  double threshold = 0.0;
  double measured_at = 0.0;
  Rate fmr, fnmr;
  Interval interval;  // set by the caller (bootstrap), else from fmr and fnmr
};
EerFigure eer_figure(const Weighted &genuine, const Weighted &impostor);
EerFigure eer_figure(const std::vector<double> &genuine, const std::vector<double> &impostor);

// FNMR at the largest measured distance whose FMR is at most target.  A
// target FMR p is resolved only by at least 3 / p impostor pairs (then no
// false match bounds the FMR by p, by the rule of three).
struct OperatingPoint {
  double target = 0.0;
  size_t needed_impostor_pairs = 0;
  bool resolved = false;
  double threshold = 0.0;  // the distance; below every distance when below_all
  bool below_all = false;
  Rate fmr, fnmr;
};
size_t needed_trials(double target);  // ceil(3 / target)
OperatingPoint fnmr_at_fmr(const std::vector<double> &genuine, const std::vector<double> &impostor,
                           double target);
// The FNMR alone on weighted distances (for the bootstrap), without the
// resolution rule; -1 without genuine or impostor weight.
double fnmr_at_fmr_rate(const Weighted &genuine, const Weighted &impostor, double target);

// Weighted median: the smallest distance whose cumulative weight exceeds
// half the total (for weights 1 the element n / 2 of the sorted distances).
double weighted_median(const Weighted &w);

}  // namespace fveval

#endif
