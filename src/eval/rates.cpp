// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "eval/rates.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fveval {

// Computes 95% intervals for a rate by one of three methods and makes the finger draws that the
// bootstrap weighs trials with. Rate::interval() picks the method, and an Interval made from data
// points to one of the strings here, so that callers can tell the methods apart. FingerResampler
// turns a seed and a resample number into draw counts, and the replicates computed with them come
// back through percentile_interval(). Apart from the resampler's count buffer the code keeps no
// state between calls.
const char *const kWilson = "two-sided 95%, Wilson score";
const char *const kRuleOfThree = "rule of three, one-sided 95%";
const char *const kBootstrap = "two-sided 95%, subsets bootstrap over fingers";
const char *const kFromParts = "at least 95%, from the parts' intervals";
const char *const kEerFromCounts = "covers the Wilson intervals of FMR and FNMR there";

namespace {

// The 0.975 quantile of the standard normal distribution.
constexpr double kZ95 = 1.959963984540054;

}  // namespace

bool Interval::one_sided() const { return std::strcmp(kind, kRuleOfThree) == 0; }

// Needs n > 0, since it divides by n. For 5 of 100 the centre is 0.0666 and the half width 0.0451,
// which gives about 0.0215 to 0.1118.
Interval wilson_interval(size_t x, size_t n) {
  const double nn = static_cast<double>(n);
  const double p = static_cast<double>(x) / nn;
  const double z2 = kZ95 * kZ95;
  const double denom = 1.0 + z2 / nn;
  const double centre = (p + z2 / (2.0 * nn)) / denom;
  const double half = kZ95 * std::sqrt(p * (1.0 - p) / nn + z2 / (4.0 * nn * nn)) / denom;
  // The ends are exact where nothing or everything was observed.
  const double lo = x == 0 ? 0.0 : std::max(0.0, centre - half);
  const double hi = x == n ? 1.0 : std::min(1.0, centre + half);
  return {lo, hi, kWilson};
}

Interval rule_of_three(size_t x, size_t n) {
  const double bound = std::min(1.0, 3.0 / static_cast<double>(n));
  // An x other than 0 is taken as everything observed, so callers must pass 0 or n.
  if (x == 0) return {0.0, bound, kRuleOfThree};
  return {1.0 - bound, 1.0, kRuleOfThree};
}

Interval percentile_interval(std::vector<double> r) {
  if (r.empty()) return {0.0, 1.0, ""};
  std::sort(r.begin(), r.end());
  const size_t b = r.size();
  // With 1000 replicates the ends are sorted elements 25 and 974, counted from 0, which leaves 25
  // outside on each side.
  const size_t lo = static_cast<size_t>(std::floor(0.025 * static_cast<double>(b)));
  size_t hi = static_cast<size_t>(std::ceil(0.975 * static_cast<double>(b)));
  hi = hi == 0 ? 0 : hi - 1;
  return {r[std::min(lo, b - 1)], r[std::min(hi, b - 1)], kBootstrap};
}

double Rate::rate() const {
  return trials == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(trials);
}

Interval Rate::wilson() const {
  if (trials == 0) return {0.0, 1.0, ""};
  return wilson_interval(count, trials);
}

Interval Rate::interval() const {
  if (trials == 0) return {0.0, 1.0, ""};
  if (count == 0 || count == trials) return rule_of_three(count, trials);
  if (has_bootstrap) return bootstrap;
  return wilson_interval(count, trials);
}

uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

FingerResampler::FingerResampler(size_t fingers, size_t resamples, uint64_t seed)
    : fingers_(fingers), resamples_(resamples), seed_(seed), counts_(fingers, 0) {}

// The returned reference is to a buffer that the next draw() overwrites. The counts add up to the
// number of fingers.
const std::vector<uint32_t> &FingerResampler::draw(size_t r) {
  std::fill(counts_.begin(), counts_.end(), 0u);
  if (fingers_ == 0) return counts_;
  // Each resample has a stream of its own, so that a resample does not
  // depend on which others were drawn before it.
  uint64_t state = mix64(seed_ ^ mix64(static_cast<uint64_t>(r)));
  for (size_t i = 0; i < fingers_; ++i) {
    state = mix64(state);
    counts_[static_cast<size_t>(state % fingers_)]++;
  }
  return counts_;
}

}  // namespace fveval
