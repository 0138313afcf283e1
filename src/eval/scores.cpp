// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "eval/scores.hpp"

#include <algorithm>
#include <cmath>

namespace fveval {

namespace {

// The cumulative weights of both sets at each distinct distance, ascending.
struct Step {
  double threshold;
  double genuine;   // genuine weight at or below the threshold
  double impostor;  // impostor weight at or below it
};

// Walks both ascending lists side by side, as merge sort joins two runs, and keeps a running
// weight for each. Genuine 1, 2, 2 and impostor 2, 3, all of weight 1, give (1, 1, 0), (2, 3, 1)
// and (3, 3, 2). Both lists must be sorted, or one distance could appear in two steps.
std::vector<Step> steps(const Weighted &g, const Weighted &im) {
  std::vector<Step> out;
  out.reserve(g.distance.size() + im.distance.size());
  size_t i = 0, j = 0;
  double cg = 0.0, ci = 0.0;
  while (i < g.distance.size() || j < im.distance.size()) {
    double t = 0.0;
    // The smaller head comes next; a list that has run out is passed over, so neither index reads
    // beyond its end.
    if (j >= im.distance.size() || (i < g.distance.size() && g.distance[i] <= im.distance[j])) {
      t = g.distance[i];
    } else {
      t = im.distance[j];
    }
    while (i < g.distance.size() && g.distance[i] == t) cg += g.weight[i++];
    while (j < im.distance.size() && im.distance[j] == t) ci += im.weight[j++];
    // Both lists are past t here, so ties within a set or across the two share one step.
    out.push_back({t, cg, ci});
  }
  return out;
}

}  // namespace

Weighted unweighted(std::vector<double> distances) {
  Weighted w;
  std::sort(distances.begin(), distances.end());
  w.weight.assign(distances.size(), 1.0);
  w.total = static_cast<double>(distances.size());
  // Moved last, since the weights and the total take their size from distances.
  w.distance = std::move(distances);
  return w;
}

// Genuine 1, 3 and impostor 2, 4 give the (FMR, FNMR) points (0, 1), (0, 0.5), (0.5, 0.5), (0.5,
// 0) and (1, 0).
std::vector<DetPoint> det_curve(const Weighted &g, const Weighted &im) {
  std::vector<DetPoint> curve;
  // A zero total would be a divisor below; the empty curve also leaves eer_figure unresolved.
  if (g.empty() || im.empty()) return curve;
  curve.push_back({0.0, 1.0, 0.0});
  for (const Step &s : steps(g, im))
    curve.push_back({s.impostor / im.total, 1.0 - s.genuine / g.total, s.threshold});
  return curve;
}

std::vector<DetPoint> det_curve(const std::vector<double> &genuine,
                                const std::vector<double> &impostor) {
  return det_curve(unweighted(genuine), unweighted(impostor));
}

EerFigure eer_figure(const Weighted &g, const Weighted &im) {
  EerFigure e;
  const std::vector<DetPoint> curve = det_curve(g, im);
  // curve[0] lies below every distance; the last point has FNMR 0, so the
  // crossing is always found.
  for (size_t k = 0; k + 1 < curve.size(); ++k) {
    const double d0 = curve[k].fnmr - curve[k].fmr;
    const double d1 = curve[k + 1].fnmr - curve[k + 1].fmr;
    // One test is strict and the other is not, so d0 - d1 is above zero and can divide.
    if (d0 > 0.0 && d1 <= 0.0) {
      // From (FMR, FNMR) = (0, 0.5) to (0.5, 0.25), d0 is 0.5 and d1 is -0.25, so a is 2/3 and
      // both rates meet at 1/3.
      const double a = d0 / (d0 - d1);
      const double t1 = curve[k + 1].threshold;
      // The threshold of curve[0] is a filler, not a distance, so a crossing in the first segment
      // takes t1 for both ends.
      const double t0 = k == 0 ? t1 : curve[k].threshold;
      e.resolved = true;
      e.threshold = t0 + a * (t1 - t0);
      e.eer = curve[k].fmr + a * (curve[k + 1].fmr - curve[k].fmr);
      e.measured_at = t1;
      // The counts there, for weights of 1.
      size_t accepted_impostors = 0, accepted_genuine = 0;
      for (double d : im.distance) accepted_impostors += d <= t1 ? 1 : 0;
      for (double d : g.distance) accepted_genuine += d <= t1 ? 1 : 0;
      e.fmr = {accepted_impostors, im.distance.size()};
      e.fnmr = {g.distance.size() - accepted_genuine, g.distance.size()};
      const Interval m = e.fmr.wilson(), n = e.fnmr.wilson();
      // Spans both Wilson intervals, from the lower of the low ends to the higher of the high
      // ends.
      e.interval = {std::min(m.lo, n.lo), std::max(m.hi, n.hi), kEerFromCounts};
      return e;
    }
  }
  return e;
}

EerFigure eer_figure(const std::vector<double> &genuine, const std::vector<double> &impostor) {
  return eer_figure(unweighted(genuine), unweighted(impostor));
}

// The small subtraction keeps a quotient that rounding left just above a whole number from going
// up by one; a target of 0.001 needs 3000.
size_t needed_trials(double target) { return static_cast<size_t>(std::ceil(3.0 / target - 1e-9)); }

double fnmr_at_fmr_rate(const Weighted &g, const Weighted &im, double target) {
  // No real rate is negative, so -1 cannot be mistaken for a result.
  if (g.empty() || im.empty()) return -1.0;
  // The largest distance t whose impostor weight at or below it is within
  // target: FNMR falls as t grows, so that t gives the smallest FNMR the
  // target allows.
  const double allowed = std::floor(target * im.total);
  double accepted = 0.0;
  for (const Step &s : steps(g, im)) {
    // The cumulative weight never falls, so the first step over the limit ends the search. If that
    // is the very first step, accepted stays 0 and the FNMR is 1.
    if (s.impostor > allowed) break;
    accepted = s.genuine;
  }
  return (g.total - accepted) / g.total;
}

OperatingPoint fnmr_at_fmr(const std::vector<double> &genuine, const std::vector<double> &impostor,
                           double target) {
  OperatingPoint op;
  op.target = target;
  op.needed_impostor_pairs = needed_trials(target);
  // The target and the needed number of pairs are already set, so an unresolved result still tells
  // how many pairs it takes.
  if (genuine.empty() || impostor.size() < op.needed_impostor_pairs) return op;
  const Weighted g = unweighted(genuine), im = unweighted(impostor);
  // Accepted pairs are whole, so the limit is rounded down: 0.01 of 350 pairs allows 3.
  const double allowed = std::floor(target * im.total);
  op.resolved = true;
  // Holds until a step is accepted; if the smallest distance already lets in too many impostors,
  // the threshold stays 0 and every genuine pair counts as rejected.
  op.below_all = true;
  double accepted_genuine = 0.0, accepted_impostors = 0.0;
  for (const Step &s : steps(g, im)) {
    if (s.impostor > allowed) break;
    op.threshold = s.threshold;
    op.below_all = false;
    accepted_genuine = s.genuine;
    accepted_impostors = s.impostor;
  }
  op.fmr = {static_cast<size_t>(accepted_impostors), im.distance.size()};
  op.fnmr = {g.distance.size() - static_cast<size_t>(accepted_genuine), g.distance.size()};
  return op;
}

double weighted_median(const Weighted &w) {
  double cumulative = 0.0;
  for (size_t i = 0; i < w.distance.size(); ++i) {
    cumulative += w.weight[i];
    // Distances 1, 2, 3, 4 of weight 1 give 3: twice the cumulative weight is 2, 4 and then 6, the
    // first above 4.
    if (2.0 * cumulative > w.total) return w.distance[i];
  }
  // With distances present, this is reached when no cumulative weight passes half the total, as
  // when every weight is 0.
  return w.distance.empty() ? 0.0 : w.distance.back();
}

}  // namespace fveval
