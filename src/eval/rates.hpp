// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Error rates of a biometric evaluation: a count out of trials, its 95 %
// intervals, and the subsets bootstrap over fingers that gives intervals for
// rates whose trials are not independent (every comparison of one finger
// shares that finger).
//
// Every interval names its kind, so that a reader never has to guess
// whether a bound is one-sided or which method made it.
#ifndef FINGERVEIN_EVAL_RATES_HPP
#define FINGERVEIN_EVAL_RATES_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fveval {

// Kinds of interval, as the reports print them.
extern const char *const kWilson;         // "two-sided 95%, Wilson score"
extern const char *const kRuleOfThree;    // "rule of three, one-sided 95%"
extern const char *const kBootstrap;      // "two-sided 95%, subsets bootstrap over fingers"
extern const char *const kFromParts;      // "at least 95%, from the parts' intervals"
extern const char *const kEerFromCounts;  // the EER without a bootstrap: FMR's and FNMR's Wilson

struct Interval {
  double lo = 0.0;
  double hi = 0.0;
  const char *kind = "";
  bool one_sided() const;  // the rule of three: only the far end says something
};

// 95 % Wilson score interval of x successes in n > 0 trials.
Interval wilson_interval(size_t x, size_t n);
// The rule of three: nothing observed in n trials bounds the rate by 3 / n
// (capped at 1) at 95 % confidence, one-sided; all observed, by 1 - 3 / n.
Interval rule_of_three(size_t x, size_t n);

// A percentile interval (2.5 % and 97.5 %) of bootstrap replicates: the
// sorted replicates' elements floor(0.025 B) and ceil(0.975 B) - 1.
Interval percentile_interval(std::vector<double> replicates);

// count out of trials.  Unresolved without trials: the reports print "n/a".
// The interval is the bootstrap's where one was computed and the count is
// neither 0 nor all trials (where every replicate would be the same), the
// rule of three at those ends, and Wilson otherwise; Wilson is kept beside
// for comparison.
struct Rate {
  Rate() = default;
  Rate(size_t count_, size_t trials_) : count(count_), trials(trials_) {}
  size_t count = 0;
  size_t trials = 0;
  bool has_bootstrap = false;
  Interval bootstrap;  // when has_bootstrap
  bool resolved() const { return trials > 0; }
  double rate() const;
  Interval interval() const;
  Interval wilson() const;
};

// The resamples of the subsets bootstrap: fingers are drawn with
// replacement, as many as there are, and each finger's trials count as
// often as the finger was drawn (a comparison of two fingers as often as
// the product).  Deterministic for (fingers, resamples, seed): a SplitMix64
// stream, one draw per finger and resample.
class FingerResampler {
 public:
  FingerResampler(size_t fingers, size_t resamples, uint64_t seed);
  size_t resamples() const { return resamples_; }
  size_t fingers() const { return fingers_; }
  // How often each finger was drawn in resample r (0-based).
  const std::vector<uint32_t> &draw(size_t r);

 private:
  size_t fingers_;
  size_t resamples_;
  uint64_t seed_;
  std::vector<uint32_t> counts_;
};

// SplitMix64: the next value of the stream whose state is x.
uint64_t mix64(uint64_t x);

}  // namespace fveval

#endif
