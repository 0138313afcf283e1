// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// A fixed run of the recognition functions that print: extractions (a blank
// capture and a refused size among them), fusions that are accepted, refused
// on their distances and refused for a blank capture, identifications that
// match, do not match, have a blank probe or no records, and data files
// that cannot be opened.  Its lines, with every clock value masked, are
// tests/api/data/diagnostic_lines.txt.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "fingervein/fingervein.h"
#include "support/finger_image.hpp"

namespace fv_scenario {

using Bytes = std::vector<std::uint8_t>;

inline Bytes extracted(const Bytes &image, std::int32_t width, std::int32_t height) {
  Bytes t(FV_TEMPLATE_SIZE, 0);
  VynorImgExtractFeature(image.data(), width, height, t.data());
  return t;
}

inline Bytes capture(int finger, int capture) {
  return extracted(
      fv_test::draw_finger(fv_test::kFingerWidth, fv_test::kFingerHeight, finger, capture),
      fv_test::kFingerWidth, fv_test::kFingerHeight);
}

// Fusion on copies (it unscrambles its inputs in place).
inline Bytes fused(Bytes a, Bytes b, Bytes c) {
  Bytes record(FV_RECORD_SIZE, 0);
  VynorFusionFeature(a.data(), b.data(), c.data(), record.data());
  return record;
}

inline void run() {
  const Bytes f1[4] = {capture(1, 0), capture(1, 1), capture(1, 2), capture(1, 3)};
  const Bytes f2[3] = {capture(2, 0), capture(2, 1), capture(2, 2)};
  const Bytes stranger = capture(5, 4);
  const Bytes blank = extracted(Bytes(320 * 120, 90), 320, 120);
  Bytes too_small(80 * 40, 100);
  Bytes untouched(FV_TEMPLATE_SIZE, 0);
  VynorImgExtractFeature(too_small.data(), 80, 40, untouched.data());

  Bytes gallery = fused(f2[0], f2[1], f2[2]);
  const Bytes r1 = fused(f1[0], f1[1], f1[2]);
  gallery.insert(gallery.end(), r1.begin(), r1.end());
  fused(f1[0], f2[1], stranger);
  fused(f1[0], blank, f1[2]);

  std::int32_t match = 0;
  VynorMatchFeature(f1[3].data(), gallery.data(), 2, &match, 0);
  VynorMatchFeature(stranger.data(), gallery.data(), 2, &match, 0);
  VynorMatchFeature(blank.data(), gallery.data(), 2, &match, 0);
  VynorMatchFeature(f1[3].data(), gallery.data(), 0, &match, 0);
  VynorMatchFeature(f1[3].data(), nullptr, 2, &match, 0);

  std::uint8_t byte = 0;
  WriteDataHex(&byte, 1, "/nonexistent-directory/fingervein.dat");
  ReadDataHex(&byte, 1, "/nonexistent-directory/fingervein.dat");
}

// Clock differences vary from run to run: every timing value becomes "T".
inline std::string without_times(const std::string &out) {
  static const std::regex time_value("(time = |compare = )-?[0-9]+");
  return std::regex_replace(out, time_value, "$1T");
}

}  // namespace fv_scenario
