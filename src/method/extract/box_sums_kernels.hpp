// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Row kernels of the clipped box sums (box_sums.cpp): one step of the
// vertical running sum, and the clipped window sums along one row, on rows
// of unsigned 64-bit sums modulo 2^64.  Every form gives the words of the
// plain one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd.hpp"

namespace fv {

// out[j] = prev[j] + enter[j] - leave[j] for j < n, modulo 2^64; a null enter
// or leave row counts as zeros.  out may be prev.
using WindowStepFn = void (*)(const std::uint64_t *prev, const std::uint64_t *enter,
                              const std::uint64_t *leave, std::uint64_t *out, std::size_t n);

// Clipped window sums along one row: out[j] = in[max(j - r, 0)] + ... +
// in[min(j + r, n - 1)] modulo 2^64, for r >= 0; out is not in.  The vector
// forms run the middle of the row (where the window both gains and loses an
// element) four or two columns at a time, as prefix sums of the per-column
// changes.
using RowSumsFn = void (*)(const std::uint64_t *in, std::uint64_t *out, std::size_t n,
                           std::int32_t r);

// The kernels of the box sums in one instruction set.
struct BoxSumsKernels {
  simd::Isa isa;
  WindowStepFn window_step;
  RowSumsFn row_sums;
};

// The plain form (box_sums_kernels.cpp) and the twins
// (box_sums_kernels_x86.cpp, box_sums_kernels_neon.cpp).
BoxSumsKernels box_sums_kernels_scalar();
BoxSumsKernels box_sums_kernels_sse2();
BoxSumsKernels box_sums_kernels_avx2();
BoxSumsKernels box_sums_kernels_neon();

// The forms this build compiles and this processor runs, widest first, the
// plain one last; box_sums_kernels() is the first, the one in use.
simd::Forms<BoxSumsKernels> box_sums_forms();
inline BoxSumsKernels box_sums_kernels() { return box_sums_forms().at(0); }

// The plain window step; the twins finish their rows with it.
void window_step_scalar(const std::uint64_t *prev, const std::uint64_t *enter,
                        const std::uint64_t *leave, std::uint64_t *out, std::size_t n);

// Helpers of the kernel files.  Internal to each file that includes them, so
// that every instruction-set pass of a kernel file compiles its own copy.
namespace {

// The vector twins share one shape, over the set's operations on V 64-bit
// lanes: Ops::Vec, Ops::kLanes, load, store, add, sub, splat (a word in
// every lane), scan (the prefix sums of the lanes) and last (the last lane
// in every lane).  The remainder of a row is plain.
template <typename Ops>
void window_step_vec(const std::uint64_t *prev, const std::uint64_t *enter,
                     const std::uint64_t *leave, std::uint64_t *out, std::size_t n) {
  constexpr std::size_t v = Ops::kLanes;
  std::size_t j = 0;
  if (enter != nullptr && leave != nullptr) {
    for (; j + v <= n; j += v)
      Ops::store(out + j, Ops::sub(Ops::add(Ops::load(prev + j), Ops::load(enter + j)),
                                   Ops::load(leave + j)));
  } else if (enter != nullptr) {
    for (; j + v <= n; j += v)
      Ops::store(out + j, Ops::add(Ops::load(prev + j), Ops::load(enter + j)));
  } else if (leave != nullptr) {
    for (; j + v <= n; j += v)
      Ops::store(out + j, Ops::sub(Ops::load(prev + j), Ops::load(leave + j)));
  }
  window_step_scalar(prev + j, enter != nullptr ? enter + j : nullptr,
                     leave != nullptr ? leave + j : nullptr, out + j, n - j);
}

// The row sums in the phases of the window's ends: column j adds in[j + r]
// while j + r < n and drops in[j - r - 1] from j = r + 1 on.  Middle(in, out,
// from, to, acc) runs the columns of the phase with both, from `from` up to
// `to`, and returns the last sum; the other phases are plain.
template <typename Middle>
void row_sums_phased(const std::uint64_t *in, std::uint64_t *out, std::size_t n, std::int32_t r,
                     Middle middle) {
  if (n == 0) return;
  const std::size_t rr = static_cast<std::size_t>(r);
  std::uint64_t acc = 0;
  for (std::size_t k = 0; k <= rr && k < n; ++k) acc += in[k];
  out[0] = acc;
  const std::size_t add_end = n > rr + 1 ? n - rr : 1;  // j + r < n for j < add_end
  const std::size_t drop_start = rr + 1;                // j - r - 1 >= 0 from here
  std::size_t j = 1;
  for (; j < add_end && j < drop_start; ++j) out[j] = acc += in[j + rr];
  if (j < add_end) {
    acc = middle(in, out, j, add_end, acc);
    j = add_end;
  }
  for (; j < drop_start && j < n; ++j) out[j] = acc;
  for (; j < n; ++j) out[j] = acc -= in[j - rr - 1];
}

// The middle phase one column at a time; the twins finish theirs with it.
inline std::uint64_t row_sums_middle_plain(const std::uint64_t *s, std::uint64_t *o,
                                           std::size_t from, std::size_t to, std::size_t rr,
                                           std::uint64_t acc) {
  for (std::size_t j = from; j < to; ++j) o[j] = acc += s[j + rr] - s[j - rr - 1];
  return acc;
}

// The row sums with the middle phase V columns a step, as prefix sums of the
// per-column changes on top of the sum before them.
template <typename Ops>
void row_sums_vec(const std::uint64_t *in, std::uint64_t *out, std::size_t n, std::int32_t r) {
  const std::size_t rr = static_cast<std::size_t>(r);
  row_sums_phased(in, out, n, r,
                  [rr](const std::uint64_t *s, std::uint64_t *o, std::size_t from, std::size_t to,
                       std::uint64_t acc) {
                    constexpr std::size_t v = Ops::kLanes;
                    std::size_t j = from;
                    if (j + v <= to) {
                      // carry holds the sum before the v columns in every lane.
                      typename Ops::Vec carry = Ops::splat(acc);
                      for (; j + v <= to; j += v) {
                        const typename Ops::Vec scan =
                            Ops::scan(Ops::sub(Ops::load(s + j + rr), Ops::load(s + j - rr - 1)));
                        Ops::store(o + j, Ops::add(scan, carry));
                        carry = Ops::add(carry, Ops::last(scan));
                      }
                      acc = o[j - 1];
                    }
                    return row_sums_middle_plain(s, o, j, to, rr, acc);
                  });
}

}  // namespace

}  // namespace fv
