// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Small helpers shared by the unit tests: owning planes, stdout capture and
// the repetition count of looping tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/matrix.hpp"
#include "base/simd.hpp"
#include "fingervein/fingervein.h"

namespace fv_test {

// Repetitions for a looping test: n natively, fewer under emulation.
inline int repeat(int n) {
  const int r = n / FV_TEST_REPEAT_DIVISOR;
  return r > 0 ? r : 1;
}

// Runs f with standard output captured and returns what it printed.
template <typename F>
std::string capture_stdout(F &&f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// A plane filled from a row-major vector (rows x cols values).
template <typename T>
void fill(const fv::Matrix<T> &m, std::int32_t cols, const std::vector<T> &values) {
  for (std::size_t k = 0; k < values.size(); ++k)
    m[static_cast<std::int32_t>(k / static_cast<std::size_t>(cols))]
     [k % static_cast<std::size_t>(cols)] = values[k];
}

// The plane as a row-major vector.
template <typename T>
std::vector<T> values(const fv::Matrix<T> &m, std::int32_t cols) {
  std::vector<T> v;
  for (std::int32_t r = 0; r < m.rows(); ++r)
    for (std::int32_t c = 0; c < cols; ++c) v.push_back(m[r][c]);
  return v;
}

// Decision distance of two unscrambled templates through the exported
// stages: aligned by the first and second, measured by the third, as fusion
// measures each pair.
inline std::uint64_t pair_distance(const std::uint8_t *probe, const std::uint8_t *candidate) {
  Alignment alignment{};
  std::uint32_t score = 0;
  ColumnWindow window{};
  std::uint64_t d = 0;
  CompareFirst(probe, candidate, &alignment, &score);
  CompareSecond(probe, candidate, &alignment, &score);
  CompareThird(probe, candidate, &alignment, &window, &d);
  return d;
}

// Every form of a stage that this build compiles and this processor runs,
// widest first, the plain one last: the library's own list.
template <typename Kernels>
std::vector<Kernels> all_forms(const fv::simd::Forms<Kernels> &forms) {
  std::vector<Kernels> all;
  for (std::size_t i = 0; i < forms.count(); ++i) all.push_back(forms.at(i));
  return all;
}

}  // namespace fv_test
