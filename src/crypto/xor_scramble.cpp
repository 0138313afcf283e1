// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template scramblers: byte buffers XORed in place with the 32-byte or the
// 128-byte template key, over the whole buffer or over its body only.
#include "crypto/xor_scramble.hpp"

#include <cstddef>
#include <cstring>

#include "base/template_layout.hpp"
#include "fingervein/fingervein.h"
#include "fv_keys.hpp"

namespace fv {
namespace {

// The body of a buffer: everything between an 8-byte head and an 8-byte tail.
constexpr std::int32_t kHeadBytes = kClearHeadSize;
constexpr std::int32_t kTailBytes = kClearTailSize;

// XORs bytes [first, first + count) with the key repeated from key byte 0.
template <std::size_t P>
void xor_run(std::uint8_t *data, std::int32_t first, std::int32_t count,
             const std::uint8_t (&key)[P]) {
  std::uint8_t *p = data + first;
  for (std::int32_t k = 0; k < count; ++k)
    p[k] = static_cast<std::uint8_t>(p[k] ^ key[static_cast<std::size_t>(k) % P]);
}

// One scrambler for both key lengths.  In the body mode the key phase
// restarts at the body: byte 8 takes key byte 0.  A buffer shorter than head
// plus tail has no body and is left unchanged (worked in place, so there is
// no working block to size or allocate).
template <std::size_t P>
void scramble(std::uint8_t *data, std::int32_t length, std::int32_t mode,
              const std::uint8_t (&key)[P]) {
  if (mode == kScrambleWhole) {
    if (length > 0) xor_run(data, 0, length, key);
  } else if (mode == kScrambleBody) {
    if (length >= kHeadBytes + kTailBytes)
      xor_run(data, kHeadBytes, length - kHeadBytes - kTailBytes, key);
  }
}

}  // namespace

void xor_unscramble_body_range(const std::uint8_t *src, std::int32_t first, std::int32_t count,
                               std::uint8_t *dst) {
  constexpr std::size_t kKey = sizeof keys::kTemplateXorKey;
  // The key rotated to the phase of the first byte, so that every block of
  // 32 bytes XORs with the same 32 key bytes (a loop that vectorises).
  std::uint8_t key[kKey];
  const auto phase = static_cast<std::size_t>(first - kHeadBytes) % kKey;
  for (std::size_t j = 0; j < kKey; ++j) key[j] = keys::kTemplateXorKey[(phase + j) % kKey];
  const std::uint8_t *s = src + first;
  const auto n = static_cast<std::size_t>(count);
  std::size_t k = 0;
  for (; k + kKey <= n; k += kKey) {
    for (std::size_t j = 0; j < kKey; ++j)
      dst[k + j] = static_cast<std::uint8_t>(s[k + j] ^ key[j]);
  }
  for (std::size_t j = 0; k + j < n; ++j) dst[k + j] = static_cast<std::uint8_t>(s[k + j] ^ key[j]);
}

void xor_body_key_range(std::int32_t first, std::int32_t count, std::uint8_t *dst) {
  constexpr std::size_t kKey = sizeof keys::kTemplateXorKey;
  const auto phase = static_cast<std::size_t>(first - kHeadBytes) % kKey;
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
    dst[k] = keys::kTemplateXorKey[(phase + k) % kKey];
}

void xor_scramble(std::uint8_t *data, std::int32_t length, std::int32_t mode) {
  scramble(data, length, mode, keys::kTemplateXorKey);
}

void xor_scramble128(std::uint8_t *data, std::int32_t length, std::int32_t mode) {
  scramble(data, length, mode, keys::kTemplateXorKey128);
}

void xor_scramble_copy(const std::uint8_t *src, std::uint8_t *dst, std::int32_t length,
                       std::int32_t mode) {
  if (length <= 0) return;
  // Source and destination may overlap: the copy is made as if through a
  // temporary, so the destination holds the source as it was on entry.
  std::memmove(dst, src, static_cast<std::size_t>(length));
  scramble(dst, length, mode, keys::kTemplateXorKey);
}

}  // namespace fv

extern "C" {

void XorEncryptDecrypt(uint8_t *data, int32_t length, int32_t mode) {
  fv::xor_scramble(data, length, mode);
}

void XorEncryptDecrypt2(const uint8_t *source, uint8_t *destination, int32_t length, int32_t mode) {
  fv::xor_scramble_copy(source, destination, length, mode);
}

void XorEncryptDecrypt128(uint8_t *data, int32_t length, int32_t mode) {
  fv::xor_scramble128(data, length, mode);
}

}  // extern "C"
