// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Normalisation weights of the shifted-plane comparisons: for each shift of
// a grid, the reciprocal of the number of compared pixels in fixed point, so
// that a sum of code differences becomes a mean by one multiplication.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fv {

template <std::size_t N>
struct ShiftWeights {
  std::int32_t w[N];
  constexpr std::int32_t operator[](std::size_t k) const { return w[k]; }
  static constexpr std::size_t size() { return N; }
};

// Entry (ks, kt), stored at ks * t_count + kt, is the nearest integer to
// 2^scale_bits / ((rows - |s|) (cols - |t|)) with s = s_first + ks * step_s and
// t = t_first + kt * step_t.  No entry of the tables in use lies halfway.
template <std::size_t S, std::size_t T>
constexpr ShiftWeights<S * T> make_shift_weights(std::uint32_t scale_bits, std::int32_t rows,
                                                 std::int32_t cols, std::int32_t s_first,
                                                 std::int32_t s_step, std::int32_t t_first,
                                                 std::int32_t t_step) {
  ShiftWeights<S * T> table{};
  for (std::size_t ks = 0; ks < S; ++ks) {
    const std::int32_t s = s_first + static_cast<std::int32_t>(ks) * s_step;
    const std::uint64_t r = static_cast<std::uint64_t>(rows - (s < 0 ? -s : s));
    for (std::size_t kt = 0; kt < T; ++kt) {
      const std::int32_t t = t_first + static_cast<std::int32_t>(kt) * t_step;
      const std::uint64_t den = r * static_cast<std::uint64_t>(cols - (t < 0 ? -t : t));
      const std::uint64_t num = std::uint64_t{1} << scale_bits;
      table.w[ks * T + kt] = static_cast<std::int32_t>((2 * num + den) / (2 * den));
    }
  }
  return table;
}

}  // namespace fv
