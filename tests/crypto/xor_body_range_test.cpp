// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Unscrambling a part of a template body gives exactly the bytes that the
// whole-template copy gives there, at every key phase.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "crypto/xor_scramble.hpp"

namespace {

TEST(XorUnscrambleBodyRange, EqualsThatRangeOfTheWholeCopy) {
  std::mt19937 rng(31);
  std::vector<std::uint8_t> stored(5776);
  for (auto &v : stored) v = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> whole(5776);
  fv::xor_scramble_copy(stored.data(), whole.data(), 5776, fv::kScrambleBody);
  struct Range {
    std::int32_t first, count;
  };
  // The SmallFeature, the whole body, every phase, short and empty runs.
  std::vector<Range> ranges = {{5128, 640}, {8, 5760}, {5767, 1}, {8, 0}, {100, 31}, {100, 33}};
  for (std::int32_t first = 8; first < 8 + 40; ++first) ranges.push_back({first, 97});
  for (const Range &r : ranges) {
    std::vector<std::uint8_t> part(static_cast<std::size_t>(r.count) + 1, 0xA5);
    fv::xor_unscramble_body_range(stored.data(), r.first, r.count, part.data());
    for (std::int32_t k = 0; k < r.count; ++k)
      ASSERT_EQ(part[static_cast<std::size_t>(k)], whole[static_cast<std::size_t>(r.first + k)])
          << "first " << r.first << " byte " << k;
    EXPECT_EQ(part.back(), 0xA5) << "first " << r.first << ": wrote past the range";
  }
}

}  // namespace
