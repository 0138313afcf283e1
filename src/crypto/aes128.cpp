// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// AES-128 block cipher in CBC mode, byte-oriented (S-box, inverse S-box and
// doubling in GF(2^8) only), and the wrappers that encrypt a template body.
//
// Not thread-safe: the key schedule lives in one shared round-key table,
// written by AES_Init and read by every encryption and decryption.  Callers
// serialise each sequence from AES_Init to the last use of its key, and every
// wrapper call as a whole.  Nothing on the extraction, identification or
// fusion paths uses this file.
#include <cstdint>
#include <cstring>

#include "base/template_layout.hpp"
#include "fingervein/fingervein.h"
#include "fv_keys.hpp"

namespace fv {
namespace {

constexpr std::uint32_t kBlockBytes = 16;
constexpr std::uint32_t kRounds = 10;
constexpr std::uint32_t kScheduleBytes = kBlockBytes * (kRounds + 1);  // 176

// The wrappers encrypt the body of a template, bytes 8..5767: 360 blocks.
static_assert(kBodySize % kBlockBytes == 0, "the body is whole blocks");

// The eleven round keys of the loaded key, round key 0 first; zeros until the
// first AES_Init.  The library's only global.
std::uint8_t g_roundKeyTable[kScheduleBytes];

// Multiplication by 2 in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t xtime(std::uint8_t a) {
  return static_cast<std::uint8_t>(((a << 1) ^ ((a & 0x80u) != 0 ? 0x1Bu : 0u)) & 0xFFu);
}

constexpr std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t p = 0;
  while (b != 0) {
    if ((b & 1u) != 0) p = static_cast<std::uint8_t>(p ^ a);
    a = xtime(a);
    b = static_cast<std::uint8_t>(b >> 1);
  }
  return p;
}

// Multiplicative inverse in GF(2^8) as a^254 (0 maps to 0).
constexpr std::uint8_t gf_inverse(std::uint8_t a) {
  std::uint8_t result = 1;
  std::uint8_t base = a;
  for (std::uint32_t e = 254; e != 0; e >>= 1) {
    if ((e & 1u) != 0) result = gf_mul(result, base);
    base = gf_mul(base, base);
  }
  return result;
}

constexpr std::uint8_t rotl8(std::uint8_t v, unsigned n) {
  return static_cast<std::uint8_t>(((v << n) | (v >> (8u - n))) & 0xFFu);
}

struct ByteTable {
  std::uint8_t v[256];
};

// S-box: the inverse in GF(2^8) followed by the affine map
// b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
constexpr ByteTable make_sbox() {
  ByteTable t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint8_t b = gf_inverse(static_cast<std::uint8_t>(i));
    t.v[i] = static_cast<std::uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^
                                       0x63u);
  }
  return t;
}

constexpr ByteTable make_inv_sbox(const ByteTable &s) {
  ByteTable t{};
  for (std::uint32_t i = 0; i < 256; ++i) t.v[s.v[i]] = static_cast<std::uint8_t>(i);
  return t;
}

constexpr ByteTable SBox = make_sbox();
constexpr ByteTable InvSBox = make_inv_sbox(SBox);

static_assert(SBox.v[0x00] == 0x63 && SBox.v[0x01] == 0x7C && SBox.v[0x53] == 0xED &&
                  SBox.v[0xFF] == 0x16,
              "S-box entries");
static_assert(InvSBox.v[0x63] == 0x00 && InvSBox.v[0xED] == 0x53 && InvSBox.v[0x00] == 0x52,
              "inverse S-box entries");

void add_round_key(std::uint8_t *s, std::uint32_t round) {
  const std::uint8_t *rk = g_roundKeyTable + kBlockBytes * round;
  for (std::uint32_t k = 0; k < kBlockBytes; ++k) s[k] = static_cast<std::uint8_t>(s[k] ^ rk[k]);
}

void substitute(std::uint8_t *s, const ByteTable &box) {
  for (std::uint32_t k = 0; k < kBlockBytes; ++k) s[k] = box.v[s[k]];
}

// Byte k of a block is state row k % 4, column k / 4.  Row r turns left by
// r columns (ShiftRows) or right by r columns (its inverse).
void shift_rows(std::uint8_t *s, bool inverse) {
  std::uint8_t in[kBlockBytes];
  std::memcpy(in, s, kBlockBytes);
  for (std::uint32_t r = 1; r < 4; ++r)
    for (std::uint32_t c = 0; c < 4; ++c) {
      const std::uint32_t moved = r + 4 * ((c + r) % 4);
      if (inverse)
        s[moved] = in[r + 4 * c];
      else
        s[r + 4 * c] = in[moved];
    }
}

// Each column times the circulant (02 03 01 01).
void mix_columns(std::uint8_t *s) {
  for (std::uint32_t c = 0; c < 4; ++c) {
    std::uint8_t *a = s + 4 * c;
    const std::uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    const auto all = static_cast<std::uint8_t>(a0 ^ a1 ^ a2 ^ a3);
    a[0] = static_cast<std::uint8_t>(a0 ^ all ^ xtime(static_cast<std::uint8_t>(a0 ^ a1)));
    a[1] = static_cast<std::uint8_t>(a1 ^ all ^ xtime(static_cast<std::uint8_t>(a1 ^ a2)));
    a[2] = static_cast<std::uint8_t>(a2 ^ all ^ xtime(static_cast<std::uint8_t>(a2 ^ a3)));
    a[3] = static_cast<std::uint8_t>(a3 ^ all ^ xtime(static_cast<std::uint8_t>(a3 ^ a0)));
  }
}

// The inverse circulant (0E 0B 0D 09) factors as (02 03 01 01) times
// (05 00 04 00): first add 4 times the opposite byte pairs, then mix.
void inv_mix_columns(std::uint8_t *s) {
  for (std::uint32_t c = 0; c < 4; ++c) {
    std::uint8_t *a = s + 4 * c;
    const std::uint8_t u = xtime(xtime(static_cast<std::uint8_t>(a[0] ^ a[2])));
    const std::uint8_t v = xtime(xtime(static_cast<std::uint8_t>(a[1] ^ a[3])));
    a[0] = static_cast<std::uint8_t>(a[0] ^ u);
    a[1] = static_cast<std::uint8_t>(a[1] ^ v);
    a[2] = static_cast<std::uint8_t>(a[2] ^ u);
    a[3] = static_cast<std::uint8_t>(a[3] ^ v);
  }
  mix_columns(s);
}

void encrypt_block(std::uint8_t *s) {
  add_round_key(s, 0);
  for (std::uint32_t round = 1; round < kRounds; ++round) {
    substitute(s, SBox);
    shift_rows(s, false);
    mix_columns(s);
    add_round_key(s, round);
  }
  substitute(s, SBox);
  shift_rows(s, false);
  add_round_key(s, kRounds);
}

void decrypt_block(std::uint8_t *s) {
  add_round_key(s, kRounds);
  for (std::uint32_t round = kRounds - 1; round > 0; --round) {
    shift_rows(s, true);
    substitute(s, InvSBox);
    add_round_key(s, round);
    inv_mix_columns(s);
  }
  shift_rows(s, true);
  substitute(s, InvSBox);
  add_round_key(s, 0);
}

void xor_block(std::uint8_t *s, const std::uint8_t *with) {
  for (std::uint32_t k = 0; k < kBlockBytes; ++k) s[k] = static_cast<std::uint8_t>(s[k] ^ with[k]);
}

}  // namespace

// AES-128 key expansion: 44 words, round constant doubling from 1.
void aes_init(const std::uint8_t *key) {
  std::memcpy(g_roundKeyTable, key, kBlockBytes);
  std::uint8_t rcon = 1;
  for (std::uint32_t i = kBlockBytes; i < kScheduleBytes; i += 4) {
    std::uint8_t t[4];
    std::memcpy(t, g_roundKeyTable + i - 4, 4);
    if (i % kBlockBytes == 0) {
      // RotWord, SubWord, then the round constant on the first byte.
      const std::uint8_t first = t[0];
      t[0] = static_cast<std::uint8_t>(SBox.v[t[1]] ^ rcon);
      t[1] = SBox.v[t[2]];
      t[2] = SBox.v[t[3]];
      t[3] = SBox.v[first];
      rcon = xtime(rcon);
    }
    for (std::uint32_t k = 0; k < 4; ++k)
      g_roundKeyTable[i + k] =
          static_cast<std::uint8_t>(g_roundKeyTable[i + k - kBlockBytes] ^ t[k]);
  }
}

// CBC encryption of the length / 16 blocks from the start; the tail bytes
// stay as copied.
void aes_encrypt(const std::uint8_t *source, std::uint8_t *destination, std::uint32_t length,
                 const std::uint8_t *iv) {
  if (destination != source) std::memcpy(destination, source, length);
  if (length < kBlockBytes) return;
  const std::uint32_t blocks = length / kBlockBytes;
  const std::uint8_t *previous = iv;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    std::uint8_t *block = destination + kBlockBytes * b;
    xor_block(block, previous);
    encrypt_block(block);
    previous = block;
  }
}

// CBC decryption of the length / 16 blocks that end at the end of the buffer:
// for a length that is not a multiple of 16 the first length % 16 bytes stay
// as copied.  Working from the last block back, the block before the current
// one is still ciphertext when it is XORed in.
void aes_decrypt(std::uint8_t *destination, const std::uint8_t *source, std::uint32_t length,
                 const std::uint8_t *iv) {
  if (destination != source) std::memcpy(destination, source, length);
  if (length < kBlockBytes) return;
  const std::uint32_t blocks = length / kBlockBytes;
  std::uint8_t *first = destination + length % kBlockBytes;
  for (std::uint32_t b = blocks; b > 0; --b) {
    std::uint8_t *block = first + kBlockBytes * (b - 1);
    decrypt_block(block);
    xor_block(block, b > 1 ? block - kBlockBytes : iv);
  }
}

// Encrypts (direction 1) or decrypts (any other value) a template body in
// place with the build's AES key and a zero initialisation vector; head and
// tail bytes are never touched.
std::int32_t aes_template(std::uint8_t *templ, std::int32_t direction) {
  std::uint8_t key[kBlockBytes];
  std::memcpy(key, keys::kTemplateAesKey, kBlockBytes);
  const std::uint8_t iv[kBlockBytes] = {};
  aes_init(key);
  std::uint8_t *body = templ + kBodyOffset;
  if (direction == 1)
    aes_encrypt(body, body, kBodySize, iv);
  else
    aes_decrypt(body, body, kBodySize, iv);
  return 0;
}

}  // namespace fv

extern "C" {

void AES_Init(const uint8_t *key) { fv::aes_init(key); }

void AESEncrypt(const uint8_t *source, uint8_t *destination, uint32_t length, const uint8_t *iv) {
  fv::aes_encrypt(source, destination, length, iv);
}

void AESDecrypt(uint8_t *destination, const uint8_t *source, uint32_t length, const uint8_t *iv) {
  fv::aes_decrypt(destination, source, length, iv);
}

int32_t AESEncryptDecrypt(uint8_t *templ, int32_t direction) {
  return fv::aes_template(templ, direction);
}

int32_t EncryptDecrypt(uint8_t *templ, int32_t direction) {
  return fv::aes_template(templ, direction);
}

}  // extern "C"
