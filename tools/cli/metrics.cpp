#include "cli/metrics.hpp"

#include <algorithm>
#include <limits>

namespace fvtool {

namespace {

std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Count of sorted values <= t.
size_t count_le(const std::vector<double> &s, double t) {
  return static_cast<size_t>(std::upper_bound(s.begin(), s.end(), t) - s.begin());
}

}  // namespace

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
  std::vector<double> thresholds = g;
  thresholds.insert(thresholds.end(), im.begin(), im.end());
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  const double ng = static_cast<double>(g.size()), ni = static_cast<double>(im.size());
  // Below every distance: nothing matches.
  curve.push_back({0.0, 1.0});
  for (double t : thresholds) {
    curve.push_back({static_cast<double>(count_le(im, t)) / ni,
                     1.0 - static_cast<double>(count_le(g, t)) / ng});
  }
  return curve;
}

double equal_error_rate(const std::vector<double> &genuine, const std::vector<double> &impostor,
                        double *threshold) {
  if (genuine.empty() || impostor.empty()) return 0.0;
  std::vector<double> thresholds = genuine;
  thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  const std::vector<DetPoint> curve = det_curve(genuine, impostor);
  // curve[0] is below all thresholds; curve[k + 1] belongs to thresholds[k].
  for (size_t k = 0; k + 1 < curve.size(); ++k) {
    const double d0 = curve[k].fnmr - curve[k].fmr;
    const double d1 = curve[k + 1].fnmr - curve[k + 1].fmr;
    if (d0 > 0.0 && d1 <= 0.0) {
      const double a = d0 / (d0 - d1);
      if (threshold != nullptr) {
        const double t1 = thresholds[k];
        const double t0 = k == 0 ? t1 : thresholds[k - 1];
        *threshold = t0 + a * (t1 - t0);
      }
      return curve[k].fmr + a * (curve[k + 1].fmr - curve[k].fmr);
    }
  }
  if (threshold != nullptr) *threshold = thresholds.back();
  return 0.0;
}

double fnmr_at_fmr(const std::vector<double> &genuine, const std::vector<double> &impostor,
                   double target) {
  double best = 1.0;
  for (const DetPoint &p : det_curve(genuine, impostor))
    if (p.fmr <= target) best = std::min(best, p.fnmr);
  return best;
}

}  // namespace fvtool
