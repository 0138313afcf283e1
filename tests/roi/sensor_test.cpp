// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Localisation on the generator's sensor geometries (the frames of `synth
// --sensor`), against each frame's ground truth: orientation, fingertip,
// angle, the finger's width across and its midline, a finger filling the
// frame cropped between the frame's edges, and noise frames refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "roi/roi.hpp"
#include "synth/synth.hpp"

namespace {

using fvroi::RoiResult;
using fvroi::RoiStatus;
using fvroi::RoiTip;
using fvroi::RoiTurn;

double q16(std::int64_t v) { return static_cast<double>(v) / 65536.0; }

// What each geometry must give.
struct Expected {
  const char *sensor;
  RoiStatus status;
  RoiTurn turn;
  RoiTip tip;
  bool fills;  // both edges at the border: the crop is the frame's height
};

// Ground truth measured in the columns of the generator's edge list that
// lie inside the found span, where the finger keeps at least 9/10 of its
// median width (not in the fingertip): the least-squares slope of the
// midpoints, the median width, and the midpoint at the span's centre.
struct Truth {
  double slope = 0, width = 0, mid_at_centre = 0;
  int columns = 0;
};

Truth truth_in_span(const fvsynth::FrameGeometry &g, const RoiResult &r) {
  std::vector<double> widths;
  for (const auto &e : g.edges)
    if (e.top >= 0 && e.x >= r.first_column && e.x <= r.last_column)
      widths.push_back(e.bottom - e.top + 0.25);
  Truth t;
  if (widths.empty()) return t;
  std::vector<double> sorted = widths;
  std::sort(sorted.begin(), sorted.end());
  t.width = sorted[sorted.size() / 2];
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto &e : g.edges) {
    if (e.top < 0 || e.x < r.first_column || e.x > r.last_column) continue;
    if (e.bottom - e.top + 0.25 < 0.9 * t.width) continue;
    // Edge list in continuous coordinates (rows cover [j, j + 1)); the
    // localisation puts pixel centres on integers.
    const double x = e.x, y = (e.top + e.bottom) / 2 - 0.5;
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  t.columns = static_cast<int>(n);
  t.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double centre = (r.first_column + r.last_column) / 2.0;
  t.mid_at_centre = (sy - t.slope * sx) / n + t.slope * centre;
  return t;
}

TEST(Sensors, LocalisationAgainstGroundTruth) {
  const Expected expected[] = {
      {"along-width", RoiStatus::kOk, RoiTurn::kNone, RoiTip::kNone, false},
      {"along-height", RoiStatus::kOk, RoiTurn::kQuarterAnticlockwise, RoiTip::kRight, false},
      {"low-res", RoiStatus::kOk, RoiTurn::kNone, RoiTip::kNone, false},
      {"fills-frame", RoiStatus::kOk, RoiTurn::kNone, RoiTip::kNone, true},
      {"noise", RoiStatus::kNoFinger, RoiTurn::kNone, RoiTip::kNone, false},
  };
  ASSERT_EQ(fvsynth::sensor_geometries().size(), std::size(expected));
  const int captures = 2;
  for (const Expected &x : expected) {
    const fvsynth::SensorGeometry *s = fvsynth::sensor_geometry(x.sensor);
    ASSERT_NE(s, nullptr) << x.sensor;
    for (int capture = 0; capture < captures; ++capture) {
      const int finger = 2 * capture + 1;
      SCOPED_TRACE(std::string(x.sensor) + " finger " + std::to_string(finger) + " capture " +
                   std::to_string(capture));
      if (s->noise) {
        const std::vector<std::uint8_t> frame =
            fvsynth::render_noise_frame(5, finger, capture, s->frame.width, s->frame.height);
        const RoiResult r = fvroi::LocateFinger(frame.data(), s->frame.width, s->frame.height);
        EXPECT_EQ(r.status, x.status) << fvroi::RoiStatusMessage(r.status);
        EXPECT_TRUE(r.crop.empty());
        continue;
      }
      const fvsynth::FrameCapture fc = fvsynth::render_frame(
          5, finger, capture, s->crop_width, s->crop_height, s->params, s->frame, 4);
      const fvsynth::FrameGeometry &g = fc.geometry;
      const RoiResult r = fvroi::LocateFinger(fc.pixels.data(), g.width, g.height);
      ASSERT_EQ(r.status, x.status) << fvroi::RoiStatusMessage(r.status);
      EXPECT_EQ(r.turn, x.turn);
      // The geometry's frame is the one along the width.
      EXPECT_EQ(r.turned_width, g.along_height ? g.height : g.width);
      EXPECT_EQ(r.turned_height, g.along_height ? g.width : g.height);
      if (x.tip != RoiTip::kNone || !g.tip_in_frame) {
        EXPECT_EQ(r.tip, x.tip);
      }
      ASSERT_EQ(r.crop.size(), static_cast<std::size_t>(r.width) * r.height);
      EXPECT_GE(r.width, fvroi::kMinCropWidth);
      if (x.fills) {
        EXPECT_TRUE(r.upper_at_border && r.lower_at_border);
        EXPECT_EQ(r.height, r.turned_height);
        EXPECT_EQ(r.midline.slope_q16, 0);
        continue;
      }
      EXPECT_FALSE(r.upper_at_border || r.lower_at_border);
      // The span covers most of the visible finger: at least the region.
      EXPECT_GE(r.last_column - r.first_column + 1, s->crop_width * 9 / 10);
      const Truth t = truth_in_span(g, r);
      ASSERT_GE(t.columns, 10);
      const double found_deg = std::atan(q16(r.midline.slope_q16)) * 180.0 / 3.14159265358979;
      EXPECT_NEAR(found_deg, std::atan(t.slope) * 180.0 / 3.14159265358979, 0.5);
      const double centre = (r.first_column + r.last_column) / 2.0;
      EXPECT_NEAR(q16(r.midline.at_q16(static_cast<std::int64_t>(centre))),
                  t.mid_at_centre + t.slope * (static_cast<std::int64_t>(centre) - centre), 2.0);
      // The visible edge lies a little inside the model's outline (the rim
      // falls off over its outer 6 % and the blur softens it); the crop is
      // 3/4 of the width high and 5/2 of it long.
      const double across = t.width * std::cos(std::atan(t.slope));
      EXPECT_LE(r.finger_across, across + 2.0);
      EXPECT_GE(r.finger_across, 0.9 * across);
      EXPECT_NEAR(r.height, 0.75 * r.finger_across, 0.5);
      // ... as far as the frame allows, less a quarter width at both ends.
      const double frame_length = (r.turned_width - 2 * (r.finger_width / 4)) * 65536.0 / r.cos_q16;
      EXPECT_NEAR(r.width, std::min(2.5 * r.finger_across, frame_length), 1.5);
    }
  }
}

}  // namespace
