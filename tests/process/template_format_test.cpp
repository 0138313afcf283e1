// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template writers: the CRC-16 check value, nibble packing of the vein and
// direction planes, the framing bytes, and a template written end to end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"
#include "process/template_format.hpp"
#include "support/test_support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes v(n);
  for (auto &b : v) b = static_cast<uint8_t>(gen() & 0xFFu);
  return v;
}

TEST(Crc16, CheckValueAndZeroRuns) {
  const char *digits = "123456789";
  EXPECT_EQ(CrcCompute(reinterpret_cast<const uint8_t *>(digits), 9), 0xFEE8u);
  const Bytes zeros(5760, 0);
  for (uint32_t n : {0u, 1u, 100u, 5760u}) EXPECT_EQ(CrcCompute(zeros.data(), n), 0u) << n;
}

TEST(Crc16, MessageFollowedByItsCrcHighByteFirstLeavesZero) {
  // With a zero start, no reflection and no final XOR, appending the CRC
  // (high byte first) makes the remainder vanish, for any message.
  for (int n = 0; n < fv_test::repeat(50); ++n) {
    Bytes msg = random_bytes(1 + static_cast<std::size_t>(n) * 113, static_cast<uint32_t>(n));
    const uint32_t crc = CrcCompute(msg.data(), static_cast<uint32_t>(msg.size()));
    ASSERT_LE(crc, 0xFFFFu);
    msg.push_back(static_cast<uint8_t>(crc >> 8));
    msg.push_back(static_cast<uint8_t>(crc & 0xFFu));
    EXPECT_EQ(CrcCompute(msg.data(), static_cast<uint32_t>(msg.size())), 0u)
        << "length " << msg.size() - 2;
  }
}

// The table form against the bit-by-bit one, on random bytes of every
// length up to two table rounds and on single bytes of every value.
TEST(Crc16, TableFormMatchesTheBitwiseReference) {
  const Bytes msg = random_bytes(600, 31);
  for (uint32_t n = 0; n <= msg.size(); ++n)
    ASSERT_EQ(fv::crc16(msg.data(), n), fv::crc16_reference(msg.data(), n)) << "length " << n;
  for (uint32_t b = 0; b < 256; ++b) {
    const uint8_t byte[2] = {static_cast<uint8_t>(b), 0xA5};
    ASSERT_EQ(fv::crc16(byte, 2), fv::crc16_reference(byte, 2)) << "byte " << b;
  }
}

TEST(CompressFeature, EachPixelPairLandsInItsByte) {
  const struct {
    int32_t row, pair;  // the pixels at columns 2 pair and 2 pair + 1
    uint8_t v0, d0, v1, d1, packed;
  } cases[] = {
      {0, 0, 1, 5, 0, 3, 0xD3},     // even column in the high nibble, vein bit on top
      {159, 31, 0, 7, 1, 0, 0x78},  // direction kept without a vein pixel; last byte
      {37, 12, 1, 7, 1, 7, 0xFF},
      {80, 5, 0, 2, 1, 6, 0x2E},
  };
  for (const auto &tc : cases) {
    fv::Matrix<uint8_t> vein(160, 64), dir(160, 64);
    vein[tc.row][2 * tc.pair] = tc.v0;
    dir[tc.row][2 * tc.pair] = tc.d0;
    vein[tc.row][2 * tc.pair + 1] = tc.v1;
    dir[tc.row][2 * tc.pair + 1] = tc.d1;
    Bytes out(5120 + 4, 0xEE);
    CompressFeature(vein.get(), dir.get(), out.data());
    const auto at = static_cast<std::size_t>(32 * tc.row + tc.pair);
    for (std::size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], i == at ? tc.packed : (i < 5120 ? 0 : 0xEE))
          << "pair at row " << tc.row << " byte " << tc.pair << ", output byte " << i;
  }
}

TEST(Transfer2dat5k, WritesMarkersAndCrcAndNothingElse) {
  const Bytes before = random_bytes(5776, 5);
  Bytes t = before;
  Transfer2dat5k(t.data());
  const uint32_t crc = CrcCompute(before.data() + 8, 5760);
  Bytes want = before;
  want[0] = want[1] = 0xFE;
  want[5771] = static_cast<uint8_t>(crc >> 8);
  want[5772] = static_cast<uint8_t>(crc & 0xFFu);
  want[5773] = 0xFA;
  want[5774] = want[5775] = 0xFD;
  EXPECT_EQ(t, want);  // bytes 2..7, the body and 5768..5770 untouched

  Bytes zero_body = before;
  std::memset(zero_body.data() + 8, 0, 5760);
  Transfer2dat5k(zero_body.data());
  EXPECT_EQ(zero_body[5771], 0);
  EXPECT_EQ(zero_body[5772], 0);
}

TEST(TemplateFormat, WrittenTemplateCarriesTheCrcOfItsClearBody) {
  // The write sequence of extraction: pack, small feature, frame, scramble.
  std::mt19937 gen(17);
  fv::Matrix<uint8_t> vein(160, 64), dir(160, 64);
  for (int32_t r = 0; r < 160; ++r)
    for (int32_t c = 0; c < 64; ++c) {
      vein[r][c] = static_cast<uint8_t>(gen() & 1u);
      dir[r][c] = static_cast<uint8_t>(gen() & 7u);
    }
  const Bytes caller = random_bytes(5776, 8);
  Bytes t = caller;
  CompressFeature(vein.get(), dir.get(), t.data() + fv::kPackedOffset);
  for (std::size_t i = 0; i < fv::kSmallFeatureSize; ++i)
    t[fv::kSmallFeatureOffset + i] = static_cast<uint8_t>(gen() & 7u);
  Transfer2dat5k(t.data());
  const Bytes clear = t;
  XorEncryptDecrypt(t.data(), static_cast<int32_t>(fv::kTemplateSize), 2);

  const Bytes head = {0xFE, 0xFE, caller[2], caller[3], caller[4], caller[5], caller[6], caller[7]};
  EXPECT_EQ(Bytes(t.begin(), t.begin() + 8), head);
  EXPECT_EQ(Bytes(t.begin() + 5768, t.end()), Bytes(clear.begin() + 5768, clear.end()));
  EXPECT_EQ(Bytes(t.begin() + 5768, t.begin() + 5771),
            Bytes(caller.begin() + 5768, caller.begin() + 5771));

  Bytes unscrambled = t;
  XorEncryptDecrypt(unscrambled.data(), static_cast<int32_t>(fv::kTemplateSize), 2);
  EXPECT_EQ(unscrambled, clear);
  const uint32_t crc = CrcCompute(unscrambled.data() + fv::kBodyOffset, fv::kBodySize);
  EXPECT_EQ(unscrambled[fv::kCrcHighOffset], crc >> 8);
  EXPECT_EQ(unscrambled[fv::kCrcLowOffset], crc & 0xFFu);
}

}  // namespace
