// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Identification figures beyond the library's own decision: the cumulative
// match characteristic (CMC) of closed-set identification and the detection
// and identification rate (DIR) at a false positive identification rate
// (FPIR) of open-set identification.  Both rank the gallery by the 1:1
// decision distance of a search against every record.
#ifndef FINGERVEIN_EVAL_IDENTIFICATION_HPP
#define FINGERVEIN_EVAL_IDENTIFICATION_HPP

#include <cstddef>
#include <limits>
#include <vector>

#include "eval/rates.hpp"

namespace fveval {

constexpr double kNever = std::numeric_limits<double>::infinity();

// ranks: for each mated search, the rank of its own record (1 = nearest; a
// record at the same distance as the own one ranks before it), 0 for a search
// that was not acquired.  identified[k] counts the searches whose own record
// is within rank k + 1, for k below max_rank (and the gallery size).
struct Cmc {
  size_t searches = 0;
  std::vector<size_t> identified;
  Rate at(size_t rank) const { return {identified[rank - 1], searches}; }
};
Cmc cumulative_match(const std::vector<size_t> &ranks, size_t max_rank);

// At a target FPIR p: the largest measured distance t at which at most
// floor(p N) of the N non-mated searches find any record at or below t, and
// the mated searches whose own record is the nearest one and at most t
// away.  mated: the own record's distance of each mated search where it
// ranks first, kNever where it does not or the search was not acquired;
// non_mated: each non-mated search's nearest distance, kNever when not
// acquired.  Resolved from 3 / p non-mated searches on.
struct DirPoint {
  double target = 0.0;
  size_t needed_searches = 0;
  bool resolved = false;
  double threshold = 0.0;
  bool below_all = false;
  Rate fpir, dir;
};
DirPoint dir_at_fpir(const std::vector<double> &mated, const std::vector<double> &non_mated,
                     double target);

}  // namespace fveval

#endif
