// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Full-frame synthetic captures: the finger region is the crop-mode capture,
// the ground-truth geometry describes the image, and the tool writes frames,
// matching crops and the manifest.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fingervein/fingervein.h"
#include "synth/synth.hpp"

namespace {

constexpr int kCropW = 320, kCropH = 128;

uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

uint8_t pixel(const fvsynth::FrameCapture &fc, int x, int y) {
  return fc.pixels[static_cast<size_t>(y) * fc.geometry.width + x];
}

// Bilinear sample of the frame at continuous coordinates (fx, fy).
double sample(const fvsynth::FrameCapture &fc, double fx, double fy) {
  const double x = fx - 0.5, y = fy - 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double ax = x - x0, ay = y - y0;
  auto at = [&](int xx, int yy) {
    xx = std::min(std::max(xx, 0), fc.geometry.width - 1);
    yy = std::min(std::max(yy, 0), fc.geometry.height - 1);
    return static_cast<double>(pixel(fc, xx, yy));
  };
  return (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x0 + 1, y0)) +
         ay * ((1 - ax) * at(x0, y0 + 1) + ax * at(x0 + 1, y0 + 1));
}

// Mean and largest absolute difference between the crop-mode capture and the
// frame's finger region read back through the geometry (the crop rectangle
// turned by the tilt about its centre), away from the region's border where
// the capture's blur sees its edge.
struct Difference {
  double mean = 0, max = 0;
};

Difference region_difference(const fvsynth::FrameCapture &fc, const std::vector<uint8_t> &crop) {
  const fvsynth::FrameGeometry &g = fc.geometry;
  const double t = g.tilt_deg * 3.141592653589793 / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  Difference d;
  long count = 0;
  for (int y = 8; y < kCropH - 8; ++y) {
    for (int x = 8; x < kCropW - 8; ++x) {
      const double ax = x + 0.5 - 0.5 * kCropW, ay = y + 0.5 - 0.5 * kCropH;
      const double v = sample(fc, g.centre_x + c * ax - s * ay, g.centre_y + s * ax + c * ay);
      const double e = std::fabs(v - crop[static_cast<size_t>(y) * kCropW + x]);
      d.mean += e;
      d.max = std::max(d.max, e);
      ++count;
    }
  }
  d.mean /= static_cast<double>(count);
  return d;
}

TEST(SynthFrame, SameInputsGiveIdenticalFramesAndEveryInputMatters) {
  const auto a = fvsynth::render_frame(7, 3, 1, kCropW, kCropH);
  const auto b = fvsynth::render_frame(7, 3, 1, kCropW, kCropH);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.geometry.tilt_deg, b.geometry.tilt_deg);
  EXPECT_EQ(a.geometry.crop_y, b.geometry.crop_y);
  EXPECT_EQ(a.geometry.tip_x, b.geometry.tip_x);
  EXPECT_NE(a.pixels, fvsynth::render_frame(8, 3, 1, kCropW, kCropH).pixels);
  EXPECT_NE(a.pixels, fvsynth::render_frame(7, 4, 1, kCropW, kCropH).pixels);
  EXPECT_NE(a.pixels, fvsynth::render_frame(7, 3, 2, kCropW, kCropH).pixels);
}

// Any change of the frames (and so of every figure measured on them) shows
// up here; the crop-mode reference lives in synth_test.cpp.
TEST(SynthFrame, ReferenceFrameIsStable) {
  const auto fc = fvsynth::render_frame(7, 0, 0, kCropW, kCropH, fvsynth::variation("harsh"));
  ASSERT_EQ(fc.geometry.width, 640);
  ASSERT_EQ(fc.geometry.height, 320);
  ASSERT_EQ(fc.pixels.size(), 640u * 320u);
  EXPECT_EQ(fnv1a(fc.pixels), 3605475268817610118ull) << std::hex << fnv1a(fc.pixels);
}

TEST(SynthFrame, FrameSizeDefaultsFollowTheCropAndOptionsOverrideThem) {
  int w = 0, h = 0;
  fvsynth::frame_size(320, 128, fvsynth::FrameParams(), w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 320);
  fvsynth::FrameParams fp;
  fp.width = 500;
  fp.height = 300;
  const auto fc = fvsynth::render_frame(1, 0, 0, kCropW, kCropH, fvsynth::SynthParams(), fp);
  EXPECT_EQ(fc.geometry.width, 500);
  EXPECT_EQ(fc.geometry.height, 300);
  EXPECT_EQ(fc.pixels.size(), 500u * 300u);
}

// The finger region of a frame is the crop-mode capture (where the
// fingertip's rounding lies beyond it).  Without tilt it sits on whole
// pixels: without noise it is the same image (up to a rounding step of the
// slope), with noise it differs by the noise only.  With tilt it is found
// where the geometry says, up to noise and interpolation.  Another finger
// read the same way is far off.
TEST(SynthFrame, FingerRegionIsTheCropModeCapture) {
  struct Case {
    double tilt, noise;
    double mean_limit, max_limit;
  };
  const Case cases[] = {{0.0, 0.0, 0.1, 1.0}, {0.0, 2.5, 4.0, 255.0}, {8.0, 2.5, 5.0, 255.0}};
  for (const Case &k : cases) {
    fvsynth::SynthParams p;
    p.noise_sigma = k.noise;
    fvsynth::FrameParams fp;
    fp.tilt_deg = k.tilt;
    fp.tip_min = 120.0;  // beyond the rounding, 0.6 finger thicknesses long
    for (int capture = 0; capture < 3; ++capture) {
      SCOPED_TRACE("tilt " + std::to_string(k.tilt) + " noise " + std::to_string(k.noise) +
                   " capture " + std::to_string(capture));
      const auto fc = fvsynth::render_frame(3, 2, capture, kCropW, kCropH, p, fp);
      const Difference same =
          region_difference(fc, fvsynth::render_capture(3, 2, capture, kCropW, kCropH, p));
      EXPECT_LT(same.mean, k.mean_limit);
      EXPECT_LE(same.max, k.max_limit);
      EXPECT_GT(
          region_difference(fc, fvsynth::render_capture(3, 5, capture, kCropW, kCropH, p)).mean,
          10.0);
      if (k.tilt == 0.0) {
        EXPECT_EQ(fc.geometry.tilt_deg, 0.0);
      }
    }
  }
}

// The manifest describes the image: dark background above and below the
// finger edges and beyond the fingertip, bright tissue between the edges,
// tilt within its range, the fingertip inside the frame for some captures
// and outside for others.
TEST(SynthFrame, GeometryMatchesTheImage) {
  const fvsynth::FrameParams fp;
  const int margin = 8;  // blur halo around the finger, px
  int tips_inside = 0, captures = 0;
  for (int finger = 0; finger < 4; ++finger) {
    for (int capture = 0; capture < 4; ++capture, ++captures) {
      // The blur halo allowed for here was measured on the harsh variation.
      const auto fc =
          fvsynth::render_frame(11, finger, capture, kCropW, kCropH, fvsynth::variation("harsh"));
      const fvsynth::FrameGeometry &g = fc.geometry;
      SCOPED_TRACE("finger " + std::to_string(finger) + " capture " + std::to_string(capture));
      EXPECT_LE(std::fabs(g.tilt_deg), fp.tilt_deg);
      EXPECT_NEAR(g.axis_x, g.centre_x, 2.0);
      tips_inside += g.tip_in_frame ? 1 : 0;
      ASSERT_FALSE(g.edges.empty());
      for (const auto &e : g.edges) {
        if (e.top < 0) {  // no finger: beyond the tip
          EXPECT_TRUE(g.tip_in_frame) << "column " << e.x;
          EXPECT_GT(e.x, g.tip_x - 1.0) << "column " << e.x;
          if (e.x < g.tip_x + margin) continue;
          for (int y = 0; y < g.height; ++y) ASSERT_LT(pixel(fc, e.x, y), 40) << e.x << "," << y;
          continue;
        }
        ASSERT_LT(e.top, e.bottom);
        for (int y = 0; y < static_cast<int>(e.top) - margin; ++y)
          ASSERT_LT(pixel(fc, e.x, y), 40) << "above, column " << e.x << " row " << y;
        for (int y = static_cast<int>(e.bottom) + margin; y < g.height; ++y)
          ASSERT_LT(pixel(fc, e.x, y), 40) << "below, column " << e.x << " row " << y;
        if (e.bottom - e.top > 40.0) {
          int brightest = 0;
          for (int y = static_cast<int>(e.top); y <= static_cast<int>(e.bottom); ++y)
            brightest = std::max(brightest, static_cast<int>(pixel(fc, e.x, y)));
          EXPECT_GT(brightest, 70) << "column " << e.x;
        }
      }
    }
  }
  EXPECT_GT(tips_inside, 0);
  EXPECT_LT(tips_inside, captures);
}

TEST(SynthFrame, ExtractionAcceptsAFullFrame) {
  const auto fc = fvsynth::render_frame(5, 1, 0, kCropW, kCropH);
  std::array<uint8_t, FV_TEMPLATE_SIZE> t{};
  // The library prints progress lines on standard output.
  testing::internal::CaptureStdout();
  const int rc =
      VynorImgExtractFeature(fc.pixels.data(), fc.geometry.width, fc.geometry.height, t.data());
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
}

TEST(SynthFrame, RejectsUnusableFrames) {
  const fvsynth::SynthParams p;
  fvsynth::FrameParams small, tilt, tip, falloff;
  small.width = kCropW - 1;
  tilt.tilt_deg = -1.0;
  tip.tip_min = 100.0;
  tip.tip_max = 50.0;
  falloff.falloff_max = 1.0;
  for (const fvsynth::FrameParams &fp : {small, tilt, tip, falloff})
    EXPECT_THROW(fvsynth::render_frame(1, 0, 0, kCropW, kCropH, p, fp), std::invalid_argument);
  EXPECT_THROW(fvsynth::render_frame(1, -1, 0, kCropW, kCropH), std::invalid_argument);
}

// A sensor delivering the finger along the height gives the frame along the
// width turned a quarter clockwise (hand side at the top, tip towards the
// bottom), with the same geometry in the frame along the width.
TEST(SynthFrame, AlongTheHeightIsTheFrameAlongTheWidthTurned) {
  fvsynth::FrameParams along, upright;
  along.width = 360;  // along the finger
  along.height = 300;
  upright.width = 300;
  upright.height = 360;
  upright.along_height = true;
  const auto a = fvsynth::render_frame(6, 2, 1, 240, 96, fvsynth::SynthParams(), along);
  const auto u = fvsynth::render_frame(6, 2, 1, 240, 96, fvsynth::SynthParams(), upright);
  ASSERT_EQ(u.geometry.width, 300);
  ASSERT_EQ(u.geometry.height, 360);
  EXPECT_TRUE(u.geometry.along_height);
  for (int y = 0; y < 360; ++y) {
    for (int x = 0; x < 300; ++x) {
      ASSERT_EQ(pixel(u, x, y), a.pixels[static_cast<size_t>(300 - 1 - x) * 360 + y])
          << x << "," << y;
    }
  }
  EXPECT_EQ(u.geometry.tilt_deg, a.geometry.tilt_deg);
  EXPECT_EQ(u.geometry.tip_x, a.geometry.tip_x);
  EXPECT_EQ(u.geometry.edges.size(), a.geometry.edges.size());
  int w = 0, h = 0;
  fvsynth::frame_size(240, 96, fvsynth::FrameParams{0, 0, true}, w, h);
  EXPECT_EQ(w, 240);  // 5/2 of the region's height across
  EXPECT_EQ(h, 480);  // twice its width along
}

TEST(SynthFrame, NoiseFramesAreUniformAndDeterministic) {
  const auto a = fvsynth::render_noise_frame(3, 1, 2, 1024, 512);
  EXPECT_EQ(a, fvsynth::render_noise_frame(3, 1, 2, 1024, 512));
  EXPECT_NE(a, fvsynth::render_noise_frame(3, 1, 3, 1024, 512));
  ASSERT_EQ(a.size(), 1024u * 512u);
  std::array<int, 256> histogram{};
  for (uint8_t v : a) ++histogram[v];
  for (int v = 0; v < 256; ++v) EXPECT_NEAR(histogram[v], 2048, 400) << v;
  EXPECT_THROW(fvsynth::render_noise_frame(3, 0, 0, 15, 512), std::invalid_argument);
  EXPECT_THROW(fvsynth::render_noise_frame(3, 0, 0, 8001, 512), std::invalid_argument);
  EXPECT_THROW(fvsynth::render_noise_frame(3, -1, 0, 64, 64), std::invalid_argument);
}

// Each sensor geometry delivers frames of its documented size, and its
// finger lies as documented: along the height with the tip inside the
// frame, out of both ends of a low-resolution frame, or with both edges at
// or beyond the border of a frame it fills.
TEST(SynthFrame, SensorGeometries) {
  struct Case {
    const char *name;
    int width, height;
  };
  const Case cases[] = {{"along-width", 640, 320},
                        {"along-height", 640, 480},
                        {"low-res", 320, 240},
                        {"fills-frame", 665, 250},
                        {"noise", 2048, 1024}};
  ASSERT_EQ(fvsynth::sensor_geometries().size(), std::size(cases));
  EXPECT_EQ(fvsynth::sensor_geometry("no-such-sensor"), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fvsynth::SensorGeometry *s = fvsynth::sensor_geometry(c.name);
    ASSERT_NE(s, nullptr);
    int w = 0, h = 0;
    fvsynth::frame_size(s->crop_width, s->crop_height, s->frame, w, h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    if (s->noise) continue;
    for (int finger = 0; finger < 3; ++finger) {
      const auto g = fvsynth::render_frame(2, finger, finger, s->crop_width, s->crop_height,
                                           s->params, s->frame)
                         .geometry;
      ASSERT_EQ(g.width, c.width);
      ASSERT_EQ(g.height, c.height);
      EXPECT_EQ(g.along_height, std::string(c.name) == "along-height");
      const std::string name = c.name;
      if (name == "along-height" || name == "low-res" || name == "fills-frame") {
        EXPECT_EQ(g.tip_in_frame, name == "along-height") << finger;
      }
      if (name == "fills-frame") {
        // The edge list holds the first and last finger rows inside the
        // frame: at its first and last row (0.125 and 249.875) where the
        // outline lies at or beyond the border.
        int at_border = 0;
        for (const auto &e : g.edges) at_border += e.top < 1.0 && e.bottom > 249.0 ? 1 : 0;
        EXPECT_GE(at_border * 2, static_cast<int>(g.edges.size())) << finger;
      }
    }
  }
}

// ---- the tool --------------------------------------------------------------

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SynthFrameTool : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fvsynth-frame.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) {
      EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
  }
  int run(const std::string &args) {
    const std::string cmd = std::string("'") + FV_TOOL_PATH + "' synth " + args + " >'" + dir_ +
                            "/out.txt' 2>'" + dir_ + "/err.txt'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir_;
};

TEST_F(SynthFrameTool, WritesFramesMatchingCropsAndTheManifest) {
  const std::string common =
      "--fingers 2 --captures 2 --seed 4 --width 240 --height 96 --format pgm";
  ASSERT_EQ(run("-o '" + dir_ + "/frames' --full-frame --crops '" + dir_ + "/crops' " + common), 0)
      << read_file(dir_ + "/err.txt");
  ASSERT_EQ(run("-o '" + dir_ + "/plain' " + common), 0);
  const nlohmann::json m = nlohmann::json::parse(read_file(dir_ + "/frames/frames.json"));
  EXPECT_EQ(m["frame_width"], 480);
  EXPECT_EQ(m["frame_height"], 240);
  ASSERT_EQ(m["captures"].size(), 4u);
  for (const auto &c : m["captures"]) {
    const std::string name = c["name"];
    const std::string crop = read_file(dir_ + "/crops/" + name);
    ASSERT_FALSE(crop.empty()) << name;
    EXPECT_EQ(crop, read_file(dir_ + "/plain/" + name)) << name;
    const std::string frame = read_file(dir_ + "/frames/" + name);
    EXPECT_EQ(frame.rfind("P5\n480 240\n255\n", 0), 0u) << name;
    const auto g = fvsynth::render_frame(4, c["finger"], c["capture"], 240, 96).geometry;
    EXPECT_NEAR(c["tilt_deg"].get<double>(), g.tilt_deg, 1e-3) << name;
    EXPECT_EQ(c["crop_y"], g.crop_y) << name;
    EXPECT_EQ(c["edges"].size(), g.edges.size()) << name;
  }
  EXPECT_TRUE(nlohmann::json::parse(read_file(dir_ + "/frames/synth.json")).contains("full_frame"));
}

TEST_F(SynthFrameTool, CropsNeedFullFrame) {
  EXPECT_EQ(run("-o '" + dir_ + "/x' --crops '" + dir_ + "/y' --fingers 1 --captures 1"), 2);
  EXPECT_EQ(run("-o '" + dir_ + "/x' --full-frame --crops '" + dir_ + "/x' --fingers 1"), 2);
  EXPECT_EQ(run("-o '" + dir_ + "/x' --full-frame --frame-width 100 --fingers 1"), 2);
}

// `--sensor` sets the region, frame and finger of a kind of sensor; an
// option given explicitly still applies.
TEST_F(SynthFrameTool, SensorGeometries) {
  ASSERT_EQ(run("-o '" + dir_ + "/up' --sensor along-height --fingers 1 --captures 2 --format pgm"),
            0)
      << read_file(dir_ + "/err.txt");
  const nlohmann::json m = nlohmann::json::parse(read_file(dir_ + "/up/frames.json"));
  EXPECT_EQ(m["frame_width"], 640);
  EXPECT_EQ(m["frame_height"], 480);
  EXPECT_EQ(m["along_height"], true);
  EXPECT_EQ(m["sensor"], "along-height");
  EXPECT_EQ(m["crop_height"], 192);
  EXPECT_EQ(read_file(dir_ + "/up/f0000_c1.pgm").rfind("P5\n640 480\n255\n", 0), 0u);
  ASSERT_EQ(run("-o '" + dir_ +
                "/wide' --sensor low-res --frame-width 400 --fingers 1 "
                "--captures 1 --format pgm"),
            0)
      << read_file(dir_ + "/err.txt");
  EXPECT_EQ(read_file(dir_ + "/wide/f0000_c0.pgm").rfind("P5\n400 240\n255\n", 0), 0u);
  // A named model draws the veins and the captures' variation; the finger's
  // thickness stays the sensor's, whichever model is named.
  for (const std::string variation : {"calibrated", "faint"}) {
    const std::string out = dir_ + "/filled-" + variation;
    ASSERT_EQ(run("-o '" + out + "' --sensor fills-frame --variation " + variation +
                  " --fingers 1 --captures 1 --format pgm"),
              0)
        << read_file(dir_ + "/err.txt");
    const nlohmann::json p = nlohmann::json::parse(read_file(out + "/synth.json"));
    EXPECT_EQ(p["finger_thickness"],
              fvsynth::sensor_geometry("fills-frame")->params.finger_thickness)
        << variation;
    EXPECT_EQ(p["vein_contrast"], fvsynth::variation(variation).vein_contrast) << variation;
  }
  ASSERT_EQ(run("-o '" + dir_ +
                "/noise' --sensor noise --frame-width 256 --frame-height 128 "
                "--fingers 1 --captures 2 --format pgm"),
            0)
      << read_file(dir_ + "/err.txt");
  const nlohmann::json n = nlohmann::json::parse(read_file(dir_ + "/noise/frames.json"));
  EXPECT_EQ(n["finger_present"], false);
  ASSERT_EQ(n["captures"].size(), 2u);
  EXPECT_EQ(read_file(dir_ + "/noise/f0000_c1.pgm").rfind("P5\n256 128\n255\n", 0), 0u);
  EXPECT_EQ(run("-o '" + dir_ + "/n2' --sensor noise --crops '" + dir_ + "/c2' --fingers 1"), 2);
  EXPECT_EQ(run("-o '" + dir_ + "/n3' --sensor no-such-sensor --fingers 1"), 2);
}

}  // namespace
