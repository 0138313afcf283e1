// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The command-line tool's image reader on any file, followed, as the tool
// does for a probe image, by extraction of what it decoded.
//
// Checked: a decoded image has a positive size, exactly width x height
// pixels and at most the tool's pixel limit (an image announced larger is
// refused before its pixel memory is allocated, which libFuzzer's memory
// limit would report); an uncompressed format (BMP of 8 or more bits per
// pixel, PGM/PPM) never decodes more pixel bytes than the file holds, so no
// pixel is invented for a file cut short; extraction returns 0 when the
// image is at least 81 x 33 and 1 otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/image_io.hpp"
#include "cli/limits.hpp"
#include "fuzz_support.hpp"

namespace {

// Decoded images beyond this are not extracted (the fuzzer's time goes to
// the decoder).
constexpr std::size_t kMaxExtractPixels = 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  fvtool::Grey image;
  std::string why;
  if (!fvtool::decode_grey(bytes, image, why)) return 0;

  FV_FUZZ_CHECK(image.width > 0 && image.height > 0);
  const std::size_t pixels =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  FV_FUZZ_CHECK(image.pixels.size() == pixels);
  FV_FUZZ_CHECK(pixels <= static_cast<std::size_t>(fvtool::kMaxImagePixels));
  // Bits per pixel at byte 28 in every BMP header form but the 12-byte one.
  if (size >= 30 && data[0] == 'B' && data[1] == 'M' && data[14] != 12) {
    const std::size_t bits = static_cast<std::size_t>(data[28] | data[29] << 8);
    if (bits >= 8) FV_FUZZ_CHECK(size >= pixels * (bits / 8));
  }
  if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'))
    FV_FUZZ_CHECK(size >= pixels * (data[1] == '6' ? 3 : 1));
  if (pixels > kMaxExtractPixels) return 0;

  std::vector<std::uint8_t> out(fv_fuzz::kTemplate, 0);
  const std::int32_t result =
      VynorImgExtractFeature(image.pixels.data(), image.width, image.height, out.data());
  FV_FUZZ_CHECK(result == (image.width >= 81 && image.height >= 33 ? 0 : 1));
  return 0;
}
