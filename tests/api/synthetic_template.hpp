// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Synthetic templates for the identification and fusion tests: random vein
// and direction planes of a "finger", shifted recaptures of it, and the
// packing, framing and scrambling that extraction applies.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"
#include "fingervein/template_layout.h"

namespace fv_synth {

constexpr std::int32_t kRows = FV_PLANE_ROWS;
constexpr std::int32_t kCols = FV_PLANE_COLS;
constexpr std::size_t kPlane = static_cast<std::size_t>(kRows * kCols);
constexpr std::size_t kSmall = FV_SMALL_ROWS * FV_SMALL_COLS;

// The three planes of a template: VeinMap (0/1), DirectionMap (0..7) and
// SmallFeature (0..7), row-major.
struct Planes {
  std::vector<std::uint8_t> vein = std::vector<std::uint8_t>(kPlane, 0);
  std::vector<std::uint8_t> direction = std::vector<std::uint8_t>(kPlane, 0);
  std::vector<std::uint8_t> small = std::vector<std::uint8_t>(kSmall, 0);
};

// A finger: a direction field that is constant over 8 x 8 blocks (so that a
// shift by a few pixels still mostly agrees, as with real vein directions)
// and a sparse random vein set (about one pixel in sixteen, well under the
// 2000-point list capacity).
inline Planes finger(std::uint32_t seed) {
  std::mt19937 rng(seed);
  Planes p;
  std::uint8_t block[kRows / 8][kCols / 8];
  for (auto &row : block)
    for (std::uint8_t &code : row) code = static_cast<std::uint8_t>(rng() % 8);
  for (std::size_t i = 0; i < kPlane; ++i) {
    p.direction[i] = block[i / kCols / 8][i % kCols / 8];
    p.vein[i] = rng() % 16 == 0 ? 1 : 0;
  }
  for (std::size_t i = 0; i < kSmall; ++i) p.small[i] = static_cast<std::uint8_t>(rng() % 8);
  return p;
}

// A recapture of the finger moved by (rows, cols): pixel [i][j] shows the
// original's [i - rows][j - cols]; pixels moved in from outside are new.
inline Planes recapture(const Planes &p, std::int32_t rows, std::int32_t cols, std::uint32_t seed) {
  Planes q = finger(seed);
  for (std::int32_t i = 0; i < kRows; ++i) {
    for (std::int32_t j = 0; j < kCols; ++j) {
      const std::int32_t si = i - rows, sj = j - cols;
      if (si < 0 || si >= kRows || sj < 0 || sj >= kCols) continue;
      const std::size_t d = static_cast<std::size_t>(i * kCols + j);
      const std::size_t s = static_cast<std::size_t>(si * kCols + sj);
      q.vein[d] = p.vein[s];
      q.direction[d] = p.direction[s];
    }
  }
  q.small = p.small;
  return q;
}

// The template in clear: packed planes, SmallFeature, markers and CRC.
inline std::vector<std::uint8_t> clear_template(const Planes &p) {
  fv::Matrix<std::uint8_t> vein(kRows, kCols), direction(kRows, kCols);
  for (std::int32_t i = 0; i < kRows; ++i) {
    std::memcpy(vein[i], &p.vein[static_cast<std::size_t>(i * kCols)], kCols);
    std::memcpy(direction[i], &p.direction[static_cast<std::size_t>(i * kCols)], kCols);
  }
  std::vector<std::uint8_t> t(FV_TEMPLATE_SIZE, 0);
  CompressFeature(vein.get(), direction.get(), t.data() + 8);
  std::memcpy(t.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET, p.small.data(), kSmall);
  Transfer2dat5k(t.data());
  return t;
}

// The template as extraction hands it out: body scrambled.
inline std::vector<std::uint8_t> scrambled(std::vector<std::uint8_t> t) {
  XorEncryptDecrypt(t.data(), FV_TEMPLATE_SIZE, 2);
  return t;
}
inline std::vector<std::uint8_t> template_of(const Planes &p) {
  return scrambled(clear_template(p));
}

// An enrolment record of three scrambled templates, in the given order.
inline std::vector<std::uint8_t> record_of(const Planes &a, const Planes &b, const Planes &c) {
  std::vector<std::uint8_t> r;
  for (const Planes *p : {&a, &b, &c}) {
    const std::vector<std::uint8_t> t = template_of(*p);
    r.insert(r.end(), t.begin(), t.end());
  }
  return r;
}

}  // namespace fv_synth
