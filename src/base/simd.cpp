// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The names of the vector instruction sets and, on x86-64, which of the
// compiled sets this processor runs.
#include "base/simd.hpp"

#if FV_RUNTIME_CHOICE
#include <cpuid.h>

#include <atomic>
#endif

namespace fv::simd {

const char *isa_name(Isa isa) {
  // Plain characters rather than a table of pointers: no relocated data.
  static constexpr char kNames[5][7] = {"scalar", "sse2", "sse41", "avx2", "neon"};
  const auto k = static_cast<std::size_t>(isa);
  return kNames[k < 5 ? k : 0];
}

#if FV_RUNTIME_CHOICE

namespace {

// The sets this processor runs (bits of Isa) with kKnown, or 0 until the
// first call reads them.  With the AES round-key table the library's only
// writable data: every thread that finds 0 reads the same features and
// stores the same word, so no order between them matters.
std::atomic<std::uint32_t> g_processorSets{0};
constexpr std::uint32_t kKnown = 1u << 31;

// The features of the extended state the system saves on a switch (XCR0).
std::uint64_t saved_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

std::uint32_t read_processor_sets() {
  std::uint32_t sets = bit(Isa::Scalar) | bit(Isa::Sse2);  // x86-64 has SSE2
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return sets;
  if ((c & bit_SSE4_1) != 0) sets |= bit(Isa::Sse41);
  // AVX2 needs the instructions and a system that saves the YMM registers.
  const bool ymm_saved = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0 && (saved_state() & 6u) == 6u;
  if (ymm_saved && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0)
    sets |= bit(Isa::Avx2);
  return sets;
}

}  // namespace

std::uint32_t usable_sets() {
  std::uint32_t word = g_processorSets.load(std::memory_order_relaxed);
  if (word == 0) {
    word = read_processor_sets() | kKnown;
    g_processorSets.store(word, std::memory_order_relaxed);
  }
  return word & kCompiledSets;
}

bool force_kernels(Isa widest) {
  const std::uint32_t runs = read_processor_sets() & kCompiledSets;
  if ((runs & bit(widest)) == 0) return false;
  // widest and every narrower x86 set: Sse2 < Sse41 < Avx2.
  std::uint32_t sets = bit(Isa::Scalar);
  if (widest != Isa::Scalar) {
    for (auto k = static_cast<unsigned>(Isa::Sse2); k <= static_cast<unsigned>(widest); ++k)
      sets |= 1u << k;
  }
  g_processorSets.store(sets | kKnown, std::memory_order_relaxed);
  return true;
}

void unforce_kernels() { g_processorSets.store(0, std::memory_order_relaxed); }

#endif

}  // namespace fv::simd
