// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "synth/synth.hpp"

namespace {

uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

double mean_row(const std::vector<uint8_t> &img, int width, int y) {
  double s = 0;
  for (int x = 0; x < width; ++x) s += img[static_cast<size_t>(y * width + x)];
  return s / width;
}

TEST(Synth, SameInputsGiveIdenticalBytesAndEveryInputMatters) {
  const auto a = fvsynth::render_capture(7, 3, 1, 320, 128);
  EXPECT_EQ(a, fvsynth::render_capture(7, 3, 1, 320, 128));
  EXPECT_NE(a, fvsynth::render_capture(8, 3, 1, 320, 128));  // seed
  EXPECT_NE(a, fvsynth::render_capture(7, 4, 1, 320, 128));  // finger
  EXPECT_NE(a, fvsynth::render_capture(7, 3, 2, 320, 128));  // capture
  fvsynth::SynthParams p;
  p.noise_sigma = 0.0;
  EXPECT_NE(a, fvsynth::render_capture(7, 3, 1, 320, 128, p));
}

// The bytes of a reference capture: any change of the generator's output
// (which would change every published synthetic result) shows up here.
// Each named variation renders exactly what it rendered when it was the
// generator's defaults (harsh first, then faint), and the defaults stay what
// they are.
TEST(Synth, ReferenceCaptureIsStable) {
  const auto harsh = fvsynth::render_capture(7, 0, 0, 320, 128, fvsynth::variation("harsh"));
  ASSERT_EQ(harsh.size(), 320u * 128u);
  EXPECT_EQ(fnv1a(harsh), 982277594002424397ull) << fnv1a(harsh);
  const auto faint = fvsynth::render_capture(7, 0, 0, 320, 128, fvsynth::variation("faint"));
  EXPECT_EQ(fnv1a(faint), 12755271685884921289ull) << fnv1a(faint);
  const auto calibrated = fvsynth::render_capture(7, 0, 0, 320, 128);
  EXPECT_EQ(fnv1a(calibrated), 12935696335123048370ull) << fnv1a(calibrated);
  EXPECT_EQ(fvsynth::render_capture(7, 0, 0, 320, 128, fvsynth::variation("calibrated")),
            calibrated);
  EXPECT_THROW(fvsynth::variation("gentle"), std::invalid_argument);
}

// The finger is brightest in the middle.  The earlier variations show the
// whole finger, dark background above and below it; the defaults show its
// middle, as the finger localisation crops it from a frame, so that tissue
// fills the capture and the outline lies beyond its edges.
TEST(Synth, FingerIsBrightInTheMiddleAndItsOutlineWhereTheModelPutsIt) {
  struct Case {
    const char *variation;
    double edge_min, edge_max;  // mean grey of the rows next to the top and bottom
  };
  const Case cases[] = {{"faint", 0.0, 40.0}, {"harsh", 0.0, 40.0}, {"calibrated", 90.0, 170.0}};
  for (const Case &k : cases) {
    for (int finger = 0; finger < 6; ++finger) {
      SCOPED_TRACE(std::string(k.variation) + " finger " + std::to_string(finger));
      const int w = 320, h = 128;
      const auto img =
          fvsynth::render_capture(11, finger, 0, w, h, fvsynth::variation(k.variation));
      const double middle = mean_row(img, w, h / 2);
      EXPECT_GT(middle, 110.0);
      for (const int y : {1, h - 2}) {
        const double edge = mean_row(img, w, y);
        EXPECT_GE(edge, k.edge_min) << "row " << y;
        EXPECT_LE(edge, k.edge_max) << "row " << y;
        EXPECT_LT(edge, middle - 10.0) << "row " << y;
      }
    }
  }
}

TEST(Synth, VeinsDarkenTheFinger) {
  fvsynth::SynthParams veins, none;
  none.vein_contrast = 0.0;
  const int w = 320, h = 128;
  const auto a = fvsynth::render_capture(5, 2, 0, w, h, veins);
  const auto b = fvsynth::render_capture(5, 2, 0, w, h, none);
  long darker = 0, lighter = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    darker += a[i] + 8 < b[i] ? 1 : 0;
    lighter += a[i] > b[i] + 8 ? 1 : 0;
  }
  EXPECT_GT(darker, static_cast<long>(a.size() / 20));  // visible vein pixels
  EXPECT_LT(lighter, static_cast<long>(a.size() / 200));
}

TEST(Synth, RejectsUnusableArguments) {
  fvsynth::SynthParams bad_veins;
  bad_veins.main_veins_min = 4;
  bad_veins.main_veins_max = 2;
  EXPECT_THROW(fvsynth::render_capture(1, 0, 0, 15, 128), std::invalid_argument);
  EXPECT_THROW(fvsynth::render_capture(1, -1, 0, 320, 128), std::invalid_argument);
  EXPECT_THROW(fvsynth::render_capture(1, 0, 0, 320, 128, bad_veins), std::invalid_argument);
}

TEST(Synth, OwnSineAndExponentialAreAccurate) {
  for (double x = -20.0; x <= 20.0; x += 0.0137) EXPECT_NEAR(fvsynth::sine(x), std::sin(x), 1e-9);
  for (double x = -10.0; x <= 0.0; x += 0.0113)
    EXPECT_NEAR(fvsynth::exp_neg(x) / std::exp(x), 1.0, 1e-3) << x;
}

}  // namespace
