#include "eval/identification.hpp"

#include <algorithm>
#include <cmath>

#include "eval/scores.hpp"

namespace fveval {

Cmc cumulative_match(const std::vector<size_t> &ranks, size_t max_rank) {
  Cmc c;
  c.searches = ranks.size();
  c.identified.assign(max_rank, 0);
  for (size_t r : ranks)
    if (r >= 1 && r <= max_rank) c.identified[r - 1]++;
  for (size_t k = 1; k < max_rank; ++k) c.identified[k] += c.identified[k - 1];
  return c;
}

DirPoint dir_at_fpir(const std::vector<double> &mated, const std::vector<double> &non_mated,
                     double target) {
  DirPoint p;
  p.target = target;
  p.needed_searches = needed_trials(target);
  if (mated.empty() || non_mated.size() < p.needed_searches) return p;
  std::vector<double> m = mated, n = non_mated;
  std::sort(m.begin(), m.end());
  std::sort(n.begin(), n.end());
  const size_t allowed = static_cast<size_t>(std::floor(target * static_cast<double>(n.size())));
  // Candidate thresholds: every finite distance of both lists, ascending.
  std::vector<double> t;
  for (double d : m)
    if (d != kNever) t.push_back(d);
  for (double d : n)
    if (d != kNever) t.push_back(d);
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  auto count_le = [](const std::vector<double> &s, double x) {
    return static_cast<size_t>(std::upper_bound(s.begin(), s.end(), x) - s.begin());
  };
  p.resolved = true;
  p.below_all = true;
  for (double x : t) {
    if (count_le(n, x) > allowed) break;
    p.threshold = x;
    p.below_all = false;
  }
  p.fpir = {p.below_all ? 0 : count_le(n, p.threshold), n.size()};
  p.dir = {p.below_all ? 0 : count_le(m, p.threshold), m.size()};
  return p;
}

}  // namespace fveval
