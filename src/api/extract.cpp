// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Extraction entry: rotates the grey image into a plane, prints its average
// grey value, runs the pipeline and writes the scrambled FeatureTemplate.
#include "api/extract.hpp"

#include <cstring>

#include "base/matrix.hpp"
#include "crypto/xor_scramble.hpp"
#include "fingervein/fingervein.h"
#include "process/pipeline.hpp"
#include "process/template_format.hpp"

namespace fv {

void rotate_image_reference(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                            std::uint8_t *const *rotated) {
  const std::size_t stride = static_cast<std::size_t>(width);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t *line = image + static_cast<std::size_t>(y) * stride;
    for (std::int32_t x = 0; x < width; ++x) rotated[width - 1 - x][y] = line[x];
  }
}

// Blocked form: a block of 32 image lines by 32 columns at a time, so that
// the 32 rotated rows a block writes and the 32 image lines it reads all stay
// in cache.
void rotate_image(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                  std::uint8_t *const *rotated) {
  constexpr std::int32_t kBlock = 32;
  const std::size_t stride = static_cast<std::size_t>(width);
  for (std::int32_t y0 = 0; y0 < height; y0 += kBlock) {
    const std::int32_t y1 = height - y0 < kBlock ? height : y0 + kBlock;
    for (std::int32_t x0 = 0; x0 < width; x0 += kBlock) {
      const std::int32_t x1 = width - x0 < kBlock ? width : x0 + kBlock;
      for (std::int32_t x = x0; x < x1; ++x) {
        std::uint8_t *out = rotated[width - 1 - x];
        const std::uint8_t *in = image + x;
        for (std::int32_t y = y0; y < y1; ++y) out[y] = in[static_cast<std::size_t>(y) * stride];
      }
    }
  }
}

std::int32_t average_grey_reference(const std::uint8_t *image, std::int32_t width,
                                    std::int32_t height) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  std::uint64_t sum = 0;
  for (std::uint64_t k = 0; k < pixels; ++k) sum += image[k];
  return static_cast<std::int32_t>(sum / pixels);  // at most 255
}

// Blocks of 2^16 pixels are summed in 32 bits (at most 255 * 2^16 < 2^24),
// a loop the compiler widens to vector lanes, and the block sums in 64 bits.
std::int32_t average_grey(const std::uint8_t *image, std::int32_t width, std::int32_t height) {
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  constexpr std::uint64_t kBlock = std::uint64_t{1} << 16;
  std::uint64_t sum = 0;
  for (std::uint64_t start = 0; start < pixels; start += kBlock) {
    const std::uint64_t n = pixels - start < kBlock ? pixels - start : kBlock;
    const std::uint8_t *p = image + start;
    std::uint32_t block = 0;
    for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(n); ++k) block += p[k];
    sum += block;
  }
  return static_cast<std::int32_t>(sum / pixels);  // at most 255
}

namespace {

// The extraction, fast or through the plain form of every stage.  The fast
// run makes no rotated image: its first resampling reads the image where the
// rotated image would hold each pixel.
fv_status extract_with(bool reference, const std::uint8_t *image, std::int32_t width,
                       std::int32_t height, std::uint8_t *template_out, const Diagnostics &out) {
  // The first resampling needs the rotated image to have at least 81 rows
  // and 33 columns; smaller or empty images have no defined template.
  if (image == nullptr || template_out == nullptr || width < kMinRotatedRows ||
      height < kMinRotatedCols)
    return FV_INVALID_ARGUMENT;

  Plane<std::uint8_t> rotated(reference ? width : 0, height);
  Plane<std::uint8_t> direction_map(FV_PLANE_ROWS, FV_PLANE_COLS);
  Plane<std::uint8_t> vein_map(FV_PLANE_ROWS, FV_PLANE_COLS);
  Plane<std::uint8_t> small_feature(FV_SMALL_ROWS, FV_SMALL_COLS);
  if (!rotated.ok() || !direction_map.ok() || !vein_map.ok() || !small_feature.ok())
    return FV_OUT_OF_MEMORY;

  if (reference) {
    rotate_image_reference(image, width, height, rotated.get());
    out.print("AvgGray = %d\n", static_cast<int>(average_grey_reference(image, width, height)));
    if (!vein_img_process_reference(rotated.get(), direction_map.get(), vein_map.get(),
                                    small_feature.get(), width, height, out))
      return FV_OUT_OF_MEMORY;
  } else {
    out.print("AvgGray = %d\n", static_cast<int>(average_grey(image, width, height)));
    if (!vein_img_process_unrotated(image, direction_map.get(), vein_map.get(), small_feature.get(),
                                    width, height, out))
      return FV_OUT_OF_MEMORY;
  }

  // Nothing below allocates: the caller's buffer is written only once every
  // plane is complete.
  compress_feature(vein_map.get(), direction_map.get(), template_out + kPackedOffset);
  for (std::int32_t r = 0; r < kSmallRows; ++r)
    std::memcpy(template_out + kSmallFeatureOffset + r * kSmallCols, small_feature[r], kSmallCols);
  frame_template(template_out);
  xor_scramble(template_out, static_cast<std::int32_t>(kTemplateSize), kScrambleBody);

  bool vein = false;
  for (std::int32_t r = 0; r < kPlaneRows && !vein; ++r)
    for (std::int32_t c = 0; c < kPlaneCols; ++c) vein = vein || vein_map[r][c] != 0;
  return vein ? FV_OK : FV_BLANK_CAPTURE;
}

}  // namespace

fv_status img_extract_feature(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                              std::uint8_t *template_out, const Diagnostics &out) {
  return extract_with(false, image, width, height, template_out, out);
}

fv_status img_extract_feature_reference(const std::uint8_t *image, std::int32_t width,
                                        std::int32_t height, std::uint8_t *template_out,
                                        const Diagnostics &out) {
  return extract_with(true, image, width, height, template_out, out);
}

}  // namespace fv

extern "C" {

int32_t VynorImgExtractFeature(const uint8_t *image, int32_t width, int32_t height,
                               uint8_t *templateOut) {
  const fv_status status =
      fv::img_extract_feature(image, width, height, templateOut, fv::Diagnostics::current());
  // A blank capture is a template all the same.
  return status == FV_OK || status == FV_BLANK_CAPTURE ? 0 : 1;
}

}  // extern "C"
