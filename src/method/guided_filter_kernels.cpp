// Vertical running-sum steps of the clipped box sums, plain and vector forms.
// Lanes are independent 64-bit words and every operation wraps modulo 2^64,
// so each form gives exactly the plain words.
#include "method/guided_filter_kernels.hpp"

#if FV_HAVE_AVX2 || FV_HAVE_SSE2
#include <immintrin.h>
#endif
#if FV_HAVE_NEON
#include <arm_neon.h>
#endif

namespace fv::box_kernels {

void window_step_scalar(const std::uint64_t *prev, const std::uint64_t *enter,
                        const std::uint64_t *leave, std::uint64_t *out, std::size_t n) {
  if (enter != nullptr && leave != nullptr) {
    for (std::size_t j = 0; j < n; ++j) out[j] = prev[j] + enter[j] - leave[j];
  } else if (enter != nullptr) {
    for (std::size_t j = 0; j < n; ++j) out[j] = prev[j] + enter[j];
  } else if (leave != nullptr) {
    for (std::size_t j = 0; j < n; ++j) out[j] = prev[j] - leave[j];
  } else {
    for (std::size_t j = 0; j < n; ++j) out[j] = prev[j];
  }
}

namespace {

// The vector forms share one shape: V lanes per step, the remainder plain.
// Load, Add, Sub and Store are the set's 64-bit operations.
template <std::size_t V, typename Vec, Vec (*Load)(const std::uint64_t *), Vec (*Add)(Vec, Vec),
          Vec (*Sub)(Vec, Vec), void (*Store)(std::uint64_t *, Vec)>
void window_step_vec(const std::uint64_t *prev, const std::uint64_t *enter,
                     const std::uint64_t *leave, std::uint64_t *out, std::size_t n) {
  std::size_t j = 0;
  if (enter != nullptr && leave != nullptr) {
    for (; j + V <= n; j += V)
      Store(out + j, Sub(Add(Load(prev + j), Load(enter + j)), Load(leave + j)));
  } else if (enter != nullptr) {
    for (; j + V <= n; j += V) Store(out + j, Add(Load(prev + j), Load(enter + j)));
  } else if (leave != nullptr) {
    for (; j + V <= n; j += V) Store(out + j, Sub(Load(prev + j), Load(leave + j)));
  }
  window_step_scalar(prev + j, enter != nullptr ? enter + j : nullptr,
                     leave != nullptr ? leave + j : nullptr, out + j, n - j);
}

#if FV_HAVE_SSE2
inline __m128i load128(const std::uint64_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline __m128i add128(__m128i a, __m128i b) { return _mm_add_epi64(a, b); }
inline __m128i sub128(__m128i a, __m128i b) { return _mm_sub_epi64(a, b); }
inline void store128(std::uint64_t *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
#endif

#if FV_HAVE_AVX2
inline __m256i load256(const std::uint64_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline __m256i add256(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
inline __m256i sub256(__m256i a, __m256i b) { return _mm256_sub_epi64(a, b); }
inline void store256(std::uint64_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
#endif

#if FV_HAVE_NEON
inline uint64x2_t load_neon(const std::uint64_t *p) { return vld1q_u64(p); }
inline uint64x2_t add_neon(uint64x2_t a, uint64x2_t b) { return vaddq_u64(a, b); }
inline uint64x2_t sub_neon(uint64x2_t a, uint64x2_t b) { return vsubq_u64(a, b); }
inline void store_neon(std::uint64_t *p, uint64x2_t v) { vst1q_u64(p, v); }
#endif

}  // namespace

#if FV_HAVE_SSE2
void window_step_sse2(const std::uint64_t *prev, const std::uint64_t *enter,
                      const std::uint64_t *leave, std::uint64_t *out, std::size_t n) {
  window_step_vec<2, __m128i, load128, add128, sub128, store128>(prev, enter, leave, out, n);
}
#endif

#if FV_HAVE_AVX2
void window_step_avx2(const std::uint64_t *prev, const std::uint64_t *enter,
                      const std::uint64_t *leave, std::uint64_t *out, std::size_t n) {
  window_step_vec<4, __m256i, load256, add256, sub256, store256>(prev, enter, leave, out, n);
}
#endif

#if FV_HAVE_NEON
void window_step_neon(const std::uint64_t *prev, const std::uint64_t *enter,
                      const std::uint64_t *leave, std::uint64_t *out, std::size_t n) {
  window_step_vec<2, uint64x2_t, load_neon, add_neon, sub_neon, store_neon>(prev, enter, leave, out,
                                                                            n);
}
#endif

}  // namespace fv::box_kernels
