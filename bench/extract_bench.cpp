// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Speed of feature extraction, the fast path against the reference path (the
// plain form of every stage), for whole extractions at several image sizes
// and for each stage on the planes a real extraction hands it.
//
//   fv_bench --benchmark_filter='Extract(Fast|Reference)|Stage'
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/extract.hpp"
#include "base/matrix.hpp"
#include "bench_support.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/area_filter.hpp"
#include "method/extract/curvature.hpp"
#include "method/extract/gauss_blur.hpp"
#include "method/extract/guided_filter.hpp"
#include "method/extract/morphology.hpp"
#include "method/extract/niblack.hpp"
#include "method/extract/resample.hpp"
#include "method/extract/small_feature.hpp"
#include "method/extract/spur_clear.hpp"
#include "method/extract/thinning.hpp"
#include "process/pipeline.hpp"

namespace {

using fvbench::Quiet;
using fvbench::Template;

using Extractor = fv_status (*)(const std::uint8_t *, std::int32_t, std::int32_t, std::uint8_t *,
                                const fv::Diagnostics &);

void extract_at(benchmark::State &state, Extractor extract) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> img = fvbench::image(0, 0, width, height);
  Template t{};
  Quiet quiet;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        extract(img.data(), width, height, t.data(), fv::Diagnostics::current()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ExtractFast(benchmark::State &state) { extract_at(state, fv::img_extract_feature); }
void BM_ExtractReference(benchmark::State &state) {
  extract_at(state, fv::img_extract_feature_reference);
}
BENCHMARK(BM_ExtractFast)
    ->Args({320, 128})
    ->Args({320, 240})
    ->Args({672, 380})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractReference)
    ->Args({320, 128})
    ->Args({320, 240})
    ->Args({672, 380})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- stages

constexpr std::int32_t kRows = FV_PLANE_ROWS;
constexpr std::int32_t kCols = FV_PLANE_COLS;

// The planes of one extraction of a 320 x 240 capture, as each stage receives
// them: the resampled grey plane, the guided-filtered plane, the 40 x 16
// plane, the binary VeinMap after Niblack and the map before thinning.
struct StagePlanes {
  StagePlanes()
      : image(fvbench::image(0, 0, 320, 240)),
        rotated(320, 240),
        resampled(kRows, kCols),
        filtered(kRows, kCols),
        small(FV_SMALL_ROWS, FV_SMALL_COLS),
        binary(kRows, kCols),
        medianed(kRows, kCols),
        cleaned(kRows, kCols) {
    fv::rotate_image_reference(image.data(), 320, 240, rotated.get());
    std::int32_t rows = 320, cols = 240;
    BilinearInterpolation(rotated.get(), resampled.get(), &rows, &cols, kRows, kCols, 1);
    copy(resampled, filtered, kCols);
    fv::guide_filter_reference(filtered.get(), kRows, kCols);
    BilinearInterpolation2(filtered.get(), small.get(), &rows, &cols, FV_SMALL_ROWS, FV_SMALL_COLS,
                           0);
    fv::Matrix<std::uint32_t> enhanced(kRows, kCols);
    fv::Matrix<std::uint8_t> direction(kRows, kCols);
    copy(filtered, enhanced, kCols);
    fv::qulv_niblack_reference(enhanced.get(), binary.get(), direction.get(), kRows, kCols);
    copy(binary, medianed, kCols);
    fv::img_dilation_reference(medianed.get(), kRows, kCols);
    fv::median_filter_reference(medianed.get(), kRows, kCols);
    copy(medianed, cleaned, kCols);
    fv::bwlabel_arear_filter(cleaned.get(), kRows, kCols, 50, 1);
    fv::bwlabel_arear_filter(cleaned.get(), kRows, kCols, 100, 0);
  }

  template <typename T>
  static void copy(const fv::Matrix<T> &from, const fv::Matrix<T> &to, std::int32_t cols) {
    for (std::int32_t r = 0; r < from.rows(); ++r)
      std::memcpy(to[r], from[r], static_cast<std::size_t>(cols) * sizeof(T));
  }

  std::vector<std::uint8_t> image;
  fv::Matrix<std::uint8_t> rotated;
  fv::Matrix<std::uint32_t> resampled;
  fv::Matrix<std::uint32_t> filtered;
  fv::Matrix<std::uint32_t> small;
  fv::Matrix<std::uint8_t> binary;
  fv::Matrix<std::uint8_t> medianed;
  fv::Matrix<std::uint8_t> cleaned;
};

const StagePlanes &planes() {
  static const StagePlanes p;
  return p;
}

// Each stage works in place, so every iteration starts from a fresh copy of
// its input; the copy is part of both forms' time.
template <typename T, typename F>
void stage_in_place(benchmark::State &state, const fv::Matrix<T> &input, std::int32_t rows,
                    std::int32_t cols, F &&stage) {
  fv::Matrix<T> work(rows, cols);
  for (auto _ : state) {
    StagePlanes::copy(input, work, cols);
    benchmark::DoNotOptimize(stage(work.get()));
    benchmark::ClobberMemory();
  }
}

void BM_StageRotate(benchmark::State &state) {
  const bool fast = state.range(0) != 0;
  const std::vector<std::uint8_t> img = fvbench::image(0, 0, 672, 380);
  fv::Matrix<std::uint8_t> rotated(672, 380);
  for (auto _ : state) {
    (fast ? fv::rotate_image : fv::rotate_image_reference)(img.data(), 672, 380, rotated.get());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StageRotate)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference path rotates the image and resamples the rotated plane; the
// fast one resamples the image in place.
void BM_StageResample(benchmark::State &state) {
  const bool fast = state.range(0) != 0;
  const std::vector<std::uint8_t> img = fvbench::image(0, 0, 672, 380);
  fv::Matrix<std::uint32_t> large(kRows, kCols);
  for (auto _ : state) {
    if (fast) {
      fv::resample_unrotated(img.data(), 672, 380, large.get(), kRows, kCols);
    } else {
      fv::Matrix<std::uint8_t> rotated(672, 380);
      fv::rotate_image_reference(img.data(), 672, 380, rotated.get());
      std::int32_t rows = 672, cols = 380;
      BilinearInterpolation(rotated.get(), large.get(), &rows, &cols, kRows, kCols, 1);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StageResample)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StageAverageGrey(benchmark::State &state) {
  const auto f = state.range(0) != 0 ? fv::average_grey : fv::average_grey_reference;
  const std::vector<std::uint8_t> img = fvbench::image(0, 0, 672, 380);
  for (auto _ : state) benchmark::DoNotOptimize(f(img.data(), 672, 380));
}
BENCHMARK(BM_StageAverageGrey)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StageGuideFilter(benchmark::State &state) {
  const auto f = state.range(0) != 0 ? fv::guide_filter : fv::guide_filter_reference;
  stage_in_place(state, planes().resampled, kRows, kCols,
                 [&](std::uint32_t *const *p) { return f(p, kRows, kCols); });
}
BENCHMARK(BM_StageGuideFilter)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StageSmallFeature(benchmark::State &state) {
  const auto f = state.range(0) != 0 ? fv::qulv_small : fv::qulv_small_reference;
  fv::Matrix<std::uint8_t> out(FV_SMALL_ROWS, FV_SMALL_COLS);
  stage_in_place(state, planes().small, FV_SMALL_ROWS, FV_SMALL_COLS, [&](std::uint32_t *const *p) {
    return f(p, out.get(), FV_SMALL_ROWS, FV_SMALL_COLS);
  });
}
BENCHMARK(BM_StageSmallFeature)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StageNiblack(benchmark::State &state) {
  const auto f = state.range(0) != 0 ? fv::qulv_niblack : fv::qulv_niblack_reference;
  fv::Matrix<std::uint8_t> vein(kRows, kCols);
  fv::Matrix<std::uint8_t> direction(kRows, kCols);
  stage_in_place(state, planes().filtered, kRows, kCols, [&](std::uint32_t *const *p) {
    return f(p, vein.get(), direction.get(), kRows, kCols);
  });
}
BENCHMARK(BM_StageNiblack)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StageDilationMedian(benchmark::State &state) {
  const bool fast = state.range(0) != 0;
  stage_in_place(state, planes().binary, kRows, kCols, [&](std::uint8_t *const *p) {
    return fast ? fv::img_dilation(p, kRows, kCols) && fv::median_filter(p, kRows, kCols)
                : fv::img_dilation_reference(p, kRows, kCols) &&
                      fv::median_filter_reference(p, kRows, kCols);
  });
}
BENCHMARK(BM_StageDilationMedian)
    ->ArgNames({"fast"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

// Both area filters of the pipeline: holes below 50 cells, then fragments
// below 100.
void BM_StageAreaFilter(benchmark::State &state) {
  const auto f =
      state.range(0) != 0 ? fv::bwlabel_arear_filter : fv::bwlabel_arear_filter_reference;
  stage_in_place(state, planes().medianed, kRows, kCols, [&](std::uint8_t *const *p) {
    return f(p, kRows, kCols, 50, 1) && f(p, kRows, kCols, 100, 0);
  });
}
BENCHMARK(BM_StageAreaFilter)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StageThin(benchmark::State &state) {
  const auto f = state.range(0) != 0 ? fv::thin : fv::thin_reference;
  stage_in_place(state, planes().cleaned, kRows, kCols,
                 [&](std::uint8_t *const *p) { return f(p, kRows, kCols); });
}
BENCHMARK(BM_StageThin)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
