// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template scramblers: the bytes each mode changes, the key phase, the modes
// that change nothing, self-inversion, and the copying form leaving its source
// alone.  Expectations are derived from the build's key arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "crypto/xor_scramble.hpp"
#include "fingervein/fingervein.h"
#include "fv_keys.hpp"
#include "support/test_support.hpp"

namespace {

std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = static_cast<uint8_t>(gen() & 0xFFu);
  return v;
}

// The two in-place scramblers with their key; XorEncryptDecrypt2 is checked
// against the first.
struct InPlace {
  const char *name;
  void (*fn)(uint8_t *, int32_t, int32_t);
  const uint8_t *key;
  std::size_t period;
};
const InPlace kInPlace[] = {
    {"XorEncryptDecrypt", XorEncryptDecrypt, fv::keys::kTemplateXorKey, 32},
    {"XorEncryptDecrypt128", XorEncryptDecrypt128, fv::keys::kTemplateXorKey128, 128},
};

// What a scramble of length bytes in the given mode must give.
std::vector<uint8_t> expected(const std::vector<uint8_t> &in, int32_t length, int32_t mode,
                              const uint8_t *key, std::size_t period) {
  std::vector<uint8_t> out = in;
  const auto n = static_cast<std::size_t>(length);
  if (mode == 1)
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] ^ key[i % period]);
  if (mode == 2 && n >= 16)
    for (std::size_t i = 8; i < n - 8; ++i)
      out[i] = static_cast<uint8_t>(in[i] ^ key[(i - 8) % period]);
  return out;
}

TEST(XorScramble, ModesChangeExactlyTheirRegionWithTheKeyPhaseOfTheRegion) {
  for (const InPlace &f : kInPlace)
    for (int32_t length : {16, 17, 40, 300, 5776})
      for (int32_t mode : {1, 2}) {
        // Four spare bytes past the length must never change.
        const std::vector<uint8_t> in = random_bytes(static_cast<std::size_t>(length) + 4, 7);
        std::vector<uint8_t> data = in;
        f.fn(data.data(), length, mode);
        EXPECT_EQ(data, expected(in, length, mode, f.key, f.period))
            << f.name << " length " << length << " mode " << mode;
      }
}

TEST(XorScramble, BytesOnePeriodApartShareTheirKeyByte) {
  // Zero data shows the key stream itself; in mode 2 it starts at byte 8.
  for (const InPlace &f : kInPlace) {
    const auto p = static_cast<int32_t>(f.period);
    std::vector<uint8_t> zeros(1000, 0);
    f.fn(zeros.data(), 1000, 1);
    for (int32_t i = 0; i + p < 1000; ++i)
      ASSERT_EQ(zeros[i], zeros[i + p]) << f.name << " mode 1, byte " << i;
    std::vector<uint8_t> body(1000, 0);
    f.fn(body.data(), 1000, 2);
    for (int32_t i = 0; i < 992 - 8; ++i)
      ASSERT_EQ(body[8 + i], zeros[i]) << f.name << " mode 2, byte " << 8 + i;
  }
}

TEST(XorScramble, OtherModesAndShortLengthsChangeNothing) {
  const std::vector<uint8_t> in = random_bytes(64, 3);
  for (const InPlace &f : kInPlace) {
    for (int32_t mode : {0, 3, -1, 0x7FFFFFFF}) {
      std::vector<uint8_t> data = in;
      f.fn(data.data(), 64, mode);
      EXPECT_EQ(data, in) << f.name << " mode " << mode;
    }
    // Mode 2 needs an 8-byte head and an 8-byte tail; below 16 bytes there is
    // no body.  Mode 1 with no bytes does nothing.
    for (int32_t length = -3; length < 16; ++length) {
      std::vector<uint8_t> data = in;
      f.fn(data.data(), length, 2);
      EXPECT_EQ(data, in) << f.name << " mode 2, length " << length;
      if (length <= 0) {
        f.fn(data.data(), length, 1);
        EXPECT_EQ(data, in) << f.name << " mode 1, length " << length;
      }
    }
  }
}

TEST(XorScramble, ScramblingTwiceRestoresTheData) {
  for (int n = 0; n < fv_test::repeat(20); ++n) {
    const std::vector<uint8_t> in = random_bytes(5776, 100 + static_cast<uint32_t>(n));
    const auto length = static_cast<int32_t>(17 + n * 283);
    for (const InPlace &f : kInPlace)
      for (int32_t mode : {1, 2}) {
        std::vector<uint8_t> data = in;
        f.fn(data.data(), length, mode);
        f.fn(data.data(), length, mode);
        EXPECT_EQ(data, in) << f.name << " length " << length << " mode " << mode;
      }
  }
}

TEST(XorScrambleCopy, CopiesAllBytesThenScramblesTheCopyOnly) {
  for (int32_t length : {0, 1, 15, 16, 40, 5776})
    for (int32_t mode : {0, 1, 2, 5}) {
      const std::vector<uint8_t> src = random_bytes(static_cast<std::size_t>(length) + 4, 11);
      const std::vector<uint8_t> src_before = src;
      std::vector<uint8_t> dst(src.size(), 0xEE);
      XorEncryptDecrypt2(src.data(), dst.data(), length, mode);
      EXPECT_EQ(src, src_before) << "source written, length " << length;

      std::vector<uint8_t> want = src;
      fv::xor_scramble(want.data(), length, mode);
      for (std::size_t i = static_cast<std::size_t>(length); i < want.size(); ++i) want[i] = 0xEE;
      EXPECT_EQ(dst, want) << "length " << length << " mode " << mode;
    }
}

TEST(XorScrambleCopy, OverlappingBuffersCopyAsIfThroughATemporary) {
  // Destination before, on and after the source, by less than the length:
  // the destination receives the source as it was on entry, and every byte
  // outside the destination keeps its value.
  for (int32_t length : {16, 40, 5776})
    for (int32_t shift : {-9, -1, 0, 1, 8, 31})
      for (int32_t mode : {1, 2}) {
        const std::size_t margin = 40;
        const std::vector<uint8_t> in =
            random_bytes(static_cast<std::size_t>(length) + 2 * margin, 5);
        std::vector<uint8_t> buf = in;
        uint8_t *src = buf.data() + margin;
        uint8_t *dst = src + shift;
        std::vector<uint8_t> want_dst(in.begin() + static_cast<std::ptrdiff_t>(margin),
                                      in.begin() + static_cast<std::ptrdiff_t>(margin) + length);
        fv::xor_scramble(want_dst.data(), length, mode);
        std::vector<uint8_t> want = in;
        std::copy(want_dst.begin(), want_dst.end(),
                  want.begin() + static_cast<std::ptrdiff_t>(margin) + shift);
        XorEncryptDecrypt2(src, dst, length, mode);
        EXPECT_EQ(buf, want) << "length " << length << " shift " << shift << " mode " << mode;
      }
}

TEST(XorScrambleCopy, UndoesTheInPlaceScrambleOfATemplate) {
  const std::vector<uint8_t> templ = random_bytes(5776, 21);
  std::vector<uint8_t> scrambled = templ;
  XorEncryptDecrypt(scrambled.data(), 5776, 2);
  std::vector<uint8_t> second(5776), third(5776);
  XorEncryptDecrypt2(scrambled.data(), second.data(), 5776, 2);
  EXPECT_EQ(second, templ);
  XorEncryptDecrypt2(second.data(), third.data(), 5776, 2);
  EXPECT_EQ(third, scrambled);
}

}  // namespace
