// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Extraction and the cascade rebuilt stage by stage from the exported
// functions must end where the entry points end: the same template, the
// same decision.
#include <gtest/gtest.h>

#include <cstring>

#include "cli/templates.hpp"
#include "explain/explain.hpp"
#include "fingervein/template_layout.h"
#include "synth/synth.hpp"

namespace {

using fvtool::Grey;
using fvtool::Template;

Grey synthetic(int finger, int capture, int width, int height, const fvsynth::SynthParams &p = {}) {
  Grey g;
  g.width = width;
  g.height = height;
  g.pixels = fvsynth::render_capture(13, finger, capture, width, height, p);
  return g;
}

const fvexplain::Plane &plane(const fvexplain::Extraction &e, const std::string &name) {
  for (const fvexplain::Plane &p : e.planes)
    if (p.name == name) return p;
  throw std::runtime_error("no plane " + name);
}

TEST(Explain, StagedExtractionEndsInTheEntryPointsTemplate) {
  Grey blank;
  blank.width = 320;
  blank.height = 128;
  blank.pixels.assign(320 * 128, 128);
  Grey odd = synthetic(2, 1, 331, 97);
  odd.pixels[5] = 0;  // any content: the stages must agree on it too
  const Grey images[] = {synthetic(0, 0, 320, 128),
                         synthetic(1, 2, 240, 96),
                         synthetic(3, 0, 672, 380),
                         synthetic(4, 1, 81, 33),
                         odd,
                         blank};
  for (const Grey &image : images) {
    const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    fvexplain::Extraction e;
    ASSERT_EQ(fvexplain::ExplainExtraction(image.pixels.data(), image.width, image.height, e), "")
        << size;
    const Template t = fvtool::extract(image, size);
    EXPECT_EQ(e.template_bytes, t) << size;
    // The last planes are the template's planes.
    const fvtool::Planes planes = fvtool::unpack(t.data());
    const fvexplain::Plane &vein = plane(e, "spurs_cleared"), &dir = plane(e, "direction");
    EXPECT_TRUE(std::equal(planes.vein.begin(), planes.vein.end(), vein.bytes.begin())) << size;
    EXPECT_TRUE(std::equal(planes.direction.begin(), planes.direction.end(), dir.bytes.begin()))
        << size;
    // The rotated image holds the source turned a quarter anticlockwise.
    const fvexplain::Plane &rotated = e.planes.front();
    ASSERT_EQ(rotated.rows, image.width);
    EXPECT_EQ(rotated.at(image.width - 1, 0), image.pixels[0]) << size;
    EXPECT_EQ(rotated.at(0, image.height - 1),
              image.pixels[static_cast<size_t>(image.height) * image.width - 1])
        << size;
    const int veins = fvtool::inspect(t.data()).vein_pixels;
    EXPECT_EQ(vein.vein_pixels(), veins) << size;
    if (veins == 0) {
      // The stage named is the first binary one without a vein pixel.
      ASSERT_GE(e.emptied_by, 0) << size;
      const fvexplain::Plane &empty = e.planes[static_cast<size_t>(e.emptied_by)];
      EXPECT_TRUE(empty.binary());
      EXPECT_EQ(empty.vein_pixels(), 0);
      for (int i = 0; i < e.emptied_by; ++i) {
        if (e.planes[static_cast<size_t>(i)].binary()) {
          EXPECT_GT(e.planes[static_cast<size_t>(i)].vein_pixels(), 0);
        }
      }
    } else {
      EXPECT_EQ(e.emptied_by, -1) << size;
    }
  }
}

TEST(Explain, ExtractionRefusesWhatTheEntryPointRefuses) {
  const std::vector<uint8_t> pixels(3000 * 3000, 100);
  fvexplain::Extraction e;
  EXPECT_NE(fvexplain::ExplainExtraction(pixels.data(), 80, 40, e).find("too small"),
            std::string::npos);
  EXPECT_NE(fvexplain::ExplainExtraction(pixels.data(), 100, 32, e).find("too small"),
            std::string::npos);
  EXPECT_NE(fvexplain::ExplainExtraction(pixels.data(), 3000, 2808, e).find("too large"),
            std::string::npos);
  EXPECT_TRUE(e.planes.empty());
}

class ExplainPairs : public testing::Test {
 protected:
  // A record of three copies of one template.
  static fvtool::Record copies(const Template &t) {
    fvtool::Record r(fvtool::kRecordSize);
    for (size_t k = 0; k < 3; ++k) std::copy(t.begin(), t.end(), r.begin() + k * 5776);
    return r;
  }
  static Template capture(int finger, int index) {
    fvsynth::SynthParams p;
    p.rotation_deg = 1.0;
    p.roll_deg = 3.0;
    return fvtool::extract(synthetic(finger, index, 320, 128, p), "synthetic");
  }
};

TEST_F(ExplainPairs, DecisionEqualsVerify) {
  std::vector<fvtool::Record> records;
  std::vector<Template> probes;
  for (int f = 0; f < 5; ++f) {
    const Template a = capture(f, 0), b = capture(f, 1), c = capture(f, 2);
    fvtool::Record r;
    if (fvtool::fuse(a, b, c, r)) records.push_back(r);
    probes.push_back(capture(f, 3));
  }
  ASSERT_GE(records.size(), 2u);
  int matches = 0, gated = 0;
  for (const Template &probe : probes) {
    for (const fvtool::Record &record : records) {
      fvexplain::PairExplanation x;
      ASSERT_EQ(fvexplain::ExplainPair(probe.data(), record.data(), x), "");
      const fvtool::Decision d = fvtool::verify(probe.data(), record.data());
      EXPECT_EQ(x.match, d.match);
      EXPECT_EQ(x.decision, d.decision);
      for (int k = 0; k < 3; ++k) {
        const fvexplain::TemplateComparison &t = x.templates[static_cast<size_t>(k)];
        EXPECT_EQ(t.compared, k < d.compared);
        if (t.compared) {
          EXPECT_EQ(t.decision, d.distance[k]);
        }
        EXPECT_TRUE(t.consistent);
      }
      // The coarse score is the cascade's, and its shift was located.
      std::vector<uint8_t> p(fvtool::kTemplateSize), c(fvtool::kTemplateSize);
      XorEncryptDecrypt2(probe.data(), p.data(), 5776, 2);
      XorEncryptDecrypt2(record.data(), c.data(), 5776, 2);
      uint32_t score = 0;
      CompareZero(p.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET,
                  c.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET, &score);
      EXPECT_EQ(x.coarse.score, score);
      EXPECT_TRUE(x.coarse.shift_found);
      matches += x.match ? 1 : 0;
      gated += x.templates[1].compared ? 0 : 1;
    }
  }
  EXPECT_GT(matches, 0);
  EXPECT_GT(gated, 0);
}

TEST_F(ExplainPairs, CoarseShiftIsWhereTheSmallFeaturesAgree) {
  const Template t = capture(0, 0);
  std::vector<uint8_t> clear(fvtool::kTemplateSize);
  XorEncryptDecrypt2(t.data(), clear.data(), 5776, 2);
  // A probe whose SmallFeature is the record's moved by 3 rows and -2
  // columns (odd shifts: sub-positions of the grid), codes 1 + (i + j) % 3
  // where nothing comes in.
  const int s = 3, u = -2;
  std::vector<uint8_t> probe = clear;
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 16; ++j) {
      const int si = i + s, sj = j + u;
      probe[FV_TEMPLATE_SMALL_FEATURE_OFFSET + 16 * i + j] =
          si >= 0 && si < 40 && sj >= 0 && sj < 16
              ? clear[FV_TEMPLATE_SMALL_FEATURE_OFFSET + 16 * si + sj]
              : static_cast<uint8_t>(1 + (i + j) % 3);
    }
  }
  XorEncryptDecrypt(probe.data(), 5776, 2);
  const fvtool::Record record = copies(t);
  fvexplain::PairExplanation x;
  ASSERT_EQ(fvexplain::ExplainPair(probe.data(), record.data(), x), "");
  EXPECT_EQ(x.coarse.score, 0u);
  EXPECT_TRUE(x.coarse.shift_found);
  EXPECT_EQ(x.coarse.row_shift, s);
  EXPECT_EQ(x.coarse.column_shift, u);
}

TEST_F(ExplainPairs, BlankProbeIsRefusedBeforeAnyStage) {
  Grey flat;
  flat.width = 320;
  flat.height = 128;
  flat.pixels.assign(320 * 128, 128);
  const Template blank = fvtool::extract(flat, "flat");
  ASSERT_EQ(fvtool::inspect(blank.data()).vein_pixels, 0);
  const fvtool::Record r = copies(capture(1, 0));
  fvexplain::PairExplanation x;
  ASSERT_EQ(fvexplain::ExplainPair(blank.data(), r.data(), x), "");
  EXPECT_TRUE(x.probe_blank);
  EXPECT_FALSE(x.match);
  EXPECT_FALSE(x.templates[0].compared);
  EXPECT_EQ(fvtool::identify(blank.data(), r.data(), 1), 0);
}

}  // namespace
