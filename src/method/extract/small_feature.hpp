// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Small-image feature: one direction code per pixel of the 40 x 16 plane.
#pragma once

#include <cstdint>

namespace fv {

// QULVSmall: blurs the 32-bit plane in place (one 3 x 3 box pass), repeats
// its edge into a one-pixel frame and writes the direction code of every
// pixel to out.  Returns false, with plane and out unchanged, when memory runs
// out.
// qulv_small uses the fast curvatures, qulv_small_reference the plain ones;
// the codes are the same.
bool qulv_small(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                std::int32_t cols);
bool qulv_small_reference(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                          std::int32_t cols);

}  // namespace fv
