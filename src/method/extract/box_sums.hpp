// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Clipped box sums on 32- and 64-bit planes: the sum of every element's
// window, the window clipped at the plane's edges.
#pragma once

#include <cstdint>

namespace fv {

// Replaces every element of a rows x cols plane by the sum of the elements
// within `radius` rows and columns of it that lie inside the plane (clipped
// window), modulo 2^32 (read as signed) for int32_t, modulo 2^64 for
// uint64_t.  A negative radius is an empty window: every sum is 0.  Returns
// false, leaving the plane unchanged, when the two working planes cannot be
// allocated.  Instantiated for int32_t and uint64_t.
template <typename T>
bool box_filter(T *const *plane, std::int32_t rows, std::int32_t cols, std::int32_t radius);

// Clipped window sums (radius r >= 0) of a contiguous row-major rows x cols
// plane, modulo 2^64, into out, which may be in; scratch is another plane
// of the same size.  The same sums as box_filter, and as window sums over a
// zero-framed copy.  Allocates nothing.
void box_sum_u64(const std::uint64_t *in, std::uint64_t *out, std::uint64_t *scratch,
                 std::int32_t rows, std::int32_t cols, std::int32_t r);

}  // namespace fv
