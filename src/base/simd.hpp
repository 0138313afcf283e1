// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Vector instruction sets of the kernels, and the list of a stage's forms.
//
// Every vectorised stage has one plain form and twins in some of the sets
// below.  Its <stage>_kernels.hpp declares one struct of the stage's kernel
// functions, the function that makes it in each set (the plain form in
// <stage>_kernels.cpp, the x86 twins in <stage>_kernels_x86.cpp, the NEON
// twins in <stage>_kernels_neon.cpp) and <stage>_forms(), the list of them
// widest first: the stage runs the first, the tests and benchmarks walk them
// all.  Every form gives the same bytes.
//
// Which sets the build compiles, FV_KERNELS_<SET> (0 or 1), is the build's
// choice (the option FV_SIMD, cmake/FvSimd.cmake).  On x86-64 the library
// itself is compiled for SSE2 and only the twins for their own sets; which of
// those run is read once from the processor (FV_RUNTIME_CHOICE).  NEON is
// chosen at build time.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef FV_KERNELS_SSE2
#define FV_KERNELS_SSE2 0
#endif
#ifndef FV_KERNELS_SSE41
#define FV_KERNELS_SSE41 0
#endif
#ifndef FV_KERNELS_AVX2
#define FV_KERNELS_AVX2 0
#endif
#ifndef FV_KERNELS_NEON
#define FV_KERNELS_NEON 0
#endif
#ifndef FV_RUNTIME_CHOICE
#define FV_RUNTIME_CHOICE 0
#endif

// A twin of the list of forms, or nullptr where the build compiles no such
// twin (its function is then not defined anywhere).
#if FV_KERNELS_AVX2
#define FV_FORM_AVX2(make) make
#else
#define FV_FORM_AVX2(make) nullptr
#endif
#if FV_KERNELS_SSE41
#define FV_FORM_SSE41(make) make
#else
#define FV_FORM_SSE41(make) nullptr
#endif
#if FV_KERNELS_SSE2
#define FV_FORM_SSE2(make) make
#else
#define FV_FORM_SSE2(make) nullptr
#endif
#if FV_KERNELS_NEON
#define FV_FORM_NEON(make) make
#else
#define FV_FORM_NEON(make) nullptr
#endif

namespace fv::simd {

enum class Isa : std::uint8_t { Scalar, Sse2, Sse41, Avx2, Neon };

constexpr std::uint32_t bit(Isa isa) { return 1u << static_cast<unsigned>(isa); }

// The sets whose twins this build compiles, and the plain forms.
inline constexpr std::uint32_t kCompiledSets =
    bit(Isa::Scalar) | (FV_KERNELS_SSE2 ? bit(Isa::Sse2) : 0u) |
    (FV_KERNELS_SSE41 ? bit(Isa::Sse41) : 0u) | (FV_KERNELS_AVX2 ? bit(Isa::Avx2) : 0u) |
    (FV_KERNELS_NEON ? bit(Isa::Neon) : 0u);

#if FV_RUNTIME_CHOICE
// The compiled sets that this processor runs, read from its features at the
// first call and kept in one word (SSE4.1 and AVX2 where the processor has
// them and, for AVX2, the system saves the wide registers).
std::uint32_t usable_sets();

// For tests only, never exported: limits the kernels to `widest` and the
// narrower x86 sets (Scalar: the plain forms alone) until unforce_kernels,
// which lets the next call read the processor again.  False, changing
// nothing, when this build or processor lacks `widest`.  Not for use while
// other threads call the library.
bool force_kernels(Isa widest);
void unforce_kernels();
#else
// The compiled sets: the build's target runs them.
constexpr std::uint32_t usable_sets() { return kCompiledSets; }
#endif

// "scalar", "sse2", "sse41", "avx2", "neon".
const char *isa_name(Isa isa);

// The forms of one stage: for each set the function that makes the stage's
// kernels in it (nullptr where the stage has no twin in that set or the
// build compiles none: FV_FORM_<SET>), and the plain form.  A list starts
// from the plain form and names each twin by its set, so no slot can be
// filled with another set's form:
//   return simd::Forms<K>(k_scalar).with_avx2(FV_FORM_AVX2(k_avx2))
//                                  .with_neon(FV_FORM_NEON(k_neon));
template <typename Kernels>
struct Forms {
  using Make = Kernels (*)();
  Make avx2 = nullptr;
  Make sse41 = nullptr;
  Make sse2 = nullptr;
  Make neon = nullptr;
  Make scalar;

  constexpr explicit Forms(Make plain) : scalar(plain) {}
  constexpr Forms with_avx2(Make make) const { return with(&Forms::avx2, make); }
  constexpr Forms with_sse41(Make make) const { return with(&Forms::sse41, make); }
  constexpr Forms with_sse2(Make make) const { return with(&Forms::sse2, make); }
  constexpr Forms with_neon(Make make) const { return with(&Forms::neon, make); }

  // The forms that this build and processor run: every twin of a usable
  // set, and the plain form.
  std::size_t count() const {
    std::size_t n = 1;
    for_twins([&n](Make) {
      ++n;
      return false;
    });
    return n;
  }

  // The index-th of them, widest first, the plain form last (and past the
  // end).  at(0) is the form the stage runs.
  Kernels at(std::size_t index) const {
    Make chosen = scalar;
    for_twins([&](Make make) {
      if (index != 0) {
        --index;
        return false;
      }
      chosen = make;
      return true;
    });
    return chosen();
  }

 private:
  constexpr Forms with(Make Forms::*slot, Make make) const {
    Forms copy = *this;
    copy.*slot = make;
    return copy;
  }

  // visit(make) for every usable twin, widest first, until it returns true.
  template <typename Visit>
  void for_twins(Visit visit) const {
    const std::uint32_t usable = usable_sets();
    const Make twins[] = {avx2, sse41, sse2, neon};
    const Isa sets[] = {Isa::Avx2, Isa::Sse41, Isa::Sse2, Isa::Neon};
    for (std::size_t k = 0; k < 4; ++k)
      if (twins[k] != nullptr && (usable & bit(sets[k])) != 0 && visit(twins[k])) return;
  }
};

}  // namespace fv::simd
