// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Speed of the coarse search, plain forms against fast ones: the coarse score
// of one record (per kernel), the coarse search over 10,000 records and the
// whole identification cascade at 1,000 and 10,000 records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "method/compare/coarse_compare.hpp"
#include "method/compare/coarse_kernels.hpp"
#include "process/match_cascade.hpp"

namespace {

using fvbench::Template;

constexpr std::size_t kSmallAt = fv::kSmallFeatureOffset;
constexpr int kLargeGallery = 10000;

// One gallery of 10,000 records for every benchmark here; the first n of
// its records are the gallery of n (eight fingers repeated).
const std::vector<std::uint8_t> &large_gallery() {
  static const std::vector<std::uint8_t> records = fvbench::gallery(kLargeGallery);
  return records;
}

// Unscrambled templates of two different fingers (finger 3 is enrolled in
// the gallery; its capture 4 is not one of the enrolled captures).
const Template &probe_clear() {
  static const Template t = fvbench::clear(fvbench::extract(3, 4));
  return t;
}
const Template &record_clear() {
  static const Template t = fvbench::clear(fvbench::extract(2, 0));
  return t;
}

void BM_CoarseScoreReference(benchmark::State &state) {
  const std::uint8_t *a = probe_clear().data() + kSmallAt;
  const std::uint8_t *b = record_clear().data() + kSmallAt;
  for (auto _ : state) benchmark::DoNotOptimize(fv::compare_zero_reference(a, b));
}
BENCHMARK(BM_CoarseScoreReference)->Unit(benchmark::kMicrosecond);

// The exported form: the probe prepared for every pair.
void BM_CoarseScorePreparedEachPair(benchmark::State &state) {
  const std::uint8_t *a = probe_clear().data() + kSmallAt;
  const std::uint8_t *b = record_clear().data() + kSmallAt;
  for (auto _ : state) benchmark::DoNotOptimize(fv::compare_zero(a, b));
}
BENCHMARK(BM_CoarseScorePreparedEachPair)->Unit(benchmark::kMicrosecond);

// One record against a probe prepared once, by each kernel of the build.
void BM_CoarseScoreKernel(benchmark::State &state, fv::CoarseKernels kernel) {
  fv::CoarseProbe probe;
  fv::prepare_coarse_probe(probe_clear().data() + kSmallAt, &probe);
  const std::uint8_t *b = record_clear().data() + kSmallAt;
  for (auto _ : state) benchmark::DoNotOptimize(kernel.score(probe, b));
}

const bool kKernelsRegistered = [] {
  const fv::simd::Forms<fv::CoarseKernels> forms = fv::coarse_forms();
  for (std::size_t i = 0; i < forms.count(); ++i) {
    const fv::CoarseKernels kernel = forms.at(i);
    benchmark::RegisterBenchmark(
        (std::string("BM_CoarseScoreKernel/") + fv::simd::isa_name(kernel.isa)).c_str(),
        BM_CoarseScoreKernel, kernel)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

void set_per_record(benchmark::State &state, std::int64_t records) {
  // Seconds per record: iterations x records per second, inverted.
  state.counters["per_record"] = benchmark::Counter(
      static_cast<double>(records),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The coarse search over every record of the gallery (scores only).
void BM_CoarseSearch(benchmark::State &state) {
  const bool reference = state.range(0) == 0;
  const auto count = static_cast<std::int32_t>(state.range(1));
  const std::vector<std::uint8_t> &records = large_gallery();
  std::vector<CoarseCandidate> entries(static_cast<std::size_t>(count));
  Template candidate{};
  for (auto _ : state) {
    if (reference) {
      fv::coarse_scores_reference(probe_clear().data(), candidate.data(), records.data(), count,
                                  entries.data());
    } else {
      fv::coarse_scores(probe_clear().data(), records.data(), count, entries.data());
    }
    benchmark::DoNotOptimize(entries.data());
  }
  set_per_record(state, count);
}
BENCHMARK(BM_CoarseSearch)
    ->ArgNames({"fast", "records"})
    ->Args({0, kLargeGallery})
    ->Args({1, kLargeGallery})
    ->Unit(benchmark::kMillisecond);

// A probe whose SmallFeature holds a byte above 7 (a damaged template): the
// reference scores every record.
void BM_CoarseSearchCorruptProbe(benchmark::State &state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  Template probe = probe_clear();
  probe[kSmallAt + 100] = 0xC8;
  const std::vector<std::uint8_t> &records = large_gallery();
  std::vector<CoarseCandidate> entries(static_cast<std::size_t>(count));
  for (auto _ : state) {
    fv::coarse_scores(probe.data(), records.data(), count, entries.data());
    benchmark::DoNotOptimize(entries.data());
  }
  set_per_record(state, count);
}
BENCHMARK(BM_CoarseSearchCorruptProbe)->Arg(1000)->Unit(benchmark::kMillisecond);

// The whole cascade on a scrambled probe of an enrolled finger.
void BM_Identification(benchmark::State &state) {
  const bool reference = state.range(0) == 0;
  const auto count = static_cast<std::int32_t>(state.range(1));
  const std::vector<std::uint8_t> &records = large_gallery();
  const Template probe = fvbench::extract(3, 4);
  fvbench::Quiet quiet;
  for (auto _ : state) {
    std::int32_t match = 0, result = 1;
    if (reference) {
      fv::compare_reference(probe.data(), records.data(), count, 0, &match, &result);
    } else {
      fv::compare(probe.data(), records.data(), count, 0, &match, &result);
    }
    benchmark::DoNotOptimize(result);
  }
  set_per_record(state, count);
}
BENCHMARK(BM_Identification)
    ->ArgNames({"fast", "records"})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({0, kLargeGallery})
    ->Args({1, kLargeGallery})
    ->Unit(benchmark::kMillisecond);

}  // namespace
