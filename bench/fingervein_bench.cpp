// Speed of the three entry points and of the comparison stages, on generated
// finger images (320 x 128, the size the demo uses).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fingervein/fingervein.h"
#include "synth/synth.hpp"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 128;
using Template = std::array<std::uint8_t, FV_TEMPLATE_SIZE>;

// The library prints diagnostic lines on standard output, where the benchmark
// report goes too: send descriptor 1 to /dev/null while the library runs.
class Quiet {
 public:
  Quiet() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;

 private:
  int saved_;
};

std::vector<std::uint8_t> image(int finger, int capture) {
  return fvsynth::render_capture(7, finger, capture, kWidth, kHeight);
}

Template extract(int finger, int capture) {
  Quiet quiet;
  Template t{};
  const std::vector<std::uint8_t> img = image(finger, capture);
  VynorImgExtractFeature(img.data(), kWidth, kHeight, t.data());
  return t;
}

Template clear(const Template &t) {
  Template u{};
  XorEncryptDecrypt2(t.data(), u.data(), FV_TEMPLATE_SIZE, 2);
  return u;
}

// A gallery of n records: the enrolled fingers repeated (enough for speed).
std::vector<std::uint8_t> gallery(int n) {
  std::vector<std::uint8_t> records;
  Quiet quiet;
  for (int f = 0; f < 8; ++f) {
    Template a = extract(f, 0), b = extract(f, 1), c = extract(f, 2);
    std::vector<std::uint8_t> record(FV_RECORD_SIZE);
    VynorFusionFeature(a.data(), b.data(), c.data(), record.data());
    records.insert(records.end(), record.begin(), record.end());
  }
  std::vector<std::uint8_t> out;
  for (int i = 0; i < n; ++i) {
    const std::size_t k = static_cast<std::size_t>(i % 8) * FV_RECORD_SIZE;
    out.insert(out.end(), records.begin() + static_cast<std::ptrdiff_t>(k),
               records.begin() + static_cast<std::ptrdiff_t>(k + FV_RECORD_SIZE));
  }
  return out;
}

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
