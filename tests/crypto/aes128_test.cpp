// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// AES-128 in CBC mode: the published known answers, round trips in place and
// between buffers, the tail bytes outside whole blocks, and the template
// wrappers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fingervein/fingervein.h"
#include "fv_keys.hpp"
#include "support/test_support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string &s) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes v(n);
  for (auto &b : v) b = static_cast<uint8_t>(gen() & 0xFFu);
  return v;
}

Bytes slice(const Bytes &v, std::size_t from, std::size_t to) {
  return Bytes(v.begin() + static_cast<std::ptrdiff_t>(from),
               v.begin() + static_cast<std::ptrdiff_t>(to));
}

// CBC-AES128 example of NIST SP 800-38A, F.2.1 / F.2.2.
const Bytes kCbcKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kCbcIv = hex("000102030405060708090a0b0c0d0e0f");
const Bytes kCbcPlain =
    hex("6bc1bee22e409f96e93d7e117393172a"
        "ae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
const Bytes kCbcCipher =
    hex("7649abac8119b246cee98e9b12e9197d"
        "5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e22229516"
        "3ff1caa1681fac09120eca307586e1a7");

TEST(Aes128, SingleBlockKnownAnswer) {
  // FIPS-197 appendix C.1; one block with a zero IV is the bare cipher.
  const Bytes key = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = hex("00112233445566778899aabbccddeeff");
  const Bytes cipher = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
  const Bytes iv(16, 0);
  AES_Init(key.data());
  Bytes out(16);
  AESEncrypt(plain.data(), out.data(), 16, iv.data());
  EXPECT_EQ(out, cipher);
  Bytes back(16);
  AESDecrypt(back.data(), out.data(), 16, iv.data());
  EXPECT_EQ(back, plain);
}

TEST(Aes128, CbcKnownAnswerBetweenBuffersAndInPlace) {
  AES_Init(kCbcKey.data());
  const Bytes iv = kCbcIv;
  const Bytes plain = kCbcPlain;
  Bytes out(64, 0);
  AESEncrypt(plain.data(), out.data(), 64, iv.data());
  EXPECT_EQ(out, kCbcCipher);
  EXPECT_EQ(plain, kCbcPlain);  // source and iv are only read
  EXPECT_EQ(iv, kCbcIv);

  Bytes back(64, 0);
  AESDecrypt(back.data(), out.data(), 64, iv.data());
  EXPECT_EQ(back, kCbcPlain);
  EXPECT_EQ(out, kCbcCipher);
  EXPECT_EQ(iv, kCbcIv);

  Bytes buf = kCbcPlain;
  AESEncrypt(buf.data(), buf.data(), 64, iv.data());
  EXPECT_EQ(buf, kCbcCipher);
  AESDecrypt(buf.data(), buf.data(), 64, iv.data());
  EXPECT_EQ(buf, kCbcPlain);
}

TEST(Aes128, WholeBlocksRoundTripForRandomKeysAndData) {
  for (int n = 0; n < fv_test::repeat(20); ++n) {
    const auto seed = static_cast<uint32_t>(n);
    const Bytes key = random_bytes(16, seed), iv = random_bytes(16, seed + 1000);
    const std::size_t length = 16 * (1 + static_cast<std::size_t>(n) * 17);
    const Bytes plain = random_bytes(length, seed + 2000);
    AES_Init(key.data());
    Bytes cipher(length), back(length);
    AESEncrypt(plain.data(), cipher.data(), static_cast<uint32_t>(length), iv.data());
    EXPECT_NE(cipher, plain);
    AESDecrypt(back.data(), cipher.data(), static_cast<uint32_t>(length), iv.data());
    EXPECT_EQ(back, plain) << "length " << length;
    Bytes in_place = cipher;
    AESDecrypt(in_place.data(), in_place.data(), static_cast<uint32_t>(length), iv.data());
    EXPECT_EQ(in_place, plain) << "length " << length;
  }
}

TEST(Aes128, LengthsBelowOneBlockOnlyCopy) {
  AES_Init(kCbcKey.data());
  for (uint32_t length : {0u, 1u, 15u}) {
    const Bytes src = slice(kCbcPlain, 0, 16);
    Bytes enc(16, 0xEE), dec(16, 0xEE);
    AESEncrypt(src.data(), enc.data(), length, kCbcIv.data());
    AESDecrypt(dec.data(), src.data(), length, kCbcIv.data());
    Bytes want(16, 0xEE);
    for (uint32_t i = 0; i < length; ++i) want[i] = src[i];
    EXPECT_EQ(enc, want) << "encrypt, length " << length;
    EXPECT_EQ(dec, want) << "decrypt, length " << length;
    Bytes buf = src;
    AESEncrypt(buf.data(), buf.data(), length, kCbcIv.data());
    AESDecrypt(buf.data(), buf.data(), length, kCbcIv.data());
    EXPECT_EQ(buf, src) << "in place, length " << length;
  }
}

TEST(Aes128, PartialBlockTails) {
  AES_Init(kCbcKey.data());
  // Encryption takes the whole blocks from the start: bytes 32..39 of a
  // 40-byte buffer stay as copied.
  const Bytes plain40 = slice(kCbcPlain, 0, 40);
  Bytes enc(40);
  AESEncrypt(plain40.data(), enc.data(), 40, kCbcIv.data());
  EXPECT_EQ(slice(enc, 0, 32), slice(kCbcCipher, 0, 32));
  EXPECT_EQ(slice(enc, 32, 40), slice(kCbcPlain, 32, 40));

  // Decryption takes the whole blocks that end at the end of the buffer: the
  // first 40 % 16 = 8 bytes stay as copied.
  Bytes src = hex("0123456789abcdef");
  const Bytes cipher32 = slice(kCbcCipher, 0, 32);
  src.insert(src.end(), cipher32.begin(), cipher32.end());
  Bytes dec(40);
  AESDecrypt(dec.data(), src.data(), 40, kCbcIv.data());
  EXPECT_EQ(slice(dec, 0, 8), hex("0123456789abcdef"));
  EXPECT_EQ(slice(dec, 8, 40), slice(kCbcPlain, 0, 32));
}

TEST(Aes128, TemplateWrappersEncryptTheBodyOnlyAndRestoreIt) {
  const Bytes templ = random_bytes(5776, 99);

  // Expected body: CBC with the build's key and a zero IV over bytes 8..5767.
  const Bytes zero_iv(16, 0);
  Bytes want = templ;
  AES_Init(fv::keys::kTemplateAesKey);
  AESEncrypt(templ.data() + 8, want.data() + 8, 5760, zero_iv.data());

  Bytes a = templ, b = templ;
  EXPECT_EQ(AESEncryptDecrypt(a.data(), 1), 0);
  EXPECT_EQ(EncryptDecrypt(b.data(), 1), 0);
  EXPECT_EQ(a, want);
  EXPECT_EQ(b, want);
  EXPECT_EQ(slice(a, 0, 8), slice(templ, 0, 8));
  EXPECT_EQ(slice(a, 5768, 5776), slice(templ, 5768, 5776));

  for (int32_t direction : {0, 2, -1}) {
    Bytes c = want, d = want;
    EXPECT_EQ(AESEncryptDecrypt(c.data(), direction), 0);
    EXPECT_EQ(EncryptDecrypt(d.data(), direction), 0);
    EXPECT_EQ(c, templ) << "direction " << direction;
    EXPECT_EQ(d, templ) << "direction " << direction;
  }
}

}  // namespace
