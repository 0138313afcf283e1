// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Survey of a full frame on a grid of cell means, and the quarter turns.
#include "roi/survey.hpp"

#include <algorithm>
#include <cstddef>

namespace fvroi {

namespace {

constexpr std::int64_t kOne = 65536;  // 1.0 in Q16
// Cells on the frame's longer side, at most.
constexpr std::int32_t kCellsAlong = 96;
// Least spread of the cell means (10th to 95th percentile), and the least
// margin of the finger level over the 10th percentile, grey levels.
constexpr std::int32_t kMinSpread = 16;
// The spread must be this many times the noise left in a cell mean.
constexpr std::int64_t kStructureRatio = 8;
// A direction of steps dominates when it carries this many times the other's.
constexpr std::int64_t kDominance = 2;

std::size_t index(std::int32_t x, std::int32_t y, std::int32_t width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

}  // namespace

namespace detail {

std::int64_t RoundDiv(std::int64_t n, std::int64_t d) {
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// The slope n*sxy - sx*sy over n*sxx - sx^2 (half pixels per column) is
// reduced to at most 2^40 in both terms so that the Q16 scaling stays within
// 64 bits; the reduction is exact integer arithmetic, the same on every
// platform.
RoiLine LineOf(const Fit &f) {
  std::int64_t num = f.n * f.sxy - f.sx * f.sy;
  std::int64_t den = f.n * f.sxx - f.sx * f.sx;
  constexpr std::int64_t kLimit = std::int64_t{1} << 40;
  while (num >= kLimit || num <= -kLimit || den >= kLimit) {
    num /= 2;
    den /= 2;
  }
  if (den < 1) den = 1;
  RoiLine line;
  line.slope_q16 = RoundDiv(num * kOne, 2 * den);
  // Through the centroid: y0 = mean(y) - slope * mean(x).
  line.y0_q16 = RoundDiv(f.sy * (kOne / 2) - line.slope_q16 * f.sx, f.n);
  return line;
}

std::int32_t Cells::percentile(std::int32_t percent) const {
  std::int64_t histogram[256] = {};
  for (const std::uint8_t m : mean) ++histogram[m];
  const std::int64_t n = static_cast<std::int64_t>(mean.size());
  const std::int64_t need = (n * percent + 99) / 100;
  std::int64_t seen = 0;
  for (std::int32_t v = 0; v < 256; ++v) {
    seen += histogram[v];
    if (seen >= need && seen > 0) return v;
  }
  return 255;
}

Cells MakeCells(const std::uint8_t *frame, std::int32_t width, std::int32_t height) {
  Cells c;
  const std::int32_t longer = std::max(width, height);
  c.size = std::max<std::int32_t>(1, (longer + kCellsAlong - 1) / kCellsAlong);
  c.cols = (width + c.size - 1) / c.size;
  c.rows = (height + c.size - 1) / c.size;
  std::vector<std::int64_t> sums(static_cast<std::size_t>(c.cols) *
                                 static_cast<std::size_t>(c.rows));
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t *line = frame + index(0, y, width);
    std::int64_t *row = &sums[index(0, y / c.size, c.cols)];
    for (std::int32_t x = 0; x < width; ++x) row[x / c.size] += line[x];
  }
  c.mean.resize(sums.size());
  for (std::int32_t j = 0; j < c.rows; ++j) {
    const std::int64_t h = std::min(c.size, height - j * c.size);
    for (std::int32_t i = 0; i < c.cols; ++i) {
      const std::int64_t w = std::min(c.size, width - i * c.size);
      c.mean[index(i, j, c.cols)] =
          static_cast<std::uint8_t>(RoundDiv(sums[index(i, j, c.cols)], w * h));
    }
  }
  return c;
}

bool HasStructure(const Cells &cells, const std::uint8_t *frame, std::int32_t width,
                  std::int32_t height) {
  // The 95th percentile: a finger covers at least a twentieth of the frame.
  const std::int64_t spread = cells.percentile(95) - cells.percentile(10);
  if (spread < kMinSpread) return false;
  // Median step between horizontal neighbours: for pixel noise of standard
  // deviation s it is about s, and a cell mean keeps s / size of it.
  std::int64_t histogram[256] = {};
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t *line = frame + index(0, y, width);
    for (std::int32_t x = 0; x + 1 < width; ++x)
      ++histogram[line[x + 1] > line[x] ? line[x + 1] - line[x] : line[x] - line[x + 1]];
  }
  const std::int64_t pairs =
      static_cast<std::int64_t>(width - 1) * static_cast<std::int64_t>(height);
  std::int64_t seen = 0, median = 0;
  for (std::int32_t d = 0; d < 256; ++d) {
    seen += histogram[d];
    if (2 * seen >= pairs) {
      median = d;
      break;
    }
  }
  return spread * cells.size >= kStructureRatio * std::max<std::int64_t>(median, 1);
}

bool RunsAlongHeight(const Cells &cells, std::int32_t width, std::int32_t height) {
  std::int64_t gx = 0, gy = 0;
  for (std::int32_t j = 0; j < cells.rows; ++j) {
    for (std::int32_t i = 0; i < cells.cols; ++i) {
      const std::int64_t v = cells.at(i, j);
      if (i + 1 < cells.cols) {
        const std::int64_t d = cells.at(i + 1, j) - v;
        gx += d * d;
      }
      if (j + 1 < cells.rows) {
        const std::int64_t d = cells.at(i, j + 1) - v;
        gy += d * d;
      }
    }
  }
  // Mean squared steps compared as gx / nx against gy / ny.
  const std::int64_t nx = static_cast<std::int64_t>(cells.cols - 1) * cells.rows;
  const std::int64_t ny = static_cast<std::int64_t>(cells.rows - 1) * cells.cols;
  if (gx * ny > kDominance * gy * nx) return true;
  if (gy * nx > kDominance * gx * ny) return false;
  return height > width;
}

std::int32_t FingerLevel(const Cells &cells) {
  const std::int32_t low = cells.percentile(10), high = cells.percentile(90);
  return low + std::max(kMinSpread, (high - low) / 8);
}

RoiLine FingerMiddle(const Cells &cells, std::int32_t width, std::int32_t height) {
  const std::int32_t level = FingerLevel(cells);
  const std::int32_t min_run = std::max(1, cells.rows / 16);
  // Dark veins across a finger that fills the frame would cut its run:
  // gaps of this many cells are bridged.
  const std::int32_t max_gap = std::max(1, cells.rows / 24);
  struct Point {
    std::int64_t x, y2;  // column, and row in half pixels
  };
  std::vector<Point> points;
  for (std::int32_t i = 0; i < cells.cols; ++i) {
    std::int32_t best_first = 0, best_length = 0, first = -1, last = -1;
    for (std::int32_t j = 0; j < cells.rows; ++j) {
      if (cells.at(i, j) < level) continue;
      if (first < 0 || j - last - 1 > max_gap) first = j;
      last = j;
      if (last - first + 1 > best_length) {
        best_first = first;
        best_length = last - first + 1;
      }
    }
    if (best_length < min_run) continue;
    const std::int64_t y0 = static_cast<std::int64_t>(best_first) * cells.size;
    const std::int64_t y1 = std::min<std::int64_t>(
        static_cast<std::int64_t>(best_first + best_length) * cells.size, height);
    const std::int64_t x0 = static_cast<std::int64_t>(i) * cells.size;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + cells.size, width);
    points.push_back({(x0 + x1 - 1) / 2, y0 + y1 - 1});
  }
  RoiLine middle;
  middle.y0_q16 = static_cast<std::int64_t>(height - 1) * (kOne / 2);
  auto fit = [&points](const RoiLine *around, std::int64_t tolerance_q16) {
    Fit f;
    std::int64_t lo = points.empty() ? 0 : points.front().x, hi = lo;
    for (const Point &p : points) {
      if (around != nullptr) {
        const std::int64_t off = p.y2 * (kOne / 2) - around->at_q16(p.x);
        if (off > tolerance_q16 || off < -tolerance_q16) continue;
      }
      f.add(p.x, p.y2);
      lo = std::min(lo, p.x);
      hi = std::max(hi, p.x);
    }
    return std::make_pair(f, hi > lo);
  };
  const auto first = fit(nullptr, 0);
  if (!first.second) return middle;
  const RoiLine rough = LineOf(first.first);
  const std::int64_t tolerance_q16 = std::max<std::int64_t>(2 * cells.size, height / 8) * kOne;
  const auto second = fit(&rough, tolerance_q16);
  return second.second ? LineOf(second.first) : rough;
}

}  // namespace detail

std::vector<std::uint8_t> TurnFrame(const std::uint8_t *frame, std::int32_t width,
                                    std::int32_t height, RoiTurn turn, std::int32_t &turned_width,
                                    std::int32_t &turned_height) {
  const bool quarter = turn != RoiTurn::kNone;
  turned_width = quarter ? height : width;
  turned_height = quarter ? width : height;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (out.empty()) return out;
  if (!quarter) {
    std::copy(frame, frame + out.size(), out.begin());
    return out;
  }
  // Turned pixel (u, v) is frame pixel (width - 1 - v, u) for an
  // anticlockwise quarter (the frame's bottom comes to the right), and
  // (v, height - 1 - u) for a clockwise one (the top comes to the right).
  const bool anticlockwise = turn == RoiTurn::kQuarterAnticlockwise;
  for (std::int32_t v = 0; v < turned_height; ++v) {
    std::uint8_t *line = &out[index(0, v, turned_width)];
    for (std::int32_t u = 0; u < turned_width; ++u) {
      line[u] = anticlockwise ? frame[index(width - 1 - v, u, width)]
                              : frame[index(v, height - 1 - u, width)];
    }
  }
  return out;
}

}  // namespace fvroi
