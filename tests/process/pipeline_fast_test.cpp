// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The driver's fast run on a rotated image and its run on the unrotated
// image against the reference run: the same three planes and the same labels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "api/extract.hpp"
#include "process/pipeline.hpp"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

struct Planes {
  fv::Matrix<std::uint8_t> direction{FV_PLANE_ROWS, FV_PLANE_COLS};
  fv::Matrix<std::uint8_t> vein{FV_PLANE_ROWS, FV_PLANE_COLS};
  fv::Matrix<std::uint8_t> small{FV_SMALL_ROWS, FV_SMALL_COLS};
};

void expect_same_planes(const Planes &a, const Planes &b, const std::string &what) {
  EXPECT_EQ(fv_test::values(a.vein, FV_PLANE_COLS), fv_test::values(b.vein, FV_PLANE_COLS)) << what;
  EXPECT_EQ(fv_test::values(a.direction, FV_PLANE_COLS),
            fv_test::values(b.direction, FV_PLANE_COLS))
      << what;
  EXPECT_EQ(fv_test::values(a.small, FV_SMALL_COLS), fv_test::values(b.small, FV_SMALL_COLS))
      << what;
}

TEST(FastPipeline, RotatedAndUnrotatedRunsGiveTheReferencePlanes) {
  struct Size {
    std::int32_t width, height;
  } const sizes[] = {{81, 33}, {320, 120}, {672, 380}, {97, 200}};
  std::mt19937 rng(59);
  for (const Size s : sizes)
    for (int kind = 0; kind < 2; ++kind) {
      std::vector<std::uint8_t> image = fv_test::draw_finger(s.width, s.height, 2, 1);
      if (kind == 1)
        for (std::uint8_t &v : image) v = static_cast<std::uint8_t>(rng());
      const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height) + " kind " +
                               std::to_string(kind);
      fv::Matrix<std::uint8_t> rotated(s.width, s.height);
      fv::rotate_image_reference(image.data(), s.width, s.height, rotated.get());
      Planes want, fast, unrotated;
      std::string out_want, out_fast, out_unrotated;
      out_want = fv_test::capture_stdout([&] {
        ASSERT_TRUE(fv::vein_img_process_reference(rotated.get(), want.direction.get(),
                                                   want.vein.get(), want.small.get(), s.width,
                                                   s.height, fv::Diagnostics::current()));
      });
      out_fast = fv_test::capture_stdout([&] {
        ASSERT_TRUE(fv::vein_img_process(rotated.get(), fast.direction.get(), fast.vein.get(),
                                         fast.small.get(), s.width, s.height,
                                         fv::Diagnostics::current()));
      });
      out_unrotated = fv_test::capture_stdout([&] {
        ASSERT_TRUE(fv::vein_img_process_unrotated(image.data(), unrotated.direction.get(),
                                                   unrotated.vein.get(), unrotated.small.get(),
                                                   s.width, s.height, fv::Diagnostics::current()));
      });
      EXPECT_EQ(out_fast, out_want) << what;
      EXPECT_EQ(out_unrotated, out_want) << what;
      expect_same_planes(fast, want, what + " rotated");
      expect_same_planes(unrotated, want, what + " unrotated");
    }
}

}  // namespace
