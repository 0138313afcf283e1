// Gaussian blur by repeated box blur on 32-bit planes (width = columns first).
#pragma once

#include <cstdint>

namespace fv {

// GaussBlur on a plane of `height` rows and `width` columns, in place.
// Returns false, leaving the plane unchanged, when the working buffers cannot
// be allocated.
bool gauss_blur(std::uint32_t *const *plane, std::int32_t width, std::int32_t height,
                std::int32_t mode);

}  // namespace fv
