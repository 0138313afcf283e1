// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The host interface (host.h):
//
//   BM_IdentifyThreads/records:N/threads:T   fv_identify with the coarse
//                                            search shared by T threads
//   BM_ExtractSink/sink:S, BM_IdentifySink/records:N/sink:S
//                                            extraction and identification
//                                            with their lines on standard
//                                            output (S = 0, sent to
//                                            /dev/null), dropped (1: null
//                                            handler) or handed to a handler
//                                            that counts their bytes (2)
//   BM_CoarseScores/records:N                fv_coarse_scores over N records
//                                            (the split search's step on
//                                            one part)
//   BM_CheckTemplate/templates:K             fv_check_template of a template
//                                            (1) or a record (3)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.hpp"
#include "fingervein/host.h"

namespace {

using fvbench::Quiet;
using fvbench::Template;

// The lines of the benchmarked calls go where `sink` says while it lives.
class Sink {
 public:
  explicit Sink(std::int64_t sink) {
    if (sink == 1) fv_set_diagnostics(fv_diagnostics_discard, nullptr);
    if (sink == 2) fv_set_diagnostics(count_bytes, &bytes_);
  }
  ~Sink() { fv_set_diagnostics(nullptr, nullptr); }
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;

 private:
  static void count_bytes(void *user, const char *, size_t length) {
    *static_cast<std::uint64_t *>(user) += length;
  }
  std::uint64_t bytes_ = 0;
};

void BM_IdentifyThreads(benchmark::State &state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const auto threads = static_cast<std::int32_t>(state.range(1));
  const std::vector<std::uint8_t> records = fvbench::gallery(count);
  const Template probe = fvbench::extract(3, 4);
  Sink none(1);
  fv_match_result r;
  for (auto _ : state)
    benchmark::DoNotOptimize(fv_identify(probe.data(), records.data(), count, threads, &r));
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdentifyThreads)
    ->ArgNames({"records", "threads"})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Args({10000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ExtractSink(benchmark::State &state) {
  const std::vector<std::uint8_t> img = fvbench::image(0, 0);
  Template t{};
  Quiet quiet;
  Sink sink(state.range(0));
  for (auto _ : state) {
    VynorImgExtractFeature(img.data(), fvbench::kWidth, fvbench::kHeight, t.data());
    benchmark::DoNotOptimize(t.data());
  }
}
BENCHMARK(BM_ExtractSink)->ArgName("sink")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_IdentifySink(benchmark::State &state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const std::vector<std::uint8_t> records = fvbench::gallery(count);
  const Template probe = fvbench::extract(3, 4);
  Quiet quiet;
  Sink sink(state.range(1));
  std::int32_t match = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(VynorMatchFeature(probe.data(), records.data(), count, &match, 0));
}
BENCHMARK(BM_IdentifySink)
    ->ArgNames({"records", "sink"})
    ->ArgsProduct({{1, 1000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

void BM_CoarseScores(benchmark::State &state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const std::vector<std::uint8_t> records = fvbench::gallery(count);
  const Template probe = fvbench::extract(3, 4);
  std::vector<std::uint32_t> scores(static_cast<std::size_t>(count));
  for (auto _ : state) {
    benchmark::DoNotOptimize(fv_coarse_scores(probe.data(), records.data(), count, scores.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CoarseScores)->ArgName("records")->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CheckTemplate(benchmark::State &state) {
  const std::vector<std::uint8_t> records = fvbench::gallery(1);
  const std::size_t size = state.range(0) == 1 ? FV_TEMPLATE_SIZE : FV_RECORD_SIZE;
  fv_template_check check;
  for (auto _ : state) benchmark::DoNotOptimize(fv_check_template(records.data(), size, &check));
}
BENCHMARK(BM_CheckTemplate)->ArgName("templates")->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
