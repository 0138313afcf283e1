// Row kernels of the clipped box sums (guided filter, Niblack window sums):
// one step of the vertical running sum, out = prev + enter - leave on rows
// of unsigned 64-bit sums, modulo 2^64.  A plain form and, where the build
// targets them, SSE2, AVX2 and NEON forms; all give the same words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd.hpp"

namespace fv::box_kernels {

// out[j] = prev[j] + enter[j] - leave[j] for j < n, modulo 2^64; a null enter
// or leave row counts as zeros.  out may be prev.
void window_step_scalar(const std::uint64_t *prev, const std::uint64_t *enter,
                        const std::uint64_t *leave, std::uint64_t *out, std::size_t n);
#if FV_HAVE_SSE2
void window_step_sse2(const std::uint64_t *prev, const std::uint64_t *enter,
                      const std::uint64_t *leave, std::uint64_t *out, std::size_t n);
#endif
#if FV_HAVE_AVX2
void window_step_avx2(const std::uint64_t *prev, const std::uint64_t *enter,
                      const std::uint64_t *leave, std::uint64_t *out, std::size_t n);
#endif
#if FV_HAVE_NEON
void window_step_neon(const std::uint64_t *prev, const std::uint64_t *enter,
                      const std::uint64_t *leave, std::uint64_t *out, std::size_t n);
#endif

// The widest form the build has.
inline void window_step(const std::uint64_t *prev, const std::uint64_t *enter,
                        const std::uint64_t *leave, std::uint64_t *out, std::size_t n) {
#if FV_HAVE_AVX2
  window_step_avx2(prev, enter, leave, out, n);
#elif FV_HAVE_SSE2
  window_step_sse2(prev, enter, leave, out, n);
#elif FV_HAVE_NEON
  window_step_neon(prev, enter, leave, out, n);
#else
  window_step_scalar(prev, enter, leave, out, n);
#endif
}

}  // namespace fv::box_kernels
