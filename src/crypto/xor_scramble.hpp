// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template scramblers: XOR of a buffer, or of its body (all but the first and
// last 8 bytes), with a build-time key repeated along it.  Their own inverse.
#pragma once

#include <cstdint>

namespace fv {

// Scramble modes: the whole buffer, or the body between an 8-byte head and an
// 8-byte tail (for a template: exactly bytes 8..5767).  Any other mode leaves
// the data alone.
inline constexpr std::int32_t kScrambleWhole = 1;
inline constexpr std::int32_t kScrambleBody = 2;

// In place with the 32-byte template key.  Mode 1: byte i ^= key[i % 32];
// mode 2: byte i (8 <= i < length - 8) ^= key[(i - 8) % 32], nothing when
// length < 16.  Allocates nothing.
void xor_scramble(std::uint8_t *data, std::int32_t length, std::int32_t mode);

// Copies length bytes (none when length <= 0) from src to dst, then
// scrambles dst as xor_scramble does.  The buffers may overlap: dst receives
// src as it was on entry, as if copied through a temporary.  Bytes of src
// outside dst are never written.
void xor_scramble_copy(const std::uint8_t *src, std::uint8_t *dst, std::int32_t length,
                       std::int32_t mode);

// Unscrambles (or scrambles) count bytes of the body of one template in
// transit: dst[k] = src[first + k] ^ key[(first + k - 8) % 32], the bytes that
// xor_scramble_copy(src, ..., length, kScrambleBody) would give at
// first + k, without copying the rest.  The range must lie in the body
// (8 <= first, first + count <= length - 8); src is never written.
// Allocates nothing.
void xor_unscramble_body_range(const std::uint8_t *src, std::int32_t first, std::int32_t count,
                               std::uint8_t *dst);

// The key bytes that the body scramble XORs into bytes [first, first +
// count) of a template: dst[k] = key[(first + k - 8) % 32].  The range must
// lie in the body.  Allocates nothing.
void xor_body_key_range(std::int32_t first, std::int32_t count, std::uint8_t *dst);

// As xor_scramble with the 128-byte key.
void xor_scramble128(std::uint8_t *data, std::int32_t length, std::int32_t mode);

}  // namespace fv
