// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The self-guided filter with detail boost on 32- and 64-bit planes.
#pragma once

#include <cstdint>

namespace fv {

// Fixed-point scale of the filter coefficient a (2^22 stands for 1).
constexpr unsigned kCoefficientBits = 22;
constexpr std::uint64_t kCoefficientOne = std::uint64_t{1} << kCoefficientBits;

// One pass of the self-guided filter on the 64-bit guide plane, with window
// radius `radius` (>= 0), regularisation `epsilon` (> 0, applied as
// epsilon n^2) and output shift `shift` (< 64).  out[i][j] receives
// floor((sum a * G + sum b) / n) >> shift; out may be the guide plane itself.
// Returns false, writing nothing, when the working planes cannot be
// allocated.
bool guided_filter_pass(std::uint64_t *const *guide, std::uint64_t *const *out, std::int32_t rows,
                        std::int32_t cols, std::int32_t radius, std::uint64_t epsilon,
                        std::uint32_t shift);

namespace guided_detail {

// The exact divisions of the fast filter (each checked against the plain
// division by the tests): floor(p / n) for 1 <= n <= 169 with inv = 1.0 / n,
// and floor((xs << 22) / den) for xs < 2^42, den < 2^53 and a quotient of at
// most 2^22.
std::uint64_t divide_by_count(std::uint64_t p, std::uint32_t n, double inv);
std::uint64_t divide_coefficient(std::uint64_t xs, std::uint64_t den);

}  // namespace guided_detail

// GuideFilter in place: grey x 2^22 in, grey x 2^16 out (4 G1 - 3 g modulo
// 2^32).  Returns false, leaving the plane unchanged, on allocation failure.
// guide_filter is the fast form (contiguous planes, exactly corrected double
// divisions), guide_filter_reference the plain one; the planes are the same.
bool guide_filter(std::uint32_t *const *plane, std::int32_t rows, std::int32_t cols);
bool guide_filter_reference(std::uint32_t *const *plane, std::int32_t rows, std::int32_t cols);

}  // namespace fv
