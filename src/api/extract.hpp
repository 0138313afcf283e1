// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Feature extraction entry: grey finger image in, framed and scrambled
// 5776-byte FeatureTemplate out.
#pragma once

#include <cstdint>

#include "base/diagnostics.hpp"
#include "fingervein/host.h"

namespace fv {

// Turns the width x height image (line after line) a quarter turn
// anticlockwise into `rotated`, a plane of width rows and height columns:
// rotated[width - 1 - x][y] = pixel (x, y).  Allocates nothing.
// rotate_image works in blocks, rotate_image_reference pixel by pixel in
// image order; the planes are the same.
void rotate_image(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                  std::uint8_t *const *rotated);
void rotate_image_reference(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                            std::uint8_t *const *rotated);

// Average grey value of the image, truncated: the sum and the pixel count are
// formed in 64 bits, so every image size gives its true average.  width and
// height must be at least 1.
std::int32_t average_grey(const std::uint8_t *image, std::int32_t width, std::int32_t height);
std::int32_t average_grey_reference(const std::uint8_t *image, std::int32_t width,
                                    std::int32_t height);

// VynorImgExtractFeature, its lines printed to `out`.  FV_OK, or
// FV_BLANK_CAPTURE when the template it wrote has no vein pixel (a capture
// without a visible vein, which identification never matches and fusion
// refuses).  FV_INVALID_ARGUMENT, having written nothing to template_out and
// printed nothing, for a null pointer, width < 81 or height < 33.
// FV_OUT_OF_MEMORY when a plane cannot be allocated: before the average line
// nothing is printed; a later failure ends the run with no further line.
// template_out is then still untouched.  Bytes 2..7 and 5768..5770 of
// template_out are never written.
fv_status img_extract_feature(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                              std::uint8_t *template_out, const Diagnostics &out);

// The same extraction through the plain form of every stage (rotation,
// pipeline stages): the template, the result and the printed lines are the
// same.
fv_status img_extract_feature_reference(const std::uint8_t *image, std::int32_t width,
                                        std::int32_t height, std::uint8_t *template_out,
                                        const Diagnostics &out);

}  // namespace fv
