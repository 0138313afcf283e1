// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Speed of the three entry points and of the four comparison stages, on
// generated finger images: extraction at the demo's size (320 x 128) and at
// two sensor sizes, fusion, each comparison stage on one pair, and
// identification against galleries of 1 to 10,000 records.  The counter
// heap_peak is the largest growth of the heap during one call, in bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_support.hpp"
#include "fingervein/fingervein.h"
#include "fingervein/template_layout.h"

namespace {

using fvbench::clear;
using fvbench::extract;
using fvbench::gallery;
using fvbench::image;
using fvbench::Quiet;
using fvbench::Template;

// Records the heap growth of one call of f as the counter heap_peak (not
// when the program does not account for the heap).  A first call beforehand
// lets the C library take its own lasting blocks (the stdout buffer) first.
template <class F>
void count_heap(benchmark::State &state, F &&f) {
  if (!fvbench::heap_tracked()) return;
  f();
  state.counters["heap_peak"] =
      benchmark::Counter(static_cast<double>(fvbench::peak_heap(f)), benchmark::Counter::kDefaults,
                         benchmark::Counter::kIs1024);
}

// Arguments: image width, image height.
void BM_Extract(benchmark::State &state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const std::vector<std::uint8_t> img = image(0, 0, width, height);
  Template t{};
  Quiet quiet;
  count_heap(state, [&] { VynorImgExtractFeature(img.data(), width, height, t.data()); });
  for (auto _ : state) {
    VynorImgExtractFeature(img.data(), width, height, t.data());
    benchmark::DoNotOptimize(t.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Extract)
    ->ArgNames({"w", "h"})
    ->Args({320, 128})
    ->Args({320, 240})
    ->Args({672, 380})
    ->Unit(benchmark::kMillisecond);

void BM_Fusion(benchmark::State &state) {
  const Template a = extract(1, 0), b = extract(1, 1), c = extract(1, 2);
  std::vector<std::uint8_t> record(FV_RECORD_SIZE);
  Quiet quiet;
  for (auto _ : state) {
    // Fusion unscrambles its arguments in place: fresh copies every time.
    Template x = a, y = b, z = c;
    VynorFusionFeature(x.data(), y.data(), z.data(), record.data());
    benchmark::DoNotOptimize(record.data());
  }
}
BENCHMARK(BM_Fusion)->Unit(benchmark::kMillisecond);

// Argument: number of records.  The probe is a finger of the gallery.
void BM_Identify(benchmark::State &state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const std::vector<std::uint8_t> records = gallery(count);
  const Template probe = extract(3, 4);
  Quiet quiet;
  std::int32_t match = 0;
  count_heap(state, [&] { VynorMatchFeature(probe.data(), records.data(), count, &match, 0); });
  for (auto _ : state) {
    benchmark::DoNotOptimize(VynorMatchFeature(probe.data(), records.data(), count, &match, 0));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Identify)
    ->ArgName("records")
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// One pair of unscrambled templates of one finger, with the alignment the
// first and second stages find for it (the starting point of the next stage).
struct Pair {
  Template probe = clear(extract(2, 3));
  Template candidate = clear(extract(2, 0));
  Alignment first{};
  Alignment second{};
  Pair() {
    std::uint32_t score = 0;
    CompareFirst(probe.data(), candidate.data(), &first, &score);
    second = first;
    CompareSecond(probe.data(), candidate.data(), &second, &score);
  }
};

void BM_CompareZero(benchmark::State &state) {
  const Pair pair;
  for (auto _ : state) {
    std::uint32_t score = 0;
    CompareZero(pair.probe.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET,
                pair.candidate.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_CompareZero)->Unit(benchmark::kMicrosecond);

void BM_CompareFirst(benchmark::State &state) {
  const Pair pair;
  for (auto _ : state) {
    Alignment a{};
    std::uint32_t score = 0;
    CompareFirst(pair.probe.data(), pair.candidate.data(), &a, &score);
    benchmark::DoNotOptimize(score);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_CompareFirst)->Unit(benchmark::kMicrosecond);

void BM_CompareSecond(benchmark::State &state) {
  const Pair pair;
  for (auto _ : state) {
    Alignment a = pair.first;
    std::uint32_t score = 0;
    CompareSecond(pair.probe.data(), pair.candidate.data(), &a, &score);
    benchmark::DoNotOptimize(score);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_CompareSecond)->Unit(benchmark::kMicrosecond);

void BM_CompareThird(benchmark::State &state) {
  const Pair pair;
  for (auto _ : state) {
    Alignment a = pair.second;
    ColumnWindow w{};
    std::uint64_t d = 0;
    CompareThird(pair.probe.data(), pair.candidate.data(), &a, &w, &d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_CompareThird)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
