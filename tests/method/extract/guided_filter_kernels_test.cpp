// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The guided filter's row kernels (coefficients and output) in every form the
// build has, against plain integer arithmetic: random words (products and
// differences that wrap), extreme words, and quotients right next to
// integers, where the corrections of the double estimates decide.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "method/extract/guided_filter_kernels.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::uint64_t kOne = std::uint64_t{1} << 22;

// One row of operands: window counts with their reciprocals and epsilon n^2,
// and the words the kernels read.
struct Row {
  explicit Row(std::size_t len)
      : count(len), inverse(len), regular(len), sum(len), square(len), guide(len) {}
  void set_count(std::size_t j, std::uint64_t n, std::uint64_t epsilon) {
    count[j] = n;
    inverse[j] = 1.0 / static_cast<double>(n);
    regular[j] = epsilon * n * n;
  }
  std::vector<std::uint64_t> count;
  std::vector<double> inverse;
  std::vector<std::uint64_t> regular, sum, square, guide;
};

// Every form on the row against the plain quotients; out of the output
// kernel also written over the guide.
void check(const Row &row, std::uint32_t shift, const char *what) {
  const std::size_t len = row.count.size();
  std::vector<std::uint64_t> want_a(len), want_b(len), want_out(len);
  for (std::size_t j = 0; j < len; ++j) {
    const std::uint64_t n = row.count[j];
    const std::uint64_t s = row.sum[j];
    const std::uint64_t xs = (n * row.square[j] - s * s) >> 22;
    want_a[j] = (xs << 22) / (xs + row.regular[j]);
    want_b[j] = s * (kOne - want_a[j]) / n;
    want_out[j] = (row.sum[j] * row.guide[j] + row.square[j]) / n >> shift;
  }
  for (const fv::GuidedFilterKernels &f : fv_test::all_forms(fv::guided_filter_forms())) {
    const char *name = fv::simd::isa_name(f.isa);
    std::vector<std::uint64_t> b = row.sum, a = row.square;
    f.coefficient_row(b.data(), a.data(), row.count.data(), row.inverse.data(), row.regular.data(),
                      len);
    ASSERT_EQ(a, want_a) << name << " " << what << " len " << len;
    ASSERT_EQ(b, want_b) << name << " " << what << " len " << len;
    std::vector<std::uint64_t> out(len, 7), in_place = row.guide;
    f.output_row(row.sum.data(), row.square.data(), row.guide.data(), out.data(), row.count.data(),
                 row.inverse.data(), len, shift);
    ASSERT_EQ(out, want_out) << name << " " << what << " len " << len;
    f.output_row(row.sum.data(), row.square.data(), in_place.data(), in_place.data(),
                 row.count.data(), row.inverse.data(), len, shift);
    ASSERT_EQ(in_place, want_out) << name << " in place, " << what << " len " << len;
  }
}

// Random and extreme words for every count 1 .. 169, with the filter's two
// regularisations and the largest one the kernels take, on lengths around
// the vector widths.
TEST(GuidedKernels, RandomAndExtremeWordsMatchPlainArithmetic) {
  const std::uint64_t extremes[] = {0,
                                    1,
                                    kOne,
                                    kOne - 1,
                                    UINT64_MAX,
                                    UINT64_MAX - 1,
                                    std::uint64_t{1} << 63,
                                    (std::uint64_t{1} << 63) - 1,
                                    std::uint64_t{1} << 42,
                                    0xFFFFFFFFu,
                                    0x100000000u};
  const std::uint64_t epsilons[] = {170459136u, 16646400u, (std::uint64_t{1} << 51) / (169 * 169),
                                    1};
  std::mt19937_64 rng(83);
  for (int t = 0; t < fv_test::repeat(400); ++t) {
    const std::size_t len = static_cast<std::size_t>(t % 23);
    Row row(len);
    const std::uint64_t epsilon = epsilons[t % 4];
    for (std::size_t j = 0; j < len; ++j) {
      row.set_count(j, t % 5 == 0 ? 1 : 1 + rng() % 169, epsilon);
      for (std::uint64_t *v : {&row.sum[j], &row.square[j], &row.guide[j]}) {
        const std::uint64_t pick = rng() % 4;
        *v = pick == 0 ? extremes[rng() % std::size(extremes)] : rng() >> (rng() % 64);
      }
    }
    check(row, static_cast<std::uint32_t>(rng() % 64), "random");
  }
}

// Output sums p = q n + rem with remainders 0, 1 and n - 1 (a = 1, G = p - b,
// so any word is reachable), and coefficient numerators xs 2^22 = k den - j
// just below a multiple of the denominator (n = 1, s = 0: xs = square >> 22,
// den = xs + regular), where a rounded estimate reaches k.
TEST(GuidedKernels, QuotientsNextToIntegersMatchPlainDivision) {
  std::mt19937_64 rng(89);
  const std::size_t len = 13;
  for (int t = 0; t < fv_test::repeat(3000); ++t) {
    Row row(len);
    for (std::size_t j = 0; j < len; ++j) {
      const std::uint64_t n = 1 + (static_cast<std::uint64_t>(t) * len + j) % 169;
      row.set_count(j, n, 16646400u);
      const std::uint64_t rem = j % 3 == 0 ? 0 : j % 3 == 1 ? 1 : n - 1;
      const std::uint64_t p = (rng() >> (rng() % 64)) * n + rem;
      row.sum[j] = 1;
      row.square[j] = rng();
      row.guide[j] = p - row.square[j];
    }
    check(row, 0, "output near integers");

    for (std::size_t j = 0; j < len; ++j) {
      const std::uint64_t k = (rng() % kOne) | 1u;  // odd: invertible mod 2^22
      const std::uint64_t gap = 1 + rng() % 1024;
      std::uint64_t inv = k;
      for (int s = 0; s < 5; ++s) inv *= 2 - k * inv;
      const std::uint64_t low = (gap * inv) & (kOne - 1);
      std::uint64_t den = (rng() % (std::uint64_t{1} << 18)) << 22 | low;
      if (den <= gap) den += kOne * gap;  // still k den - gap = 0 mod 2^22
      const std::uint64_t xs = (k * den - gap) >> 22;
      row.count[j] = 1;
      row.inverse[j] = 1.0;
      row.sum[j] = 0;
      row.square[j] = xs << 22;
      row.regular[j] = den - xs + (j % 2);  // den or den + 1
    }
    check(row, 0, "coefficients near integers");
  }
}

// The reciprocal division of the ARM rows, checked over its whole range: for
// every count n and every partial dividend w < n 2^16 that the digit
// division forms.  (w m) >> 32 grows with w, so it is floor(w / n) for every
// w when it is q at the first and at the last w of each quotient q: q n and
// q n + n - 1.
TEST(GuidedKernels, ReciprocalDivisionIsExactForEveryCountAndDividend) {
  using fv::guided_detail::count_reciprocal;
  using fv::guided_detail::divide_short;
  for (std::uint32_t n = 2; n <= fv::kMaxWindowCount; ++n) {
    const std::uint32_t m = count_reciprocal(n);
    for (std::uint32_t q = 0; q < (1u << 16); ++q) {
      ASSERT_EQ(divide_short(q * n, m), q) << "n " << n << " w " << q * n;
      ASSERT_EQ(divide_short(q * n + n - 1, m), q) << "n " << n << " w " << q * n + n - 1;
    }
  }
}

// Digit by digit, any 64-bit dividend: around multiples of n, and random.
TEST(GuidedKernels, DigitDivisionMatchesPlainDivision) {
  std::mt19937_64 rng(97);
  for (std::uint32_t n = 2; n <= fv::kMaxWindowCount; ++n) {
    const std::uint32_t m = fv::guided_detail::count_reciprocal(n);
    for (int k = 0; k < fv_test::repeat(200); ++k) {
      const std::uint64_t base = rng() >> (rng() % 64);
      const std::uint64_t near = base / n * n;
      for (const std::uint64_t p : {base, near, near - 1, near + n - 1, UINT64_MAX - k})
        ASSERT_EQ(fv::guided_detail::divide_by_digits(p, n, m), p / n) << p << " / " << n;
    }
  }
}

}  // namespace
