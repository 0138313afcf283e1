// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Full-frame captures of known geometry for the localisation tests: a bright
// finger band (brighter along its midline, darker towards its smooth edges,
// with two dark vein curves) on a dark, noisy background.
//
//   FrameLayout layout;  layout.tilt = 0.05;  layout.offset = -6;
//   std::vector<uint8_t> frame = draw_frame(layout);
//
// The midline passes through (width / 2, height / 2 + offset) with slope
// `tilt` (y grows downwards); the finger is `thickness` pixels across its
// midline.  With tip >= 0 the finger ends in a round fingertip whose far end
// lies at column tip on the midline, and the frame is background beyond it.
// The tests compare geometry within tolerances, so the frames need not be
// bit-identical across platforms.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace roi_test {

struct FrameLayout {
  std::int32_t width = 400;
  std::int32_t height = 200;
  double tilt = 0.0;         // midline slope, dy / dx
  double offset = 0.0;       // midline below the frame's centre, pixels
  double thickness = 110.0;  // finger width across the midline, pixels
  double tip = -1.0;         // column of the fingertip's far end; < 0: none
  double background = 22.0;  // mean grey level outside the finger
  double peak = 200.0;       // grey level on the midline
  double noise = 6.0;        // background and finger noise, +- grey levels
  std::uint32_t seed = 1;
};

// Upper and lower edge of the finger at column x (continuous coordinates).
inline double midline_at(const FrameLayout &s, double x) {
  return s.height / 2.0 + s.offset + s.tilt * (x - s.width / 2.0);
}
inline double half_height_at(const FrameLayout &s) {
  return s.thickness / 2.0 * std::sqrt(1.0 + s.tilt * s.tilt);  // vertical half width
}

inline std::vector<std::uint8_t> draw_frame(const FrameLayout &s) {
  const double norm = std::sqrt(1.0 + s.tilt * s.tilt);
  const double c = 1.0 / norm, sn = s.tilt / norm;
  const double cx = s.width / 2.0, cy = s.height / 2.0 + s.offset;
  const double hw = s.thickness / 2.0;
  // Along-finger coordinate of the fingertip's far end, and of its cap centre.
  const double tip_a = s.tip >= 0 ? (s.tip - cx) / c : 1e30;
  const double cap_a = tip_a - hw;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(s.width) * s.height);
  std::uint32_t state = s.seed * 2654435761u + 12345u;
  auto noise = [&]() {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0) * s.noise;
  };
  for (std::int32_t y = 0; y < s.height; ++y) {
    for (std::int32_t x = 0; x < s.width; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double a = dx * c + dy * sn, b = -dx * sn + dy * c;
      // Signed distance to the outline (negative inside) and the distance
      // from the midline as a fraction of the half width.
      double d = std::fabs(b) - hw, r = std::fabs(b) / hw;
      if (a > cap_a) {
        const double e = std::sqrt((a - cap_a) * (a - cap_a) + b * b);
        d = e - hw;
        r = e / hw;
      }
      // Smooth edge over about 3 pixels.
      double inside = 0.5 - d / 3.0;
      inside = inside < 0 ? 0 : (inside > 1 ? 1 : inside);
      inside = inside * inside * (3 - 2 * inside);
      const double rim = r < 1 ? std::sqrt(1 - r * r) : 0;
      double finger = s.background + (s.peak - s.background) * (0.45 + 0.55 * rim);
      // Two dark veins wandering about the midline.
      const double v1 = b - hw * 0.35 * std::sin(a / 37.0),
                   v2 = b + hw * 0.3 * std::sin(a / 53.0 + 1);
      if (std::fabs(v1) < 3 || std::fabs(v2) < 2.5) finger *= 0.8;
      const double g = s.background + inside * (finger - s.background) + noise();
      frame[static_cast<std::size_t>(y) * s.width + x] =
          static_cast<std::uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g + 0.5));
    }
  }
  return frame;
}

}  // namespace roi_test
