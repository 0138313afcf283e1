// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Gaussian blur by repeated box blur on 32-bit planes (width = columns first).
#pragma once

#include <cstdint>

namespace fv {

// GaussBlur on a plane of `height` rows and `width` columns, in place.
// Returns false, leaving the plane unchanged, when the working buffers cannot
// be allocated.
//
// gauss_blur is the fast form (constant divisors, the vertical pass along
// rows of memory), gauss_blur_reference the plain one; the planes are the
// same.
bool gauss_blur(std::uint32_t *const *plane, std::int32_t width, std::int32_t height,
                std::int32_t mode);
bool gauss_blur_reference(std::uint32_t *const *plane, std::int32_t width, std::int32_t height,
                          std::int32_t mode);

// BoxBlur: one box pass of side 2 radius + 1 on a contiguous row-major buffer
// of height rows of width values, in place.  Returns false, leaving the
// buffer unchanged, when the scratch buffer cannot be allocated.
bool box_blur(std::uint32_t *buffer, std::int32_t width, std::int32_t height, std::int32_t radius);

}  // namespace fv
