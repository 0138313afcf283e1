// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Exact integer helpers shared by every stage: two's-complement reinterpretation,
// wrap-around arithmetic and sign-preserving shifts, written so that no result
// depends on signed overflow or on implementation-defined conversions or shifts.
// Every stage uses these instead of writing the same operation its own way.
// The one-line helpers are always inlined, also into the kernel files that
// are compiled for wider instruction sets: no such file emits a copy of its
// own that ordinary code could end up calling.
#pragma once

#include <cstdint>

namespace fv {

// The signed 32-bit value whose two's-complement pattern is u.
[[gnu::always_inline]] constexpr std::int32_t as_s32(std::uint32_t u) {
  return u < 0x80000000u ? static_cast<std::int32_t>(u)
                         : static_cast<std::int32_t>(u - 0x80000000u) - 0x7FFFFFFF - 1;
}

// The signed 64-bit value whose two's-complement pattern is u.
[[gnu::always_inline]] constexpr std::int64_t as_s64(std::uint64_t u) {
  return u < 0x8000000000000000ull
             ? static_cast<std::int64_t>(u)
             : static_cast<std::int64_t>(u - 0x8000000000000000ull) - 0x7FFFFFFFFFFFFFFFll - 1;
}

// Two's-complement patterns of signed values (well defined for every value).
[[gnu::always_inline]] constexpr std::uint32_t as_u32(std::int32_t s) {
  return static_cast<std::uint32_t>(s);
}
[[gnu::always_inline]] constexpr std::uint64_t as_u64(std::int64_t s) {
  return static_cast<std::uint64_t>(s);
}

// The low 32 bits of a 64-bit value, read as signed.
[[gnu::always_inline]] constexpr std::int32_t low_s32(std::int64_t v) {
  return as_s32(static_cast<std::uint32_t>(as_u64(v)));
}

// 32-bit sums, differences and products that wrap modulo 2^32, read as signed.
[[gnu::always_inline]] constexpr std::int32_t add_wrap32(std::int32_t a, std::int32_t b) {
  return as_s32(as_u32(a) + as_u32(b));
}
[[gnu::always_inline]] constexpr std::int32_t sub_wrap32(std::int32_t a, std::int32_t b) {
  return as_s32(as_u32(a) - as_u32(b));
}

// 64-bit sums, differences and products that wrap modulo 2^64, read as signed.
[[gnu::always_inline]] constexpr std::int64_t add_wrap64(std::int64_t a, std::int64_t b) {
  return as_s64(as_u64(a) + as_u64(b));
}
[[gnu::always_inline]] constexpr std::int64_t sub_wrap64(std::int64_t a, std::int64_t b) {
  return as_s64(as_u64(a) - as_u64(b));
}
[[gnu::always_inline]] constexpr std::int64_t mul_wrap64(std::int64_t a, std::int64_t b) {
  return as_s64(as_u64(a) * as_u64(b));
}

// Arithmetic (sign-preserving, rounding towards minus infinity) right shift.
[[gnu::always_inline]] constexpr std::int64_t asr64(std::int64_t v, unsigned n) {
  return v >= 0 ? (v >> n) : ~((~v) >> n);
}

// |v| of a signed 32-bit value, wrapping for INT32_MIN as 32-bit hardware does.
[[gnu::always_inline]] constexpr std::int32_t abs_wrap32(std::int32_t v) {
  return v >= 0 ? v : as_s32(0u - as_u32(v));
}

// floor(sqrt(x)) for every unsigned 64-bit x: one bit of the root per step,
// from bit 31 down; t < 2^32, so t * t never wraps.
constexpr std::uint64_t sqrt_ull(std::uint64_t x) {
  std::uint64_t r = 0;
  for (int b = 31; b >= 0; --b) {
    const std::uint64_t t = r + (std::uint64_t{1} << b);
    if (t * t <= x) r = t;
  }
  return r;
}

// The signed root: -1 for a negative x, floor(sqrt(x)) for 0 <= x < 2^62.
// The square of each trial root is taken modulo 2^64 and compared, read as
// signed, with x.  Up to 2^62 no square wraps; from 2^62 on, bit 31 is taken
// and every later trial square lies between 2^63 and 2^64, reads as negative
// and is taken too, so every radicand of 2^62 and above gives 2^32 - 1.
// Curvature radicands F^2 + 2^32 reach that range only where |F| >= 2^31 - 1,
// and there the denominator wraps modulo 2^64 in any case.
constexpr std::int64_t sqrt_ll(std::int64_t x) {
  if (x < 0) return -1;
  std::uint64_t r = 0;
  for (int b = 31; b >= 0; --b) {
    const std::uint64_t t = r + (std::uint64_t{1} << b);
    if (as_s64(t * t) <= x) r = t;
  }
  return static_cast<std::int64_t>(r);
}

// Circular difference of two direction codes: min(|x - y|, 8 - |x - y|).
// Valid codes lie in 0..7 (or 1..8); the result then lies in 0..4.  Bytes of a
// corrupt template can hold larger values: codes further apart than 8 count as
// the largest difference, 4, so that garbage never looks similar.
[[gnu::always_inline]] constexpr std::uint32_t code_diff(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t d = x > y ? x - y : y - x;
  if (d <= 4) return d;
  return d <= 8 ? 8 - d : 4;
}

}  // namespace fv
