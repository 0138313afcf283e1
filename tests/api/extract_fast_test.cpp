// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Whole extractions through the fast path against the reference path (the
// plain form of every stage): the same template bytes and the same printed
// lines, on generated finger images of many sizes and on noise, constant and
// striped images.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/extract.hpp"
#include "fingervein/fingervein.h"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

using Template = std::array<std::uint8_t, FV_TEMPLATE_SIZE>;

void expect_same_extraction(const std::vector<std::uint8_t> &image, std::int32_t width,
                            std::int32_t height, const std::string &what) {
  Template fast{}, reference{};
  fast.fill(0xA5);
  reference.fill(0xA5);
  fv_status fast_status = FV_INVALID_ARGUMENT, reference_status = FV_INVALID_ARGUMENT;
  const std::string out_fast = fv_test::capture_stdout([&] {
    fast_status = fv::img_extract_feature(image.data(), width, height, fast.data(),
                                          fv::Diagnostics::current());
  });
  const std::string out_reference = fv_test::capture_stdout([&] {
    reference_status = fv::img_extract_feature_reference(
        image.data(), width, height, reference.data(), fv::Diagnostics::current());
  });
  ASSERT_TRUE(fast_status == FV_OK || fast_status == FV_BLANK_CAPTURE) << what;
  ASSERT_EQ(fast_status, reference_status) << what;
  EXPECT_EQ(out_fast, out_reference) << what;
  ASSERT_EQ(fast, reference) << what;
}

struct Size {
  std::int32_t width, height;
};

TEST(FastExtraction, GeneratedFingersGiveTheReferenceTemplate) {
  const Size sizes[] = {{81, 33},   {100, 40},  {160, 64},  {320, 120},
                        {320, 240}, {640, 480}, {672, 380}, {333, 97}};
  const std::uint32_t count = static_cast<std::uint32_t>(fv_test::repeat(4));
  for (const Size s : sizes)
    for (std::uint32_t finger = 0; finger < count; ++finger) {
      const std::uint32_t capture = finger % 3;
      expect_same_extraction(fv_test::draw_finger(s.width, s.height, finger + 1, capture), s.width,
                             s.height,
                             std::to_string(s.width) + "x" + std::to_string(s.height) + " finger " +
                                 std::to_string(finger + 1));
    }
}

// Images no finger looks like: uniform noise (steep gradients everywhere,
// many negative boosts and wrapped curvatures), noise in a narrow band,
// constants (black, white) and hard black-and-white stripes both ways.
TEST(FastExtraction, NoiseAndExtremeImagesGiveTheReferenceTemplate) {
  std::mt19937 rng(31);
  const Size sizes[] = {{81, 33}, {320, 240}, {672, 380}};
  for (const Size s : sizes) {
    const std::size_t n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
    for (int kind = 0; kind < 6; ++kind) {
      std::vector<std::uint8_t> image(n);
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t x = k % static_cast<std::size_t>(s.width);
        const std::size_t y = k / static_cast<std::size_t>(s.width);
        std::uint8_t v = 0;
        if (kind == 0) v = static_cast<std::uint8_t>(rng());
        if (kind == 1) v = static_cast<std::uint8_t>(120 + rng() % 16);
        if (kind == 2) v = 0;
        if (kind == 3) v = 255;
        if (kind == 4) v = (x / 3) % 2 ? 255 : 0;
        if (kind == 5) v = (y / 2) % 2 ? 255 : 0;
        image[k] = v;
      }
      expect_same_extraction(image, s.width, s.height,
                             std::to_string(s.width) + "x" + std::to_string(s.height) + " kind " +
                                 std::to_string(kind));
    }
  }
}

}  // namespace
