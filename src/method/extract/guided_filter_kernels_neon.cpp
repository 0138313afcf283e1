// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// ARM twin of the guided filter's coefficient and output rows.  NEON has no
// 64-bit multiplication of lanes and no double lanes, and the core has no
// integer divide instruction and no conversion between 64-bit integers and
// doubles, so that the plain rows call the runtime library for each of
// them.  Here the divisions by the window count are long divisions by 16-bit
// digits through reciprocal multiplication (guided_detail::divide_by_digits),
// and the coefficient's quotient is a double estimate from 32-bit
// conversions, corrected by one integer step.  Products and differences
// wrap modulo 2^64 as in the plain rows, so the words are the same.
#include <cstdint>

#include "base/arith.hpp"
#include "base/double_words.hpp"
#include "method/extract/guided_filter.hpp"
#include "method/extract/guided_filter_kernels.hpp"

#if FV_KERNELS_NEON

namespace fv {

namespace {

using guided_detail::count_reciprocal;
using guided_detail::divide_by_digits;

// ceil(2^32 / n) for every window count n (entry 0 and 1 unused).
struct Reciprocals {
  std::uint32_t m[kMaxWindowCount + 1];
};
constexpr Reciprocals make_reciprocals() {
  Reciprocals r{};
  for (std::uint32_t n = 2; n <= kMaxWindowCount; ++n) r.m[n] = count_reciprocal(n);
  return r;
}
constexpr Reciprocals kReciprocals = make_reciprocals();

// floor(p / n) for 1 <= n <= 169.
inline std::uint64_t divide_by_count(std::uint64_t p, std::uint32_t n) {
  return n == 1 ? p : divide_by_digits(p, n, kReciprocals.m[n]);
}

// floor((xs << 22) / den) for xs < 2^42 and xs < den < 2^53, as
// guided_detail::divide_coefficient: both convert exactly, the quotient (at
// most 2^22) is rounded once, so its truncation is off by at most one, and
// the remainder (xs << 22) - q den, taken modulo 2^64, is exact as a signed
// value in [-den, 2 den).
inline std::uint64_t divide_coefficient(std::uint64_t xs, std::uint64_t den) {
  std::uint32_t q = static_cast<std::uint32_t>(u64_to_double(xs) * 4194304.0 / u64_to_double(den));
  const std::int64_t r = as_s64((xs << kCoefficientBits) - std::uint64_t{q} * den);
  if (__builtin_expect(r < 0, 0)) {
    --q;
  } else if (__builtin_expect(as_u64(r) >= den, 0)) {
    ++q;
  }
  return q;
}

void coefficient_row_neon(std::uint64_t *sum, std::uint64_t *square, const std::uint64_t *count,
                          const double *, const std::uint64_t *regular, std::size_t len) {
  for (std::size_t j = 0; j < len; ++j) {
    const auto n = static_cast<std::uint32_t>(count[j]);
    const std::uint64_t s = sum[j];
    const std::uint64_t x = n * square[j] - s * s;
    const std::uint64_t xs = x >> kCoefficientBits;
    const std::uint64_t a = divide_coefficient(xs, xs + regular[j]);
    square[j] = a;
    // 2^22 - a < 2^32.
    sum[j] = divide_by_count(s * static_cast<std::uint32_t>(kCoefficientOne - a), n);
  }
}

void output_row_neon(const std::uint64_t *a, const std::uint64_t *b, const std::uint64_t *guide,
                     std::uint64_t *out, const std::uint64_t *count, const double *,
                     std::size_t len, std::uint32_t shift) {
  for (std::size_t j = 0; j < len; ++j)
    out[j] = divide_by_count(a[j] * guide[j] + b[j], static_cast<std::uint32_t>(count[j])) >> shift;
}

}  // namespace

GuidedFilterKernels guided_filter_kernels_neon() {
  return {simd::Isa::Neon, coefficient_row_neon, output_row_neon};
}

}  // namespace fv

#endif  // FV_KERNELS_NEON
