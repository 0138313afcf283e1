// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Limits on what the tool and the Python package read, shared by both so
// that an image one of them takes the other takes too.
#ifndef FINGERVEIN_TOOLS_LIMITS_HPP
#define FINGERVEIN_TOOLS_LIMITS_HPP

#include <cstdint>

namespace fvtool {

// Largest image extracted from, in pixels: 8421504, floor((2^31 - 1) / 255),
// so the sum of all its grey values fits a signed 32-bit integer; about
// 2900 x 2900, far above what a finger-vein sensor delivers.  Image files
// are refused from their header's dimensions before any pixel is decoded.
constexpr std::int64_t kMaxImagePixels = 8421504;

// Largest image file read: 128 MiB.  The largest image taken, as a 16-bit
// RGBA PNG stored without compression, is about 68 MB; every other format
// the tool reads needs less.
constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{128} << 20;

}  // namespace fvtool

#endif
