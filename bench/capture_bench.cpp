// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Cost of capture quality against one extraction, and of an enrolment
// session: the measures of quality (crop, template, marks) on a capture
// whose template is at hand, the whole fvc_assess of a crop (extraction
// included), one extraction of the same crop, and a session of six captures
// (its fusion calls as a counter).
//
//   fv_bench --benchmark_filter='Quality|Assess|ExtractCrop|Session'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "capture/quality.hpp"
#include "fingervein/capture.h"

namespace {

// A crop of a sensor's size: 254 x 99 is what localisation makes of the
// 320 x 240 frames with the finger across them; 320 x 128 the demo's.
void crop_sizes(benchmark::internal::Benchmark *b) { b->Args({254, 99})->Args({320, 128}); }

void BM_ExtractCrop(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> crop = fvbench::image(0, 0, w, h);
  fvbench::Template t{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(fv_extract(crop.data(), w, h, t.data()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ExtractCrop)->Apply(crop_sizes);

// What quality adds to the extraction: the crop's and the template's
// measures and the marks.
void BM_QualityMeasures(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> crop = fvbench::image(0, 0, w, h);
  fvbench::Template t{};
  fv_extract(crop.data(), w, h, t.data());
  for (auto _ : state) {
    fvc_quality q{};
    q.located = 1;
    q.extracted = 1;
    q.confidence = 100;
    q.length_share = 1000;
    fvcap::measure_crop(crop.data(), w, h, q);
    fvcap::measure_template(t.data(), crop.data(), w, h, q);
    fvcap::grade(q);
    benchmark::DoNotOptimize(q.score);
  }
}
BENCHMARK(BM_QualityMeasures)->Apply(crop_sizes);

void BM_AssessCrop(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> crop = fvbench::image(0, 0, w, h);
  fvbench::Template t{};
  for (auto _ : state) {
    fvc_quality q;
    benchmark::DoNotOptimize(
        fvc_assess(crop.data(), w, h, FVC_IMAGE_IS_CROP, nullptr, t.data(), &q));
  }
}
BENCHMARK(BM_AssessCrop)->Apply(crop_sizes);

// Six captures of one finger through a session that ends when it keeps a
// fusion (or after the sixth): time per session, fusion calls per session.
void BM_Session6(benchmark::State &state) {
  std::vector<fvbench::Template> t;
  for (int c = 0; c < 6; ++c) t.push_back(fvbench::extract(static_cast<int>(state.range(0)), c));
  std::int64_t calls = 0, sessions = 0;
  for (auto _ : state) {
    fvc_session *s = nullptr;
    fvc_enrol_begin(6, 0, &s);
    fvc_enrol_answer a{};
    for (int c = 0; c < 6 && a.state != FVC_SESSION_ENROLLED; ++c)
      fvc_enrol_add_template(s, t[static_cast<std::size_t>(c)].data(), nullptr, &a);
    calls += a.total_fusions;
    ++sessions;
    fvc_enrol_free(s);
  }
  state.counters["fusions_per_session"] =
      static_cast<double>(calls) / static_cast<double>(sessions > 0 ? sessions : 1);
}
BENCHMARK(BM_Session6)->Arg(0)->Arg(3);

}  // namespace
