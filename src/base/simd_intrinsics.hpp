// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The compiler's intrinsics for the kernel files, and which set's twins the
// file being compiled holds.  An x86 kernel file is compiled once per x86 set
// of the build, each time with that set's flags and FV_PASS_<SET> set to 1
// (cmake/FvSimd.cmake); the NEON files are compiled once, where the build has
// NEON.
#pragma once

#include "base/simd.hpp"

#ifndef FV_PASS_SSE2
#define FV_PASS_SSE2 0
#endif
#ifndef FV_PASS_SSE41
#define FV_PASS_SSE41 0
#endif
#ifndef FV_PASS_AVX2
#define FV_PASS_AVX2 0
#endif

#if FV_PASS_SSE2 || FV_PASS_SSE41 || FV_PASS_AVX2
#include <immintrin.h>  // the sets that this pass's flags enable
#endif
#if FV_KERNELS_NEON
#include <arm_neon.h>
#endif
