// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "eval/identification.hpp"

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
  // The operating point of verification with the non-mated searches as
  // impostors and the mated ones as genuine: a search that never
  // identifies (kNever) is never accepted.
  const OperatingPoint op = fnmr_at_fmr(mated, non_mated, target);
  DirPoint p;
  p.target = target;
  p.needed_searches = op.needed_impostor_pairs;
  p.resolved = op.resolved;
  if (!p.resolved) return p;
  p.threshold = op.threshold;
  p.below_all = op.below_all;
  p.fpir = op.fmr;
  p.dir = {op.fnmr.trials - op.fnmr.count, op.fnmr.trials};
  return p;
}

}  // namespace fveval
