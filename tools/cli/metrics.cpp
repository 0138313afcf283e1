#include "cli/metrics.hpp"

#include <algorithm>
#include <cmath>

namespace fvtool {

namespace {

// The 0.975 quantile of the standard normal distribution.
constexpr double kZ95 = 1.959963984540054;

std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Count of sorted values <= t.
size_t count_le(const std::vector<double> &s, double t) {
  return static_cast<size_t>(std::upper_bound(s.begin(), s.end(), t) - s.begin());
}

// Every distinct distance of both sets, ascending.
std::vector<double> thresholds_of(const std::vector<double> &g, const std::vector<double> &im) {
  std::vector<double> t = g;
  t.insert(t.end(), im.begin(), im.end());
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  return t;
}

}  // namespace

Interval wilson_interval(size_t x, size_t n) {
  const double nn = static_cast<double>(n);
  const double p = static_cast<double>(x) / nn;
  const double z2 = kZ95 * kZ95;
  const double denom = 1.0 + z2 / nn;
  const double centre = (p + z2 / (2.0 * nn)) / denom;
  const double half = kZ95 * std::sqrt(p * (1.0 - p) / nn + z2 / (4.0 * nn * nn)) / denom;
  return {std::max(0.0, centre - half), std::min(1.0, centre + half), "wilson"};
}

double Proportion::rate() const {
  return trials == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(trials);
}

Interval Proportion::interval() const {
  if (trials == 0) return {0.0, 1.0, ""};
  if (count == 0) return {0.0, std::min(1.0, 3.0 / static_cast<double>(trials)), "rule of three"};
  return wilson_interval(count, trials);
}

Estimate generalised_far(const Proportion &fmr, const Proportion &fta, const Proportion &fte) {
  Estimate e;
  if (!fmr.resolved() || !fta.resolved() || !fte.resolved()) return e;
  const Interval m = fmr.interval(), a = fta.interval(), f = fte.interval();
  e.resolved = true;
  e.rate = fmr.rate() * (1.0 - fta.rate()) * (1.0 - fte.rate());
  e.interval = {m.lo * (1.0 - a.hi) * (1.0 - f.hi), m.hi * (1.0 - a.lo) * (1.0 - f.lo),
                "from the parts' intervals"};
  return e;
}

Estimate generalised_frr(const Proportion &fnmr, const Proportion &fta, const Proportion &fte) {
  Estimate e;
  if (!fnmr.resolved() || !fta.resolved() || !fte.resolved()) return e;
  const auto frr = [](double n, double a, double f) {
    return f + (1.0 - f) * a + (1.0 - f) * (1.0 - a) * n;
  };
  const Interval m = fnmr.interval(), a = fta.interval(), f = fte.interval();
  e.resolved = true;
  e.rate = frr(fnmr.rate(), fta.rate(), fte.rate());
  e.interval = {frr(m.lo, a.lo, f.lo), frr(m.hi, a.hi, f.hi), "from the parts' intervals"};
  return e;
}

double false_match_rate(const std::vector<double> &impostor, double t) {
  if (impostor.empty()) return 0.0;
  size_t n = 0;
  for (double d : impostor) n += d <= t ? 1 : 0;
  return static_cast<double>(n) / static_cast<double>(impostor.size());
}

double false_non_match_rate(const std::vector<double> &genuine, double t) {
  if (genuine.empty()) return 0.0;
  size_t n = 0;
  for (double d : genuine) n += d > t ? 1 : 0;
  return static_cast<double>(n) / static_cast<double>(genuine.size());
}

std::vector<DetPoint> det_curve(const std::vector<double> &genuine,
                                const std::vector<double> &impostor) {
  std::vector<DetPoint> curve;
  if (genuine.empty() || impostor.empty()) return curve;
  const std::vector<double> g = sorted(genuine), im = sorted(impostor);
  const double ng = static_cast<double>(g.size()), ni = static_cast<double>(im.size());
  // Below every distance: nothing matches.
  curve.push_back({0.0, 1.0});
  for (double t : thresholds_of(g, im)) {
    curve.push_back({static_cast<double>(count_le(im, t)) / ni,
                     1.0 - static_cast<double>(count_le(g, t)) / ng});
  }
  return curve;
}

EerFigure eer_figure(const std::vector<double> &genuine, const std::vector<double> &impostor) {
  EerFigure e;
  if (genuine.empty() || impostor.empty()) return e;
  const std::vector<double> g = sorted(genuine), im = sorted(impostor);
  const std::vector<double> thresholds = thresholds_of(g, im);
  const std::vector<DetPoint> curve = det_curve(genuine, impostor);
  // curve[0] is below all thresholds; curve[k + 1] belongs to thresholds[k].
  // The last point has FNMR 0, so the crossing is always found.
  for (size_t k = 0; k + 1 < curve.size(); ++k) {
    const double d0 = curve[k].fnmr - curve[k].fmr;
    const double d1 = curve[k + 1].fnmr - curve[k + 1].fmr;
    if (d0 > 0.0 && d1 <= 0.0) {
      const double a = d0 / (d0 - d1);
      const double t1 = thresholds[k];
      const double t0 = k == 0 ? t1 : thresholds[k - 1];
      e.resolved = true;
      e.threshold = t0 + a * (t1 - t0);
      e.eer = curve[k].fmr + a * (curve[k + 1].fmr - curve[k].fmr);
      e.measured_at = t1;
      e.fmr = {count_le(im, t1), im.size()};
      e.fnmr = {g.size() - count_le(g, t1), g.size()};
      const Interval m = e.fmr.interval(), n = e.fnmr.interval();
      e.interval = {std::min(m.lo, n.lo), std::max(m.hi, n.hi), "FMR and FNMR there"};
      return e;
    }
  }
  return e;
}

double equal_error_rate(const std::vector<double> &genuine, const std::vector<double> &impostor,
                        double *threshold) {
  const EerFigure e = eer_figure(genuine, impostor);
  if (threshold != nullptr) *threshold = e.threshold;
  return e.eer;
}

double fnmr_at_fmr(const std::vector<double> &genuine, const std::vector<double> &impostor,
                   double target) {
  double best = 1.0;
  for (const DetPoint &p : det_curve(genuine, impostor))
    if (p.fmr <= target) best = std::min(best, p.fnmr);
  return best;
}

OperatingPoint fnmr_at_fmr_point(const std::vector<double> &genuine,
                                 const std::vector<double> &impostor, double target) {
  OperatingPoint op;
  op.target = target;
  op.needed_impostor_pairs = static_cast<size_t>(std::ceil(3.0 / target - 1e-9));
  if (genuine.empty() || impostor.size() < op.needed_impostor_pairs) return op;
  const std::vector<double> g = sorted(genuine), im = sorted(impostor);
  // The largest distance t with count_le(im, t) <= target * n: FNMR falls
  // as t grows, so that t gives the smallest FNMR the target allows.
  const size_t allowed = static_cast<size_t>(std::floor(target * static_cast<double>(im.size())));
  op.resolved = true;
  op.below_all = true;
  for (double t : thresholds_of(g, im)) {
    if (count_le(im, t) > allowed) break;
    op.threshold = t;
    op.below_all = false;
  }
  const size_t accepted_impostors = op.below_all ? 0 : count_le(im, op.threshold);
  const size_t accepted_genuine = op.below_all ? 0 : count_le(g, op.threshold);
  op.fmr = {accepted_impostors, im.size()};
  op.fnmr = {g.size() - accepted_genuine, g.size()};
  return op;
}

}  // namespace fvtool
