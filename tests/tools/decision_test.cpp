// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The tool's 1:1 decision (`verify`) recomputes the identification cascade's
// last stage from the exported stages; with one record the cascade has a
// single candidate, so both must agree on every pair.
#include <gtest/gtest.h>

#include "cli/templates.hpp"
#include "synth/synth.hpp"

namespace {

using fvtool::Grey;
using fvtool::Record;
using fvtool::Template;

Template capture(int finger, int index, const fvsynth::SynthParams &p) {
  Grey g;
  g.width = 320;
  g.height = 128;
  g.pixels = fvsynth::render_capture(21, finger, index, g.width, g.height, p);
  return fvtool::extract(g, "synthetic");
}

TEST(Decision, VerifyAgreesWithIdentificationOverOneRecord) {
  fvsynth::SynthParams p;
  p.rotation_deg = 1.0;
  p.roll_deg = 3.0;
  std::vector<Record> records;
  std::vector<Template> probes;
  for (int f = 0; f < 6; ++f) {
    std::vector<Template> t;
    for (int c = 0; c < 5; ++c) t.push_back(capture(f, c, p));
    Record r;
    if (fvtool::fuse(t[0], t[1], t[2], r)) records.push_back(r);
    probes.push_back(t[3]);
    probes.push_back(t[4]);
  }
  ASSERT_GE(records.size(), 2u);
  int matches = 0, non_matches = 0, gated = 0;
  for (const Template &probe : probes) {
    for (const Record &record : records) {
      const fvtool::Decision d = fvtool::verify(probe.data(), record.data());
      const int found = fvtool::identify(probe.data(), record.data(), 1);
      EXPECT_EQ(d.match, found == 1);
      EXPECT_EQ(d.match, d.decision <= fvtool::kAcceptDistance);
      (d.match ? matches : non_matches)++;
      gated += d.compared == 1 ? 1 : 0;
    }
  }
  // Both outcomes and the early exit after template 1 were exercised.
  EXPECT_GT(matches, 0);
  EXPECT_GT(non_matches, 0);
  EXPECT_GT(gated, 0);
}

TEST(Decision, ProbeWithoutVeinsNeverMatches) {
  Grey flat;
  flat.width = 320;
  flat.height = 128;
  flat.pixels.assign(320 * 128, 128);
  const Template blank = fvtool::extract(flat, "flat");
  if (fvtool::inspect(blank.data()).vein_pixels != 0) GTEST_SKIP() << "flat image gave veins";
  // A record of three copies of one finger's template.
  const Template a = capture(0, 0, {});
  Record r(fvtool::kRecordSize, 0);
  for (size_t k = 0; k < 3; ++k)
    std::copy(a.begin(), a.end(), r.begin() + static_cast<long>(k * fvtool::kTemplateSize));
  const fvtool::Decision d = fvtool::verify(blank.data(), r.data());
  EXPECT_FALSE(d.match);
  EXPECT_EQ(fvtool::identify(blank.data(), r.data(), 1), 0);
}

}  // namespace
