// The compiler's intrinsics of the vector sets this build enables (see
// simd.hpp); included only by the kernel sources.
#pragma once

#include "base/simd.hpp"

#if FV_HAVE_SSE2
#include <immintrin.h>  // every x86 set that the target flags enable
#endif
#if FV_HAVE_NEON
#include <arm_neon.h>
#endif
