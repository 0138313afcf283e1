// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Extraction pipeline driver: resampling, guided filter, SmallFeature,
// curvature directions and Niblack VeinMap, then the VeinMap clean-up chain
// (dilation, median, two area filters, thinning, spur clearing).
#include "process/pipeline.hpp"

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/area_filter.hpp"
#include "method/extract/guided_filter.hpp"
#include "method/extract/morphology.hpp"
#include "method/extract/niblack.hpp"
#include "method/extract/resample.hpp"
#include "method/extract/small_feature.hpp"
#include "method/extract/spur_clear.hpp"
#include "method/extract/thinning.hpp"

namespace fv {

namespace {

// Holes in the veins smaller than this (in cells) are filled; vein fragments
// smaller than kMinVeinArea are removed.  The branch length cleared from the
// skeleton is kSpurLength.
constexpr std::int32_t kMinHoleArea = 50;
constexpr std::int32_t kMinVeinArea = 100;
constexpr std::int32_t kSpurLength = 3;

// The stage functions of one run: the fast forms, or the plain ones (the
// stages that have a fast form).  Made in code, so that no relocated data
// holds them.
struct ExtractionStages {
  bool (*guide_filter)(std::uint32_t *const *plane, std::int32_t rows, std::int32_t cols);
  bool (*small_feature)(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                        std::int32_t cols);
  bool (*niblack)(std::uint32_t *const *plane, std::uint8_t *const *vein_map,
                  std::uint8_t *const *direction_map, std::int32_t rows, std::int32_t cols);
  bool (*dilation)(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);
  bool (*median)(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);
  bool (*area_filter)(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols,
                      std::int32_t area, std::int32_t flag);
  bool (*thin)(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols);
};

ExtractionStages fast_stages() {
  return {guide_filter,  qulv_small,           qulv_niblack, img_dilation,
          median_filter, bwlabel_arear_filter, thin};
}

ExtractionStages reference_stages() {
  return {guide_filter_reference, qulv_small_reference,    qulv_niblack_reference,
          img_dilation_reference, median_filter_reference, bwlabel_arear_filter_reference,
          thin_reference};
}

// The first resampling reads either the rotated image or, when rotated is
// null, the unrotated image (width = rows, height = cols) directly at the
// rotated positions.
bool run_stages(const ExtractionStages &stages, std::uint8_t **rotated, const std::uint8_t *image,
                std::uint8_t *const *direction_map, std::uint8_t *const *vein_map,
                std::uint8_t *const *small_feature, std::int32_t rows, std::int32_t cols,
                const Diagnostics &out) {
  if ((rotated == nullptr && image == nullptr) || direction_map == nullptr || vein_map == nullptr ||
      small_feature == nullptr || rows < kMinRotatedRows || cols < kMinRotatedCols)
    return false;

  {
    // The grey planes: the 40 x 16 plane lives through steps 3 and 4, the
    // 160 x 64 plane through steps 1 to 5.
    Plane<std::uint32_t> small(FV_SMALL_ROWS, FV_SMALL_COLS);
    Plane<std::uint32_t> large(FV_PLANE_ROWS, FV_PLANE_COLS);
    if (!small.ok() || !large.ok()) return false;

    // The first resampling sets the size variables to 160 x 64; the second
    // leaves them there, so every later stage works on 160 x 64.
    out.line("11");
    if (rotated != nullptr) {
      BilinearInterpolation(rotated, large.get(), &rows, &cols, FV_PLANE_ROWS, FV_PLANE_COLS, 1);
    } else {
      resample_unrotated(image, rows, cols, large.get(), FV_PLANE_ROWS, FV_PLANE_COLS);
      rows = FV_PLANE_ROWS;
      cols = FV_PLANE_COLS;
    }
    out.line("22");
    if (!stages.guide_filter(large.get(), rows, cols)) return false;
    out.line("33");
    BilinearInterpolation2(large.get(), small.get(), &rows, &cols, FV_SMALL_ROWS, FV_SMALL_COLS, 0);
    out.line("44");
    if (!stages.small_feature(small.get(), small_feature, FV_SMALL_ROWS, FV_SMALL_COLS))
      return false;
    out.line("55");
    if (!stages.niblack(large.get(), vein_map, direction_map, rows, cols)) return false;
  }

  // From here on only the VeinMap changes.
  out.line("66");
  if (!stages.dilation(vein_map, rows, cols)) return false;
  out.line("77");
  if (!stages.median(vein_map, rows, cols)) return false;
  // The median leaves the map complemented: its 1 cells are background, so
  // the first area filter fills small holes and turns the map back.
  out.line("88");
  if (!stages.area_filter(vein_map, rows, cols, kMinHoleArea, 1)) return false;
  out.line("99");
  if (!stages.area_filter(vein_map, rows, cols, kMinVeinArea, 0)) return false;
  out.line("10");
  if (!stages.thin(vein_map, rows, cols)) return false;
  out.line("11");
  if (!thin_clear(vein_map, kSpurLength, rows, cols)) return false;
  out.line("12");
  return true;
}

}  // namespace

bool vein_img_process(std::uint8_t **rotated, std::uint8_t *const *direction_map,
                      std::uint8_t *const *vein_map, std::uint8_t *const *small_feature,
                      std::int32_t rows, std::int32_t cols, const Diagnostics &out) {
  if (rotated == nullptr) return false;
  return run_stages(fast_stages(), rotated, nullptr, direction_map, vein_map, small_feature, rows,
                    cols, out);
}

bool vein_img_process_reference(std::uint8_t **rotated, std::uint8_t *const *direction_map,
                                std::uint8_t *const *vein_map, std::uint8_t *const *small_feature,
                                std::int32_t rows, std::int32_t cols, const Diagnostics &out) {
  if (rotated == nullptr) return false;
  return run_stages(reference_stages(), rotated, nullptr, direction_map, vein_map, small_feature,
                    rows, cols, out);
}

bool vein_img_process_unrotated(const std::uint8_t *image, std::uint8_t *const *direction_map,
                                std::uint8_t *const *vein_map, std::uint8_t *const *small_feature,
                                std::int32_t width, std::int32_t height, const Diagnostics &out) {
  if (image == nullptr) return false;
  return run_stages(fast_stages(), nullptr, image, direction_map, vein_map, small_feature, width,
                    height, out);
}

}  // namespace fv

extern "C" {

void VeinImgProcess(uint8_t **rotated, uint8_t **directionMap, uint8_t **veinMap,
                    uint8_t **smallFeature, int32_t rows, int32_t cols) {
  fv::vein_img_process(rotated, directionMap, veinMap, smallFeature, rows, cols,
                       fv::Diagnostics::current());
}

}  // extern "C"
