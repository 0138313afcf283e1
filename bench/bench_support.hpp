// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Shared fixtures of the benchmark programs: generated finger images, their
// templates and galleries, a guard that keeps the library's diagnostic lines
// out of the benchmark report, and heap accounting.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fingervein/fingervein.h"

namespace fvbench {

// The demo's capture size; sensor sizes are passed explicitly.
constexpr int kWidth = 320;
constexpr int kHeight = 128;
using Template = std::array<std::uint8_t, FV_TEMPLATE_SIZE>;

// The library prints diagnostic lines on standard output, where the benchmark
// report goes too: descriptor 1 points at /dev/null while a Quiet lives.
class Quiet {
 public:
  Quiet();
  ~Quiet();
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;

 private:
  int saved_;
};

// Capture `capture` of finger `finger` from the generator (seed 7).
std::vector<std::uint8_t> image(int finger, int capture, int width = kWidth, int height = kHeight);

// Its scrambled template, and a template unscrambled.
Template extract(int finger, int capture, int width = kWidth, int height = kHeight);
Template clear(const Template &t);

// A gallery of n records: eight enrolled fingers repeated (enough for speed;
// the coarse search cost does not depend on the record's content).
std::vector<std::uint8_t> gallery(int n);

// Heap accounting.  A program built with FV_BENCH_HEAP defined replaces malloc,
// calloc, realloc, free and the aligned forms (operator new and delete of the
// C++ runtime end there too), so every block the library takes is counted.
// Elsewhere (sanitizer builds, the instruction-count driver) nothing is
// replaced and heap_tracked() is false.
bool heap_tracked();
std::int64_t heap_current();  // bytes in live blocks (usable sizes)

namespace detail {
void heap_reset_peak();
std::int64_t heap_peak();
}  // namespace detail

// Largest growth of the heap above its level at the start, while f runs
// (0 where the heap is not accounted for).
template <class F>
std::int64_t peak_heap(F &&f) {
  const std::int64_t base = heap_current();
  detail::heap_reset_peak();
  f();
  return detail::heap_peak() - base;
}

}  // namespace fvbench
