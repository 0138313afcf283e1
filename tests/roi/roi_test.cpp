// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Finger region localisation on full frames of known geometry: recovered
// edges, angle and crop size across tilts and offsets, fingertip trimming,
// fingers along the height, fingers filling the frame, noise, and every
// failure result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "roi/frame_fixture.hpp"
#include "roi/roi.hpp"

namespace {

using fvroi::LocateFinger;
using fvroi::RoiResult;
using fvroi::RoiStatus;
using roi_test::FrameLayout;

double q16(std::int64_t v) { return static_cast<double>(v) / 65536.0; }

RoiResult locate(const FrameLayout &s) {
  const std::vector<std::uint8_t> frame = roi_test::draw_frame(s);
  return LocateFinger(frame.data(), s.width, s.height);
}

// Mean grey level of crop column u over its middle half of rows.
double column_mean(const RoiResult &r, std::int32_t u) {
  double sum = 0;
  for (std::int32_t v = r.height / 4; v < r.height - r.height / 4; ++v)
    sum += r.crop[static_cast<std::size_t>(v) * r.width + u];
  return sum / (r.height - 2 * (r.height / 4));
}

struct GeometryCase {
  double tilt_deg;
  double offset;
  double thickness;
};

class Geometry : public testing::TestWithParam<GeometryCase> {};

// Edges within 1.5 pixels of the drawn outline at the span's ends and
// centre, angle within 0.3 degrees, the finger's width across within 2
// pixels of its thickness, the crop 3/4 of that high and 5/2 of it long,
// and the crop holds finger from end to end.
TEST_P(Geometry, RecoversEdgesAngleAndSize) {
  const GeometryCase g = GetParam();
  FrameLayout s;
  s.tilt = std::tan(g.tilt_deg * 3.14159265358979 / 180.0);
  s.offset = g.offset;
  s.thickness = g.thickness;
  const RoiResult r = locate(s);
  ASSERT_EQ(r.status, RoiStatus::kOk) << fvroi::RoiStatusMessage(r.status);
  const double angle = std::atan(q16(r.midline.slope_q16)) * 180.0 / 3.14159265358979;
  EXPECT_NEAR(angle, g.tilt_deg, 0.3);
  EXPECT_NEAR(std::atan2(r.sin_q16, r.cos_q16) * 180.0 / 3.14159265358979, g.tilt_deg, 0.3);
  for (const std::int32_t x :
       {r.first_column, (r.first_column + r.last_column) / 2, r.last_column}) {
    const double mid = roi_test::midline_at(s, x), half = roi_test::half_height_at(s);
    EXPECT_NEAR(q16(r.upper.at_q16(x)), mid - half, 1.5) << "column " << x;
    EXPECT_NEAR(q16(r.lower.at_q16(x)), mid + half, 1.5) << "column " << x;
    EXPECT_NEAR(q16(r.midline.at_q16(x)), mid, 1.0) << "column " << x;
  }
  EXPECT_NEAR(r.finger_across, g.thickness, 2.0);
  EXPECT_NEAR(r.height, std::max(0.75 * r.finger_across, 33.0), 0.5);
  // The finger runs past both frame ends: the span covers nearly every column.
  EXPECT_LE(r.first_column, 12);
  EXPECT_GE(r.last_column, s.width - 13);
  // 5/2 widths long (shorter than the span here), centred on the frame's
  // middle column.
  const double span_length = (r.last_column - r.first_column + 1) * std::sqrt(1 + s.tilt * s.tilt);
  EXPECT_LT(r.width, span_length);
  EXPECT_NEAR(r.width, 2.5 * r.finger_across, 1.5);
  EXPECT_EQ(r.anchor, fvroi::RoiAnchor::kFrameMiddle);
  EXPECT_GE(r.confidence, 95);
  EXPECT_NEAR(q16(r.centre_x_q16), (s.width - 1) / 2.0, 0.01);
  EXPECT_NEAR(q16(r.centre_y_q16), roi_test::midline_at(s, (s.width - 1) / 2.0), 1.0);
  ASSERT_EQ(r.crop.size(), static_cast<std::size_t>(r.width) * r.height);
  // Crop rows 0 and height - 1 lie on the finger's rim: darker than its
  // middle row, far brighter than the background.
  for (std::int32_t u = 0; u < r.width; u += 37) EXPECT_GT(column_mean(r, u), 100.0) << "u " << u;
}

INSTANTIATE_TEST_SUITE_P(TiltsAndOffsets, Geometry,
                         testing::Values(GeometryCase{0, 0, 110}, GeometryCase{-8, 0, 110},
                                         GeometryCase{8, 0, 110}, GeometryCase{-4, 12, 100},
                                         GeometryCase{4, -12, 100}, GeometryCase{-8, -10, 90},
                                         GeometryCase{8, 10, 90}, GeometryCase{2.5, 20, 80},
                                         GeometryCase{-2.5, -20, 80}, GeometryCase{0, 0, 40}),
                         [](const testing::TestParamInfo<GeometryCase> &param_info) {
                           const GeometryCase &g = param_info.param;
                           std::string name =
                               "tilt" +
                               std::to_string(static_cast<int>(std::lround(g.tilt_deg * 10))) +
                               "_off" + std::to_string(static_cast<int>(g.offset)) + "_w" +
                               std::to_string(static_cast<int>(g.thickness));
                           for (char &ch : name)
                             if (ch == '-') ch = 'm';
                           return name;
                         });

// A fingertip inside the frame: the span ends in the rounded tip where the
// finger has lost a fifth of its width (at 0.2 x thickness before the tip's
// far end), and the crop's last column still shows finger.
TEST(FingerTip, IsTrimmed) {
  for (const double tilt_deg : {0.0, -6.0, 6.0}) {
    FrameLayout s;
    s.tilt = std::tan(tilt_deg * 3.14159265358979 / 180.0);
    s.tip = 340;
    s.thickness = 100;
    const RoiResult r = locate(s);
    ASSERT_EQ(r.status, RoiStatus::kOk) << "tilt " << tilt_deg;
    EXPECT_LT(r.last_column, s.tip - 0.15 * s.thickness) << "tilt " << tilt_deg;
    EXPECT_GT(r.last_column, s.tip - 0.5 * s.thickness) << "tilt " << tilt_deg;
    EXPECT_LE(r.first_column, 12);
    EXPECT_GT(column_mean(r, r.width - 1), 100.0) << "tilt " << tilt_deg;
    // The crop (5/2 widths long) would reach past the span from the frame's
    // middle: it is moved back to end at the span's last column.
    EXPECT_NEAR(r.width, 2.5 * r.finger_across, 1.5);
    EXPECT_EQ(r.anchor, fvroi::RoiAnchor::kSpanEnd);
    const double right_end = q16(r.centre_x_q16) + (r.width - 1) / 2.0 * r.cos_q16 / 65536.0;
    EXPECT_NEAR(right_end, r.last_column, 1.0) << "tilt " << tilt_deg;
    // Columns beyond the tip were never taken for finger.
    for (const fvroi::RoiColumn &c : r.columns) EXPECT_LE(c.x, s.tip + 5) << "tilt " << tilt_deg;
  }
}

struct FailureCase {
  const char *name;
  FrameLayout layout;
  RoiStatus expected;
};

FrameLayout blank() {
  FrameLayout s;
  s.peak = s.background;  // no finger: only noise
  return s;
}
FrameLayout thin_finger() {
  FrameLayout s;
  s.thickness = 24;
  return s;
}
FrameLayout short_finger() {
  FrameLayout s;
  s.tip = 70;  // about 70 columns of finger, 35 of them in the tip
  return s;
}
FrameLayout wedge() {
  // Tilts beyond the limit: the midline runs at about 35 degrees.
  FrameLayout s;
  s.height = 400;
  s.tilt = 0.7;
  s.thickness = 120;
  return s;
}

TEST(Failures, AreReportedAsSuch) {
  const FailureCase cases[] = {
      {"blank frame", blank(), RoiStatus::kNoFinger},
      {"finger 24 px thick", thin_finger(), RoiStatus::kFingerTooSmall},
      {"finger 70 px long", short_finger(), RoiStatus::kFingerTooSmall},
      {"tilt of 35 degrees", wedge(), RoiStatus::kEdgesInconsistent},
  };
  for (const FailureCase &c : cases) {
    const RoiResult r = locate(c.layout);
    EXPECT_EQ(r.status, c.expected) << c.name << ": " << fvroi::RoiStatusMessage(r.status);
    EXPECT_TRUE(r.crop.empty()) << c.name;
    EXPECT_EQ(r.width, 0) << c.name;
  }
}

// Upper and lower edges converging across the frame (a wedge): each column
// has strong edges, but they do not bound one finger.
TEST(Failures, ConvergingEdges) {
  const std::int32_t w = 400, h = 200;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h, 20);
  for (std::int32_t x = 0; x < w; ++x) {
    const std::int32_t top = 5 + x * 80 / w, bottom = 195 - x * 80 / w;
    for (std::int32_t y = top; y < bottom; ++y) frame[static_cast<std::size_t>(y) * w + x] = 180;
  }
  const RoiResult r = LocateFinger(frame.data(), w, h);
  EXPECT_EQ(r.status, RoiStatus::kEdgesInconsistent) << fvroi::RoiStatusMessage(r.status);
  EXPECT_TRUE(r.crop.empty());
}

// Degenerate sizes and arguments: the frame is never read beyond its size
// (each frame below is allocated at exactly its size; ASan checks).
TEST(Failures, SizesAndArguments) {
  struct SizeCase {
    std::int32_t width, height;
    bool null;
    RoiStatus expected;
  };
  const SizeCase cases[] = {
      {0, 0, true, RoiStatus::kFingerTooSmall},
      {0, 0, false, RoiStatus::kFingerTooSmall},
      {0, 100, true, RoiStatus::kFingerTooSmall},
      {100, 0, true, RoiStatus::kFingerTooSmall},
      {1, 1, false, RoiStatus::kFingerTooSmall},
      {80, 32, false, RoiStatus::kFingerTooSmall},
      {32, 200, false, RoiStatus::kFingerTooSmall},
      {400, 32, false, RoiStatus::kFingerTooSmall},
      {80, 200, false, RoiStatus::kNoFinger},  // room for a finger along the height
      {81, 33, false, RoiStatus::kNoFinger},
      {10, 10, true, RoiStatus::kInvalidArgument},
      {-1, 100, false, RoiStatus::kInvalidArgument},
      {100, -5, false, RoiStatus::kInvalidArgument},
      {8193, 40, false, RoiStatus::kInvalidArgument},
      {40, 8193, false, RoiStatus::kInvalidArgument},
  };
  for (const SizeCase &c : cases) {
    const std::size_t n = c.width > 0 && c.height > 0 && c.width <= fvroi::kMaxFrameSide &&
                                  c.height <= fvroi::kMaxFrameSide
                              ? static_cast<std::size_t>(c.width) * c.height
                              : 0;
    std::vector<std::uint8_t> frame(n, 128);
    const std::uint8_t *p = c.null ? nullptr : (n > 0 ? frame.data() : nullptr);
    const RoiResult r = LocateFinger(p, c.width, c.height);
    EXPECT_EQ(r.status, c.expected) << c.width << " x " << c.height << (c.null ? " null" : "");
    EXPECT_TRUE(r.crop.empty());
  }
}

// Bright patches against the finger's outline on both sides in 10 of
// every 18 columns (as a guide's housing beside the finger): the edge
// tracks keep to the finger's own outline along its whole length, and the
// patches stay out of the crop.
TEST(Edges, BrightPatchesBesideTheFinger) {
  FrameLayout s;
  std::vector<std::uint8_t> frame = roi_test::draw_frame(s);
  const double mid = roi_test::midline_at(s, 0), half = roi_test::half_height_at(s);
  const std::int32_t top = static_cast<std::int32_t>(mid - half);
  const std::int32_t bottom = static_cast<std::int32_t>(mid + half);
  for (std::int32_t x = 0; x < s.width; ++x) {
    if (x % 18 >= 10) continue;
    for (std::int32_t y = top - 15; y < top + 2; ++y)
      frame[static_cast<std::size_t>(y) * s.width + x] = 100;
    for (std::int32_t y = bottom - 2; y < bottom + 15; ++y)
      frame[static_cast<std::size_t>(y) * s.width + x] = 100;
  }
  const RoiResult r = LocateFinger(frame.data(), s.width, s.height);
  ASSERT_EQ(r.status, RoiStatus::kOk) << fvroi::RoiStatusMessage(r.status);
  EXPECT_EQ(r.turn, fvroi::RoiTurn::kNone);
  EXPECT_LE(r.first_column, 12);
  EXPECT_GE(r.last_column, s.width - 13);
  for (const std::int32_t x : {r.first_column, r.last_column}) {
    EXPECT_NEAR(q16(r.upper.at_q16(x)), mid - half, 2.0) << x;
    EXPECT_NEAR(q16(r.lower.at_q16(x)), mid + half, 2.0) << x;
  }
  EXPECT_EQ(r.confidence, 100);
  for (std::int32_t v : {0, r.height - 1}) {
    std::int64_t xq = 0, yq = 0;
    r.crop_to_frame_q16(r.width / 2, v, xq, yq);
    EXPECT_GT(q16(yq), top + 2.0);
    EXPECT_LT(q16(yq), bottom - 2.0);
  }
}

// Frames of uniform noise hold no finger, at any size (the strongest noise
// response of an edge mask in a column is a strong edge, so only the
// survey's comparison of cell and pixel noise stops them).
TEST(Failures, UniformNoiseIsNoFinger) {
  const std::int32_t sizes[][2] = {{81, 33}, {400, 200}, {480, 640}, {2048, 1024}, {4096, 2048}};
  std::uint32_t state = 12345;
  for (const auto &size : sizes) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(size[0]) * size[1]);
    for (std::uint8_t &v : frame) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<std::uint8_t>(state >> 24);
    }
    const RoiResult r = LocateFinger(frame.data(), size[0], size[1]);
    EXPECT_EQ(r.status, RoiStatus::kNoFinger) << size[0] << " x " << size[1];
    EXPECT_TRUE(r.crop.empty());
  }
}

// Test-local quarter turns (independent of TurnFrame): clockwise brings the
// frame's right side to the bottom, anticlockwise to the top.
std::vector<std::uint8_t> turned(const std::vector<std::uint8_t> &in, std::int32_t w,
                                 std::int32_t h, bool clockwise) {
  std::vector<std::uint8_t> out(in.size());
  for (std::int32_t y = 0; y < w; ++y) {
    for (std::int32_t x = 0; x < h; ++x) {
      const std::int32_t sx = clockwise ? y : w - 1 - y, sy = clockwise ? h - 1 - x : x;
      out[static_cast<std::size_t>(y) * h + x] = in[static_cast<std::size_t>(sy) * w + sx];
    }
  }
  return out;
}

TEST(Turn, TurnFrameMatchesQuarterTurns) {
  FrameLayout s;
  s.width = 120;
  s.height = 50;
  const std::vector<std::uint8_t> frame = roi_test::draw_frame(s);
  std::int32_t w = 0, h = 0;
  EXPECT_EQ(fvroi::TurnFrame(frame.data(), s.width, s.height, fvroi::RoiTurn::kNone, w, h), frame);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 50);
  for (const bool clockwise : {false, true}) {
    const auto turn =
        clockwise ? fvroi::RoiTurn::kQuarterClockwise : fvroi::RoiTurn::kQuarterAnticlockwise;
    EXPECT_EQ(fvroi::TurnFrame(frame.data(), s.width, s.height, turn, w, h),
              turned(frame, s.width, s.height, clockwise))
        << clockwise;
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 120);
  }
}

// A finger along the height is turned so that it runs along the width with
// its tip on the right.  With the tip inside the frame the turned frame is
// exactly the frame along the width, so the crop is the same, byte for byte,
// whichever end the tip is at; without a tip the finger is turned
// anticlockwise.
TEST(Turn, FingerAlongTheHeight) {
  struct Case {
    const char *name;
    bool tip;
    bool clockwise;  // how the frame along the width was turned to make the case
    fvroi::RoiTurn expected;
  };
  const Case cases[] = {
      {"tip at the bottom", true, true, fvroi::RoiTurn::kQuarterAnticlockwise},
      {"tip at the top", true, false, fvroi::RoiTurn::kQuarterClockwise},
      {"no tip", false, true, fvroi::RoiTurn::kQuarterAnticlockwise},
  };
  for (const Case &c : cases) {
    FrameLayout s;
    s.tilt = 0.04;
    s.offset = 9;
    if (c.tip) s.tip = 340;
    const std::vector<std::uint8_t> along = roi_test::draw_frame(s);
    const RoiResult a = LocateFinger(along.data(), s.width, s.height);
    ASSERT_EQ(a.status, RoiStatus::kOk) << c.name;
    EXPECT_EQ(a.turn, fvroi::RoiTurn::kNone) << c.name;
    EXPECT_EQ(a.tip, c.tip ? fvroi::RoiTip::kRight : fvroi::RoiTip::kNone) << c.name;
    const std::vector<std::uint8_t> frame = turned(along, s.width, s.height, c.clockwise);
    const RoiResult r = LocateFinger(frame.data(), s.height, s.width);
    ASSERT_EQ(r.status, RoiStatus::kOk) << c.name << ": " << fvroi::RoiStatusMessage(r.status);
    EXPECT_EQ(r.turn, c.expected) << c.name;
    EXPECT_EQ(r.turned_width, s.width) << c.name;
    EXPECT_EQ(r.turned_height, s.height) << c.name;
    if (c.tip) {
      EXPECT_EQ(r.tip, fvroi::RoiTip::kRight) << c.name;
      EXPECT_EQ(r.crop, a.crop) << c.name;
    } else {
      // Turned by half a turn against the frame along the width.
      EXPECT_NEAR(r.height, a.height, 1) << c.name;
      EXPECT_NEAR(r.width, a.width, 1) << c.name;
      EXPECT_NEAR(q16(r.midline.slope_q16), q16(a.midline.slope_q16), 0.01) << c.name;
    }
  }
}

// A finger wider than the frame is high: no inner edge is invented, the crop
// lies between the frame's edges (level, the frame's height) when the frame
// is long enough to tell; a finger that reaches beyond one border only is
// cropped between its other edge and that border.
TEST(Filled, CropBetweenTheFramesEdges) {
  FrameLayout fills;
  fills.height = 150;
  fills.thickness = 170;
  const RoiResult r = locate(fills);
  ASSERT_EQ(r.status, RoiStatus::kOk) << fvroi::RoiStatusMessage(r.status);
  EXPECT_TRUE(r.upper_at_border && r.lower_at_border);
  EXPECT_EQ(r.height, fills.height);
  EXPECT_EQ(r.width, fills.width);
  EXPECT_EQ(r.midline.slope_q16, 0);
  EXPECT_EQ(r.crop.size(), static_cast<std::size_t>(r.width) * r.height);

  FrameLayout short_frame = fills;
  short_frame.width = 240;  // less than two frame heights of finger
  const RoiResult s = locate(short_frame);
  EXPECT_EQ(s.status, RoiStatus::kFingerFillsFrame) << fvroi::RoiStatusMessage(s.status);
  EXPECT_TRUE(s.crop.empty());

  FrameLayout beyond;  // upper edge 25 px beyond the border, lower edge at row 85
  beyond.offset = -70;
  beyond.tilt = 0.02;
  const RoiResult b = locate(beyond);
  ASSERT_EQ(b.status, RoiStatus::kOk) << fvroi::RoiStatusMessage(b.status);
  EXPECT_TRUE(b.upper_at_border);
  EXPECT_FALSE(b.lower_at_border);
  for (const std::int32_t x : {b.first_column, b.last_column}) {
    EXPECT_NEAR(q16(b.lower.at_q16(x)),
                roi_test::midline_at(beyond, x) + roi_test::half_height_at(beyond), 1.5);
  }
  // As high as the finger's part inside the frame, and inside the frame.
  const double lowest =
      std::min(q16(b.lower.at_q16(b.first_column)), q16(b.lower.at_q16(b.last_column))) + 0.5;
  EXPECT_NEAR(b.height, lowest, 1.5);
  EXPECT_NEAR(std::atan(q16(b.midline.slope_q16)), std::atan(beyond.tilt), 0.005);
  for (const std::int32_t v : {0, b.height - 1}) {
    std::int64_t xq = 0, yq = 0;
    b.crop_to_frame_q16(b.width / 2, v, xq, yq);
    EXPECT_GE(q16(yq), -0.5);
  }
}

// The smallest frame that holds a finger gives a crop of at least 81 x 33.
TEST(Crop, SmallestFrames) {
  FrameLayout s;
  s.width = 96;
  s.height = 48;
  s.thickness = 36;
  const RoiResult r = locate(s);
  ASSERT_EQ(r.status, RoiStatus::kOk) << fvroi::RoiStatusMessage(r.status);
  EXPECT_GE(r.width, fvroi::kMinCropWidth);
  EXPECT_GE(r.height, fvroi::kMinCropHeight);
}

TEST(Crop, SameFrameSameBytes) {
  FrameLayout s;
  s.tilt = 0.07;
  s.offset = 7;
  const RoiResult a = locate(s), b = locate(s);
  ASSERT_EQ(a.status, RoiStatus::kOk);
  EXPECT_EQ(a.crop, b.crop);
}

TEST(Sqrt, FloorOfTheRoot) {
  const std::uint64_t cases[][2] = {
      {0, 0},
      {1, 1},
      {3, 1},
      {4, 2},
      {99, 9},
      {100, 10},
      {(1ull << 32) - 1, 65535},
      {1ull << 32, 65536},
      {(1ull << 48) + (1ull << 33), (1ull << 24) + 255},  // (2^24 + 256)^2 is 2^16 above
      {~0ull, 0xFFFFFFFFull},
  };
  for (const auto &c : cases) EXPECT_EQ(fvroi::RoiSqrtU64(c[0]), c[1]) << c[0];
}

}  // namespace
