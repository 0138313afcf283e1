// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// VynorImgExtractFeature on images of any size and content.
//
// Input: flags (1 byte), width and height (signed 16-bit each), then pixel
// bytes, repeated as often as the image needs.  Sizes above 1024 are folded
// into 1..1024; zero and negative sizes are kept, and so are the small sizes
// that the entry must refuse.
//
// Checked: a refused call (null pointer, width below 81, height below 33)
// returns 1 and leaves the output buffer as it was; an accepted one returns
// 0, frames the template, keeps the caller's bytes 2..7 and 5768..5770,
// stores a CRC that matches the clear body, and only direction codes 0..7 in
// the SmallFeature; with flag bit 2 a second extraction gives the same bytes.
// fv_extract decides as the entry does and writes the same bytes, and calls
// a template blank exactly when it has no vein pixel.
#include <cstdint>
#include <cstring>

#include "fingervein/host.h"
#include "fuzz_support.hpp"

namespace {

constexpr std::int32_t kMinWidth = 81;
constexpr std::int32_t kMinHeight = 33;
constexpr std::uint8_t kCanary = 0x5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using fv_fuzz::Block;
  fv_fuzz::Reader in(data, size);
  const fv_fuzz::FuzzImage input(in);
  const std::uint8_t flags = input.flags;
  const std::int32_t width = input.width;
  const std::int32_t height = input.height;
  const fv_fuzz::Block &image = input.pixels;

  Block out(fv_fuzz::kTemplate);
  std::memset(out.get(), kCanary, out.size());
  const std::uint8_t *image_arg = (flags & 1) != 0 ? nullptr : image.get();
  std::uint8_t *out_arg = (flags & 2) != 0 ? nullptr : out.get();

  const std::int32_t result = VynorImgExtractFeature(image_arg, width, height, out_arg);

  Block host(fv_fuzz::kTemplate);
  std::memset(host.get(), kCanary, host.size());
  const fv_status status =
      fv_extract(image_arg, width, height, out_arg == nullptr ? nullptr : host.get());
  FV_FUZZ_CHECK((status == FV_OK || status == FV_BLANK_CAPTURE) == (result == 0));
  FV_FUZZ_CHECK(status != FV_OUT_OF_MEMORY && status != FV_NO_MATCH);
  FV_FUZZ_CHECK(std::memcmp(host.get(), out.get(), out.size()) == 0);
  if (result == 0) {
    fv_template_check check;
    FV_FUZZ_CHECK(fv_check_template(host.get(), host.size(), &check) == status);
  }

  const bool refused =
      image_arg == nullptr || out_arg == nullptr || width < kMinWidth || height < kMinHeight;
  if (refused) {
    FV_FUZZ_CHECK(result == 1);
    for (std::size_t k = 0; k < out.size(); ++k) FV_FUZZ_CHECK(out.get()[k] == kCanary);
    return 0;
  }
  FV_FUZZ_CHECK(result == 0);

  const std::uint8_t *t = out.get();
  FV_FUZZ_CHECK(t[0] == 0xFE && t[1] == 0xFE);
  FV_FUZZ_CHECK(t[5773] == 0xFA && t[5774] == 0xFD && t[5775] == 0xFD);
  for (std::size_t k = 2; k < 8; ++k) FV_FUZZ_CHECK(t[k] == kCanary);
  for (std::size_t k = 5768; k < 5771; ++k) FV_FUZZ_CHECK(t[k] == kCanary);

  Block clear(fv_fuzz::kTemplate);
  XorEncryptDecrypt2(t, clear.get(), static_cast<std::int32_t>(fv_fuzz::kTemplate), 2);
  const std::uint32_t crc = CrcCompute(clear.get() + 8, 5760);
  FV_FUZZ_CHECK(t[5771] == (crc >> 8) && t[5772] == (crc & 0xFFu));
  for (std::size_t k = 5128; k < 5768; ++k) FV_FUZZ_CHECK(clear.get()[k] <= 7);

  if ((flags & 4) != 0) {
    Block again(fv_fuzz::kTemplate);
    std::memset(again.get(), kCanary, again.size());
    FV_FUZZ_CHECK(VynorImgExtractFeature(image.get(), width, height, again.get()) == 0);
    FV_FUZZ_CHECK(std::memcmp(again.get(), t, fv_fuzz::kTemplate) == 0);
  }
  return 0;
}
