// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The extraction driver: its labels, the order and parameters of its stages,
// the planes it leaves and the rotated sizes it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api/extract.hpp"
#include "process/pipeline.hpp"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::int32_t kWidth = 320;
constexpr std::int32_t kHeight = 120;
const char kLabels[] = "11\n22\n33\n44\n55\n66\n77\n88\n99\n10\n11\n12\n";

struct Planes {
  fv::Matrix<std::uint8_t> direction{FV_PLANE_ROWS, FV_PLANE_COLS};
  fv::Matrix<std::uint8_t> vein{FV_PLANE_ROWS, FV_PLANE_COLS};
  fv::Matrix<std::uint8_t> small{FV_SMALL_ROWS, FV_SMALL_COLS};
};

struct Rotated {
  Rotated(std::uint32_t finger, std::uint32_t capture)
      : image(fv_test::draw_finger(kWidth, kHeight, finger, capture)), plane(kWidth, kHeight) {
    fv::rotate_image(image.data(), kWidth, kHeight, plane.get());
  }
  std::vector<std::uint8_t> image;
  fv::Matrix<std::uint8_t> plane;
};

TEST(VeinImgProcess, PrintsTwelveLabelsAndLeavesACleanSkeleton) {
  const Rotated rotated(3, 0);
  Planes p;
  bool ok = false;
  const std::string out = fv_test::capture_stdout([&] {
    ok = fv::vein_img_process(rotated.plane.get(), p.direction.get(), p.vein.get(), p.small.get(),
                              kWidth, kHeight, fv::Diagnostics::current());
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(out, kLabels);

  int skeleton = 0;
  for (std::int32_t r = 0; r < FV_PLANE_ROWS; ++r) {
    for (std::int32_t c = 0; c < FV_PLANE_COLS; ++c) {
      ASSERT_LE(p.vein[r][c], 1);
      ASSERT_LE(p.direction[r][c], 7);
      if (p.vein[r][c] == 0) continue;
      ++skeleton;
      int neighbours = 0;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if ((dr != 0 || dc != 0) && rr >= 0 && rr < FV_PLANE_ROWS && cc >= 0 &&
              cc < FV_PLANE_COLS)
            neighbours += p.vein[rr][cc];
        }
      EXPECT_GT(neighbours, 0) << "isolated skeleton pixel at " << r << "," << c;
      if (r + 1 < FV_PLANE_ROWS && c + 1 < FV_PLANE_COLS) {
        EXPECT_FALSE(p.vein[r][c + 1] && p.vein[r + 1][c] && p.vein[r + 1][c + 1])
            << "2x2 block at " << r << "," << c;
      }
    }
  }
  EXPECT_GT(skeleton, 100);
  for (std::int32_t r = 0; r < FV_SMALL_ROWS; ++r)
    for (std::int32_t c = 0; c < FV_SMALL_COLS; ++c) ASSERT_LE(p.small[r][c], 7);
}

// The driver is the exported stages called in a fixed order with fixed sizes
// and parameters.
TEST(VeinImgProcess, RunsTheStagesInOrderWithTheirParameters) {
  const Rotated rotated(5, 2);
  Planes want;
  fv_test::capture_stdout([&] {
    fv::Matrix<std::uint32_t> large(160, 64), small(40, 16);
    std::int32_t rows = kWidth, cols = kHeight;
    BilinearInterpolation(rotated.plane.get(), large.get(), &rows, &cols, 160, 64, 1);
    GuideFilter(large.get(), rows, cols);
    BilinearInterpolation2(large.get(), small.get(), &rows, &cols, 40, 16, 0);
    ASSERT_EQ(rows, 160);
    ASSERT_EQ(cols, 64);
    QULVSmall(small.get(), want.small.get(), 40, 16);
    QULVNiblack(large.get(), want.vein.get(), want.direction.get(), 160, 64);
    ImgDilation(want.vein.get(), 160, 64);
    MedianFilter(want.vein.get(), 160, 64);
    BwlabelArearFilter(want.vein.get(), 160, 64, 50, 1);
    BwlabelArearFilter(want.vein.get(), 160, 64, 100, 0);
    Thin(want.vein.get(), 160, 64);
    ThinClear(want.vein.get(), 3, 160, 64);
  });
  Planes got;
  fv_test::capture_stdout([&] {
    VeinImgProcess(rotated.plane.get(), got.direction.get(), got.vein.get(), got.small.get(),
                   kWidth, kHeight);
  });
  EXPECT_EQ(fv_test::values(got.vein, 64), fv_test::values(want.vein, 64));
  EXPECT_EQ(fv_test::values(got.direction, 64), fv_test::values(want.direction, 64));
  EXPECT_EQ(fv_test::values(got.small, 16), fv_test::values(want.small, 16));
}

TEST(VeinImgProcess, RefusesImagesTheFirstResamplingCannotRead) {
  struct Case {
    std::int32_t rows, cols;
    bool ok;
  } const cases[] = {
      {80, 120, false}, {320, 32, false}, {0, 0, false}, {-5, 40, false}, {81, 33, true}};
  for (const Case &c : cases) {
    fv::Matrix<std::uint8_t> rotated(c.rows > 0 ? c.rows : 1, c.cols > 0 ? c.cols : 1);
    for (std::int32_t r = 0; r < rotated.rows(); ++r)
      for (std::int32_t k = 0; k < (c.cols > 0 ? c.cols : 1); ++k)
        rotated[r][k] = static_cast<std::uint8_t>(100 + (r * 7 + k * 13) % 50);
    Planes p;
    bool ok = !c.ok;
    const std::string out = fv_test::capture_stdout([&] {
      ok = fv::vein_img_process(rotated.get(), p.direction.get(), p.vein.get(), p.small.get(),
                                c.rows, c.cols, fv::Diagnostics::current());
    });
    EXPECT_EQ(ok, c.ok) << c.rows << "x" << c.cols;
    EXPECT_EQ(out, c.ok ? kLabels : "") << c.rows << "x" << c.cols;
  }
  Planes p;
  const Rotated rotated(1, 0);
  EXPECT_FALSE(fv::vein_img_process(rotated.plane.get(), p.direction.get(), nullptr, p.small.get(),
                                    kWidth, kHeight, fv::Diagnostics::current()));
}

}  // namespace
