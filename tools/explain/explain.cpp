// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "explain/explain.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "fingervein/template_layout.h"

namespace fvexplain {

namespace {

constexpr int32_t kRows = FV_PLANE_ROWS;       // 160
constexpr int32_t kCols = FV_PLANE_COLS;       // 64
constexpr int32_t kSmallRows = FV_SMALL_ROWS;  // 40
constexpr int32_t kSmallCols = FV_SMALL_COLS;  // 16
constexpr size_t kTemplate = FV_TEMPLATE_SIZE;
constexpr size_t kPacked = FV_TEMPLATE_PACKED_OFFSET;  // packed VeinMap and DirectionMap
constexpr size_t kPackedSize = FV_TEMPLATE_PACKED_SIZE;
constexpr size_t kSmall = FV_TEMPLATE_SMALL_FEATURE_OFFSET;  // SmallFeature
constexpr int32_t kScrambleBody = 2;
constexpr int32_t kMinWidth = 81, kMinHeight = 33;
constexpr int64_t kMaxPixels = 8421504;  // the average grey's 32-bit sum stays exact

template <typename T>
std::vector<T> &plane_values(Plane &p);
template <>
std::vector<uint8_t> &plane_values<uint8_t>(Plane &p) {
  return p.bytes;
}
template <>
std::vector<uint32_t> &plane_values<uint32_t>(Plane &p) {
  return p.words;
}

// A plane of the library's allocator, freed on every path.
template <typename T, T **(*Make)(int32_t, uint32_t), void (*Free)(T **, int32_t)>
class Matrix {
 public:
  Matrix(int32_t rows, int32_t cols) : rows_(rows), m_(Make(rows, static_cast<uint32_t>(cols))) {
    if (m_ == nullptr) throw std::bad_alloc();
  }
  ~Matrix() { Free(m_, rows_); }
  Matrix(const Matrix &) = delete;
  Matrix &operator=(const Matrix &) = delete;
  T **get() const { return m_; }

 private:
  int32_t rows_;
  T **m_;
};
using Bytes2D = Matrix<uint8_t, Make2DArrayUInt8, Free2DArrayUInt8>;
using Words2D = Matrix<uint32_t, Make2DArrayUInt, Free2DArrayUInt>;

// A copy of a plane's elements, row after row, into the plane's bytes or
// words.
template <typename T>
Plane snapshot(const char *name, const char *title, const char *function, PlaneKind kind, T **m,
               int32_t rows, int32_t cols) {
  Plane p{name, title, function, kind, rows, cols, {}, {}};
  std::vector<T> &values = plane_values<T>(p);
  values.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(values.data() + static_cast<size_t>(r) * static_cast<size_t>(cols), m[r],
                static_cast<size_t>(cols) * sizeof(T));
  return p;
}

void extract_stages(const uint8_t *image, int32_t width, int32_t height, Extraction &out) {
  // The entry point's quarter turn: image column x of line y becomes
  // element [width - 1 - x][y]; the average grey is only printed there.
  Bytes2D rotated(width, height);
  int64_t sum = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t v =
          image[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      rotated.get()[width - 1 - x][y] = v;
      sum += v;
    }
  }
  out.average_grey = static_cast<int32_t>(sum / (static_cast<int64_t>(width) * height));
  out.planes.push_back(snapshot("rotated", "image turned a quarter anticlockwise (grey 0..255)",
                                "rotation", PlaneKind::kGrey8, rotated.get(), width, height));

  // The driver's steps, with its sizes and parameters.
  Bytes2D direction(kRows, kCols), vein(kRows, kCols), small_feature(kSmallRows, kSmallCols);
  Words2D small(kSmallRows, kSmallCols), large(kRows, kCols);
  int32_t rows = width, cols = height;
  BilinearInterpolation(rotated.get(), large.get(), &rows, &cols, kRows, kCols, 1);
  out.planes.push_back(snapshot("resampled", "resampled to 160 x 64 (grey x 2^22)",
                                "BilinearInterpolation", PlaneKind::kGreyQ22, large.get(), rows,
                                cols));
  GuideFilter(large.get(), rows, cols);
  out.planes.push_back(snapshot("guided", "guided filter with detail boost (grey x 2^16)",
                                "GuideFilter", PlaneKind::kGreyQ16, large.get(), rows, cols));
  BilinearInterpolation2(large.get(), small.get(), &rows, &cols, kSmallRows, kSmallCols, 0);
  out.planes.push_back(snapshot("small", "resampled to 40 x 16 (grey x 2^16, unsigned)",
                                "BilinearInterpolation2", PlaneKind::kWordsQ16, small.get(),
                                kSmallRows, kSmallCols));
  QULVSmall(small.get(), small_feature.get(), kSmallRows, kSmallCols);
  out.planes.push_back(snapshot("small_feature", "SmallFeature: direction codes of the 40 x 16",
                                "QULVSmall", PlaneKind::kCodes, small_feature.get(), kSmallRows,
                                kSmallCols));
  {
    // The smoothing QULVNiblack applies before it measures curvature, shown
    // on a copy.
    Words2D blurred(kRows, kCols);
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(blurred.get()[r], large.get()[r], static_cast<size_t>(cols) * sizeof(uint32_t));
    GaussBlur(blurred.get(), cols, rows, 2);
    out.planes.push_back(snapshot("blurred", "smoothed for the curvature (grey x 2^16, unsigned)",
                                  "GaussBlur", PlaneKind::kWordsQ16, blurred.get(), rows, cols));
  }
  QULVNiblack(large.get(), vein.get(), direction.get(), rows, cols);
  out.planes.push_back(snapshot("curvature", "grey x largest curvature, 0 where none is positive",
                                "QULVNiblack", PlaneKind::kEnhanced, large.get(), rows, cols));
  out.planes.push_back(snapshot("direction", "DirectionMap: direction codes", "QULVNiblack",
                                PlaneKind::kCodes, direction.get(), rows, cols));
  out.planes.push_back(snapshot("niblack", "Niblack threshold of the curvature plane",
                                "QULVNiblack", PlaneKind::kBinary, vein.get(), rows, cols));
  ImgDilation(vein.get(), rows, cols);
  out.planes.push_back(snapshot("dilation", "thin runs along the rows widened", "ImgDilation",
                                PlaneKind::kBinary, vein.get(), rows, cols));
  MedianFilter(vein.get(), rows, cols);
  out.planes.push_back(snapshot("median", "3 x 3 median, complemented (vein = 0)", "MedianFilter",
                                PlaneKind::kComplemented, vein.get(), rows, cols));
  BwlabelArearFilter(vein.get(), rows, cols, 50, 1);
  out.planes.push_back(snapshot("holes_filled", "holes under 50 pixels filled, complemented back",
                                "BwlabelArearFilter", PlaneKind::kBinary, vein.get(), rows, cols));
  BwlabelArearFilter(vein.get(), rows, cols, 100, 0);
  out.planes.push_back(snapshot("fragments_removed", "pieces under 100 pixels removed",
                                "BwlabelArearFilter", PlaneKind::kBinary, vein.get(), rows, cols));
  Thin(vein.get(), rows, cols);
  out.planes.push_back(snapshot("thinned", "thinned to one pixel", "Thin", PlaneKind::kBinary,
                                vein.get(), rows, cols));
  ThinClear(vein.get(), 3, rows, cols);
  out.planes.push_back(snapshot("spurs_cleared", "VeinMap: spurs of up to 3 pixels cleared",
                                "ThinClear", PlaneKind::kBinary, vein.get(), rows, cols));

  // The entry point's template: packed planes, SmallFeature, framing, scramble.
  out.template_bytes.assign(kTemplate, 0);
  uint8_t *t = out.template_bytes.data();
  CompressFeature(vein.get(), direction.get(), t + kPacked);
  for (int32_t r = 0; r < kSmallRows; ++r)
    std::memcpy(t + kSmall + static_cast<size_t>(r * kSmallCols), small_feature.get()[r],
                static_cast<size_t>(kSmallCols));
  Transfer2dat5k(t);
  XorEncryptDecrypt(t, static_cast<int32_t>(kTemplate), kScrambleBody);

  for (size_t i = 0; i < out.planes.size(); ++i) {
    if (out.planes[i].binary() && out.planes[i].vein_pixels() == 0) {
      out.emptied_by = static_cast<int>(i);
      break;
    }
  }
}

// Circular difference of two direction codes.
int code_difference(int x, int y) {
  const int d = x > y ? x - y : y - x;
  return d <= 4 ? d : 8 - d;
}

// Nearest integer to 2^20 / pixels compared at coarse shift (s, t).
uint32_t coarse_weight(int32_t s, int32_t t) {
  const uint32_t d = static_cast<uint32_t>((39 - std::abs(s)) * (15 - std::abs(t)));
  return ((uint32_t{1} << 21) + d) / (2 * d);
}

// The coarse search again, keeping where its minimum lies: the grid shift
// whose weighted SmallDirectionShiftDiff is smallest (first in scan order),
// then the one of its four sub-positions that gave that sum.
Coarse coarse_search(const uint8_t *a, const uint8_t *b) {
  Coarse c;
  CompareZero(a, b, &c.score);
  uint32_t best = UINT32_MAX;
  int32_t bs = 0, bt = 0;
  for (int32_t s = -10; s <= 10; s += 2) {
    for (int32_t t = -5; t <= 5; t += 2) {
      const uint32_t product = coarse_weight(s, t) * SmallDirectionShiftDiff(a, b, s, t);
      if (product < best) best = product, bs = s, bt = t;
    }
  }
  c.row_shift = bs;
  c.column_shift = bt;
  if (best != c.score) return c;
  // Sums against b[i][j] of a[i - s + di][j - t + dj]: sub-position (di, dj)
  // is the shift (s - di, t - dj).
  uint32_t sums[2][2] = {{0, 0}, {0, 0}};
  for (int32_t i = std::max(bs, 0); i < std::min(39 + bs, 39); ++i) {
    for (int32_t j = std::max(bt, 0); j < std::min(15 + bt, 15); ++j) {
      const int y = b[16 * i + j];
      for (int di = 0; di < 2; ++di)
        for (int dj = 0; dj < 2; ++dj)
          sums[di][dj] +=
              static_cast<uint32_t>(code_difference(a[16 * (i - bs + di) + (j - bt + dj)], y));
    }
  }
  const uint32_t least = SmallDirectionShiftDiff(a, b, bs, bt);
  const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto &o : order) {
    if (sums[o[0]][o[1]] == least) {
      c.row_shift = bs - o[0];
      c.column_shift = bt - o[1];
      c.shift_found = true;
      break;
    }
  }
  return c;
}

// The third stage of one pair, its two distances measured apart, and the
// skeletons for a picture.
void third_stage(const uint8_t *probe, const uint8_t *candidate, TemplateComparison &tc,
                 uint8_t *probe_vein, uint8_t *candidate_vein) {
  Bytes2D vein_a(kRows, kCols), dir_a(kRows, kCols), vein_b(kRows, kCols), dir_b(kRows, kCols);
  std::vector<uint8_t> list_a(FV_POINT_LIST_SIZE), list_b(FV_POINT_LIST_SIZE);
  DecompressFeature(probe + kPacked, vein_a.get(), dir_a.get(), candidate + kPacked, vein_b.get(),
                    dir_b.get());
  FindDataNew4k(list_a.data(), vein_a.get(), list_b.data(), vein_b.get(), kRows, kCols, 1);
  Get_Num_Thin_Points(list_a.data(), &tc.probe_points);
  Get_Num_Thin_Points(list_b.data(), &tc.record_points);
  VeinDirectionDiffThird(dir_a.get(), dir_b.get(), &tc.alignment, &tc.window, &tc.direction);
  VeinThinDiffThird(list_a.data(), list_b.data(), &tc.alignment, tc.direction, &tc.skeleton);
  ColumnWindow window{0, 0};
  CompareThird(probe, candidate, &tc.alignment, &window, &tc.decision);
  tc.consistent = tc.decision == 27ull * tc.skeleton + 73ull * tc.direction;
  for (int32_t r = 0; r < kRows; ++r) {
    std::memcpy(probe_vein + r * kCols, vein_a.get()[r], static_cast<size_t>(kCols));
    std::memcpy(candidate_vein + r * kCols, vein_b.get()[r], static_cast<size_t>(kCols));
  }
}

}  // namespace

uint32_t Plane::at(int32_t r, int32_t c) const {
  const size_t i = static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c);
  return words.empty() ? bytes[i] : words[i];
}

int Plane::vein_pixels() const {
  int set = 0;
  for (uint8_t v : bytes) set += v != 0 ? 1 : 0;
  return kind == PlaneKind::kComplemented ? static_cast<int>(bytes.size()) - set : set;
}

std::string ExplainExtraction(const uint8_t *image, int32_t width, int32_t height,
                              Extraction &out) {
  out = Extraction();
  if (image == nullptr) return "no image";
  if (width < kMinWidth || height < kMinHeight)
    return "image too small: " + std::to_string(width) + " x " + std::to_string(height) +
           " (needs at least 81 x 33)";
  if (static_cast<int64_t>(width) * height > kMaxPixels)
    return "image too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " (at most 8421504 pixels)";
  try {
    extract_stages(image, width, height, out);
  } catch (const std::bad_alloc &) {
    out = Extraction();
    return "out of memory";
  }
  return "";
}

std::string ExplainPair(const uint8_t *probe, const uint8_t *record, PairExplanation &out) {
  out = PairExplanation();
  try {
    std::vector<uint8_t> p(kTemplate);
    std::array<std::vector<uint8_t>, 3> c;
    XorEncryptDecrypt2(probe, p.data(), static_cast<int32_t>(kTemplate), kScrambleBody);
    for (size_t k = 0; k < 3; ++k) {
      c[k].resize(kTemplate);
      XorEncryptDecrypt2(record + k * kTemplate, c[k].data(), static_cast<int32_t>(kTemplate),
                         kScrambleBody);
    }
    bool vein = false;
    for (size_t i = kPacked; i < kPacked + kPackedSize && !vein; ++i) vein = (p[i] & 0x88u) != 0;
    out.probe_blank = !vein;
    out.coarse = coarse_search(p.data() + kSmall, c[0].data() + kSmall);
    for (size_t k = 0; k < 3; ++k) {
      TemplateComparison &tc = out.templates[k];
      CompareFirst(p.data(), c[k].data(), &tc.first_alignment, &tc.first_score);
      tc.alignment = tc.first_alignment;
      CompareSecond(p.data(), c[k].data(), &tc.alignment, &tc.second_score);
      third_stage(p.data(), c[k].data(), tc, out.probe_vein.data(), out.record_vein[k].data());
    }
    // The cascade's rule: template 1 decides whether 2 and 3 are looked at;
    // a blank probe is refused before any stage.
    if (!out.probe_blank) {
      out.templates[0].compared = true;
      const bool gated = out.templates[0].decision > kGate;
      out.templates[1].compared = out.templates[2].compared = !gated;
      out.decision = UINT64_MAX;
      for (size_t k = 0; k < 3; ++k) {
        if (out.templates[k].compared && out.templates[k].decision < out.decision) {
          out.decision = out.templates[k].decision;
          out.deciding = static_cast<int>(k) + 1;
        }
      }
      out.match = out.decision <= kAccept;
    }
  } catch (const std::bad_alloc &) {
    out = PairExplanation();
    return "out of memory";
  }
  return "";
}

}  // namespace fvexplain
