// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Values of a filtered grey plane for randomised tests of the curvature and
// the later stages.
#pragma once

#include <cstdint>
#include <random>

namespace fv_test {

// kind 0: grey levels x 2^16; 1: small values mixed with negative patterns,
// as the guided filter leaves them; 2: values near the quarter points of the
// 32-bit range; otherwise any 32-bit value, where differences and
// denominators wrap.
inline std::uint32_t draw_plane_value(std::mt19937 &rng, int kind) {
  switch (kind) {
    case 0:
      return (40u << 16) + rng() % (200u << 16);
    case 1:
      return rng() % 2 ? rng() % (1u << 26) : 0u - rng() % (1u << 26);
    case 2:
      return 0x40000000u * (rng() % 4) + rng() % 4096;
    default:
      return static_cast<std::uint32_t>(rng());
  }
}

}  // namespace fv_test
