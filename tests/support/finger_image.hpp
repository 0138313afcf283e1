// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Procedurally drawn grey finger images for end-to-end tests.
//
//   std::vector<uint8_t> img = fv_test::draw_finger(320, 120, finger, capture);
//
// gives width x height bytes, line after line (pixel (x, y) at y * width + x),
// ready for VynorImgExtractFeature: a bright finger lying along the image
// width, darker towards its two edges and dark outside, crossed by three or
// four dark vein curves with a few branches.  `finger` chooses the vein
// pattern (and the finger's exact position); `capture` chooses one capture of
// that finger: capture 0 is the reference pose, every other capture shifts the
// finger by up to 3 pixels along and 2 across, turns it by up to 1.2 degrees
// and adds its own sensor noise, so that captures of one finger are similar
// and different fingers are not.  The same arguments always give the same
// bytes, on every platform: only exactly rounded double operations (+ - * /
// sqrt) and a fixed integer generator are used.
//
// At 320 x 120 an extraction keeps a skeleton of a few hundred pixels, and an
// enrolment record fused from captures 0, 1 and 2 of a finger identifies its
// later captures (checked for fingers 1 to 6, captures 3 to 5).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace fv_test {

// The default capture size.
inline constexpr std::int32_t kFingerWidth = 320;
inline constexpr std::int32_t kFingerHeight = 120;

namespace finger_detail {

// splitmix32-style hash: a fixed integer generator independent of the
// standard library.
inline std::uint32_t mix(std::uint32_t x) {
  x += 0x9E3779B9u;
  x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
  x = (x ^ (x >> 13)) * 0xC2B2AE35u;
  return x ^ (x >> 16);
}

struct Random {
  std::uint32_t state;
  std::uint32_t next() { return state = mix(state); }
  // Uniform in [lo, hi).
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 8) / 16777216.0;
  }
};

// Catmull-Rom interpolation of control values spaced `step` apart.
inline double curve(const std::vector<double> &knots, double step, double u) {
  double t = u / step;
  if (t < 0) t = 0;
  const double last = static_cast<double>(knots.size()) - 1.001;
  if (t > last) t = last;
  const std::size_t i = static_cast<std::size_t>(t);
  const double f = t - static_cast<double>(i);
  const double p0 = knots[i > 0 ? i - 1 : 0], p1 = knots[i], p2 = knots[i + 1];
  const double p3 = knots[i + 2 < knots.size() ? i + 2 : i + 1];
  return p1 +
         0.5 * f * (p2 - p0 + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 + f * (3 * (p1 - p2) + p3 - p0)));
}

struct Vein {
  double u0, u1;              // extent along the finger
  std::vector<double> knots;  // offset across the finger, every `step` pixels
  double step, width, depth;
};

}  // namespace finger_detail

inline std::vector<std::uint8_t> draw_finger(std::int32_t width = kFingerWidth,
                                             std::int32_t height = kFingerHeight,
                                             std::uint32_t finger = 1, std::uint32_t capture = 0) {
  using namespace finger_detail;
  const double w = width, h = height;
  Random rng{mix(finger * 2654435761u + 12345u)};

  // The finger in its own frame: u along it, v across it from its centre.
  const double centre = h / 2 + rng.uniform(-0.03, 0.03) * h;
  const double half = h * rng.uniform(0.44, 0.48);
  std::vector<Vein> veins;
  const int mains = 3 + static_cast<int>(rng.next() % 2);
  for (int k = 0; k < mains; ++k) {
    Vein v;
    v.u0 = rng.uniform(0.0, 0.15) * w;
    v.u1 = rng.uniform(0.85, 1.0) * w;
    v.step = w / 6;
    const double lane = (-0.6 + 1.2 * (k + 0.5) / mains) * half;
    for (int i = 0; i < 8; ++i) v.knots.push_back(lane + rng.uniform(-0.22, 0.22) * half);
    v.width = rng.uniform(7.0, 9.0);
    v.depth = rng.uniform(45.0, 65.0);
    veins.push_back(v);
  }
  const int branches = 2 + static_cast<int>(rng.next() % 3);
  for (int k = 0; k < branches; ++k) {
    const Vein &from = veins[rng.next() % veins.size()];
    Vein v;
    v.u0 = rng.uniform(0.2, 0.6) * w;
    v.u1 = v.u0 + rng.uniform(0.15, 0.3) * w;
    v.step = (v.u1 - v.u0) / 3;
    const double start = curve(from.knots, from.step, v.u0);
    const double end = rng.uniform(-0.7, 0.7) * half;
    // Knots relative to the branch start, rising from the parent vein.
    for (int i = 0; i < 5; ++i) {
      const double t = (i - 1) / 3.0;
      v.knots.push_back(start + (end - start) * (t < 0 ? 0 : t > 1 ? 1 : t));
    }
    v.width = rng.uniform(6.0, 7.5);
    v.depth = rng.uniform(40.0, 55.0);
    veins.push_back(v);
  }

  // The capture's pose: shift (dx, dy) and a small turn a about the centre,
  // with cos and sin from their series (|a| <= 0.02).
  double dx = 0, dy = 0, a = 0;
  Random pose{mix(finger * 40503u + capture * 977u + 7u)};
  if (capture != 0) {
    dx = static_cast<double>(pose.next() % 7) - 3;
    dy = static_cast<double>(pose.next() % 5) - 2;
    a = (static_cast<double>(pose.next() % 5) - 2) * 0.01;
  }
  const double ca = 1 - a * a / 2, sa = a - a * a * a / 6;
  const double cx = w / 2, cy = h / 2;

  std::vector<double> dark(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0);
  for (const Vein &v : veins) {
    const double origin = &v - veins.data() < mains ? 0 : v.u0;
    for (double u = v.u0; u <= v.u1; u += 0.5) {
      const double along = u, across = centre + curve(v.knots, v.step, u - origin);
      // Finger frame to image: turn about the image centre, then shift.
      const double x = cx + (along - cx) * ca - (across - cy) * sa + dx;
      const double y = cy + (along - cx) * sa + (across - cy) * ca + dy;
      const int reach = static_cast<int>(v.width) + 1;
      for (int py = static_cast<int>(y) - reach; py <= static_cast<int>(y) + reach; ++py) {
        if (py < 0 || py >= height) continue;
        for (int px = static_cast<int>(x) - reach; px <= static_cast<int>(x) + reach; ++px) {
          if (px < 0 || px >= width) continue;
          const double d2 = ((px - x) * (px - x) + (py - y) * (py - y)) / (v.width * v.width);
          if (d2 >= 1) continue;
          const double s = v.depth * (1 - d2) * (1 - d2);
          double &cell = dark[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(px)];
          if (s > cell) cell = s;
        }
      }
    }
  }

  std::vector<std::uint8_t> image(dark.size());
  Random noise{mix(finger * 7919u + capture * 104729u + 3u)};
  for (std::int32_t py = 0; py < height; ++py) {
    for (std::int32_t px = 0; px < width; ++px) {
      // Image to finger frame: undo the shift, turn back.
      const double x = px - dx - cx, y = py - dy - cy;
      const double along = cx + x * ca + y * sa, across = cy - x * sa + y * ca;
      const double t = (across - centre) / half;
      double g = 22;
      if (t > -1 && t < 1) {
        const double body = 1 - t * t;  // bright in the middle, dark at the edges
        g += (150 + 20 * along / w) * body;
        g -= dark[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(px)] *
             std::sqrt(body);
      }
      g += static_cast<double>(noise.next() % 7) - 3;
      image[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(px)] =
          static_cast<std::uint8_t>(g < 0     ? 0
                                    : g > 255 ? 255
                                              : static_cast<int>(g + 0.5));
    }
  }
  return image;
}

}  // namespace fv_test
