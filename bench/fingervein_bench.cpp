// Speed of the three entry points and of the comparison stages, on generated
// finger images (320 x 128, the size the demo uses).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_support.hpp"
#include "fingervein/fingervein.h"

namespace {

using fvbench::clear;
using fvbench::extract;
using fvbench::gallery;
using fvbench::image;
using fvbench::kHeight;
using fvbench::kWidth;
using fvbench::Quiet;
using fvbench::Template;

void BM_Extract(benchmark::State &state) {
  const std::vector<std::uint8_t> img = image(0, 0);
  Template t{};
  Quiet quiet;
  for (auto _ : state) {
    VynorImgExtractFeature(img.data(), kWidth, kHeight, t.data());
    benchmark::DoNotOptimize(t.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);

void BM_Fusion(benchmark::State &state) {
  const Template a = extract(1, 0), b = extract(1, 1), c = extract(1, 2);
  std::vector<std::uint8_t> record(FV_RECORD_SIZE);
  Quiet quiet;
  for (auto _ : state) {
    Template x = a, y = b, z = c;
    VynorFusionFeature(x.data(), y.data(), z.data(), record.data());
    benchmark::DoNotOptimize(record.data());
  }
}
BENCHMARK(BM_Fusion)->Unit(benchmark::kMillisecond);

void BM_Identify(benchmark::State &state) {
  const std::vector<std::uint8_t> records = gallery(static_cast<int>(state.range(0)));
  const Template probe = extract(3, 4);
  Quiet quiet;
  for (auto _ : state) {
    std::int32_t match = 0;
    benchmark::DoNotOptimize(VynorMatchFeature(
        probe.data(), records.data(), static_cast<std::int32_t>(state.range(0)), &match, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Identify)->Arg(1)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_CompareZero(benchmark::State &state) {
  const Template p = clear(extract(2, 3)), r = clear(extract(2, 0));
  for (auto _ : state) {
    std::uint32_t score = 0;
    CompareZero(p.data() + 5128, r.data() + 5128, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_CompareZero)->Unit(benchmark::kMicrosecond);

void BM_CompareFirstSecondThird(benchmark::State &state) {
  const Template p = clear(extract(2, 3)), r = clear(extract(2, 0));
  const int stage = static_cast<int>(state.range(0));
  Alignment al{};
  std::uint32_t score = 0;
  CompareFirst(p.data(), r.data(), &al, &score);
  CompareSecond(p.data(), r.data(), &al, &score);
  for (auto _ : state) {
    Alignment a = al;
    ColumnWindow w{};
    std::uint64_t d = 0;
    if (stage == 1) CompareFirst(p.data(), r.data(), &a, &score);
    if (stage == 2) CompareSecond(p.data(), r.data(), &a, &score);
    if (stage == 3) CompareThird(p.data(), r.data(), &a, &w, &d);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_CompareFirstSecondThird)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
