// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Decision distances as people read them: the weighted mean 0.27 x skeleton
// + 0.73 x direction, the integer distance divided by 100 x 2^24.
#include <cmath>
#include <cstdint>

#include "fingervein/host.h"

namespace {

constexpr double kDistanceUnit = 1677721600.0;  // 100 x 2^24

}  // namespace

extern "C" {

double fv_distance_value(uint64_t distance) {
  return static_cast<double>(distance) / kDistanceUnit;
}

uint64_t fv_distance_from_value(double value) {
  if (!(value > 0.0)) return 0;  // negative, zero or not a number
  const double raw = std::floor(value * kDistanceUnit + 0.5);
  if (raw >= 18446744073709551616.0) return UINT64_MAX;  // 2^64
  return static_cast<uint64_t>(raw);
}

}  // extern "C"
