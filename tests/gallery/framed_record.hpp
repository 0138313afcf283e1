// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Valid enrolment records without images: three templates whose bodies are
// pseudo-random direction codes and vein bits, framed and scrambled as
// extraction leaves them.  For tests and benchmarks that need many distinct
// records quickly (a real one takes three extractions and a fusion).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fingervein/fingervein.h"

namespace fvg_fixture {

// Different seeds give different records.
inline std::vector<std::uint8_t> framed_record(std::uint32_t seed) {
  std::vector<std::uint8_t> record(FV_RECORD_SIZE, 0);
  std::uint32_t state = seed * 2654435761u + 17u;
  for (int t = 0; t < 3; ++t) {
    std::uint8_t *templ = record.data() + t * FV_TEMPLATE_SIZE;
    for (int i = 8; i < 5768; i += 4) {
      // xorshift32
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      std::memcpy(templ + i, &state, 4);
    }
    for (int i = 5128; i < 5768; ++i) templ[i] &= 7;  // SmallFeature codes
    Transfer2dat5k(templ);
    XorEncryptDecrypt(templ, FV_TEMPLATE_SIZE, 2);
  }
  return record;
}

}  // namespace fvg_fixture
