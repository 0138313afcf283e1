// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Border extension: a plane copied into the middle of a larger plane whose
// frame of `margin` elements is zero (mode 0) or repeats the edge (mode 1).
#pragma once

#include <cstdint>

namespace fv {

// One template for every element type; S and D differ only for the 32-bit to
// 64-bit member (zero-extending).  dst is (rows + 2 margin) x (cols + 2 margin).
// Allocates nothing.
template <typename S, typename D>
void enlarge_matrix(S *const *src, D *const *dst, std::int32_t rows, std::int32_t cols,
                    std::int32_t margin, std::int32_t mode);

}  // namespace fv
