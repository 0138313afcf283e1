// Which vector instruction sets the kernels may use, decided once at build
// time from the compiler's target (the build option FV_SIMD sets it).  A
// wider set implies the narrower ones, so an AVX2 build also compiles the
// SSE4.1, SSE2 and plain kernels, and the tests compare every one of them
// with the plain loops.  Each macro is 0 or 1.
#pragma once

#if defined(FV_SIMD_FORCE_SCALAR)
#define FV_HAVE_AVX2 0
#define FV_HAVE_SSE41 0
#define FV_HAVE_SSE2 0
#define FV_HAVE_NEON 0
#else
#if defined(__AVX2__)
#define FV_HAVE_AVX2 1
#else
#define FV_HAVE_AVX2 0
#endif
#if defined(__SSE4_1__)
#define FV_HAVE_SSE41 1
#else
#define FV_HAVE_SSE41 0
#endif
#if defined(__SSE2__)
#define FV_HAVE_SSE2 1
#else
#define FV_HAVE_SSE2 0
#endif
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#define FV_HAVE_NEON 1
#else
#define FV_HAVE_NEON 0
#endif
#endif
