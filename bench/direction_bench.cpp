// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Speed of the first and second direction stages: the reference forms beside
// the fast ones, per pair of templates, and each kernel set the build
// compiles (the argument is its position in the list, the label its name).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/matrix.hpp"
#include "bench_support.hpp"
#include "method/compare/direction_compare.hpp"
#include "method/compare/direction_kernels.hpp"
#include "method/compare/unpack.hpp"

namespace {

using fvbench::clear;
using fvbench::extract;
using fvbench::Template;

// A probe and a candidate of the same finger, and the shift the first stage
// finds for them (the second stage's start).
struct Fixture {
  Template probe = clear(extract(2, 3));
  Template candidate = clear(extract(2, 0));
  Alignment start{};
  Fixture() {
    std::uint32_t score = 0;
    fv::compare_first_reference(probe.data(), candidate.data(), &start, &score);
  }
};

const Fixture &fixture() {
  static const Fixture f;
  return f;
}

fv::DirectionKernels kernel_set(benchmark::State &state) {
  const fv::DirectionKernels k = fv::direction_forms().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(fv::simd::isa_name(k.isa));
  return k;
}

void kernel_set_args(benchmark::internal::Benchmark *b) {
  for (std::size_t i = 0; i < fv::direction_forms().count(); ++i)
    b->Arg(static_cast<std::int64_t>(i));
}

void BM_DirectionFirstReference(benchmark::State &state) {
  const Fixture &f = fixture();
  for (auto _ : state) {
    Alignment al{};
    std::uint32_t score = 0;
    fv::compare_first_reference(f.probe.data(), f.candidate.data(), &al, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_DirectionFirstReference)->Unit(benchmark::kMicrosecond);

void BM_DirectionFirst(benchmark::State &state) {
  const Fixture &f = fixture();
  for (auto _ : state) {
    Alignment al{};
    std::uint32_t score = 0;
    fv::compare_first(f.probe.data(), f.candidate.data(), &al, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_DirectionFirst)->Unit(benchmark::kMicrosecond);

void BM_DirectionFirstWith(benchmark::State &state) {
  const Fixture &f = fixture();
  const fv::DirectionKernels k = kernel_set(state);
  for (auto _ : state) {
    Alignment al{};
    std::uint32_t score = 0;
    fv::compare_first_with(k, f.probe.data(), f.candidate.data(), &al, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_DirectionFirstWith)->Apply(kernel_set_args)->Unit(benchmark::kMicrosecond);

void BM_DirectionSecondReference(benchmark::State &state) {
  const Fixture &f = fixture();
  for (auto _ : state) {
    Alignment al = f.start;
    std::uint32_t score = 0;
    fv::compare_second_reference(f.probe.data(), f.candidate.data(), &al, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_DirectionSecondReference)->Unit(benchmark::kMicrosecond);

void BM_DirectionSecond(benchmark::State &state) {
  const Fixture &f = fixture();
  for (auto _ : state) {
    Alignment al = f.start;
    std::uint32_t score = 0;
    fv::compare_second(f.probe.data(), f.candidate.data(), &al, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_DirectionSecond)->Unit(benchmark::kMicrosecond);

void BM_DirectionSecondWith(benchmark::State &state) {
  const Fixture &f = fixture();
  const fv::DirectionKernels k = kernel_set(state);
  for (auto _ : state) {
    Alignment al = f.start;
    std::uint32_t score = 0;
    fv::compare_second_with(k, f.probe.data(), f.candidate.data(), &al, &score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_DirectionSecondWith)->Apply(kernel_set_args)->Unit(benchmark::kMicrosecond);

// Unpacking alone: the two row-pointer planes of the reference stages
// (allocation included), and each set's unpacking into the layout.
void BM_DirectionUnpackReference(benchmark::State &state) {
  const Fixture &f = fixture();
  for (auto _ : state) {
    fv::Matrix<std::uint8_t> a(fv::kPlaneRows, fv::kPlaneCols), b(fv::kPlaneRows, fv::kPlaneCols);
    fv::unpack_directions_reference(f.probe.data() + 8, a.get(), f.candidate.data() + 8, b.get());
    benchmark::DoNotOptimize(a[159][63] + b[159][63]);
  }
}
BENCHMARK(BM_DirectionUnpackReference)->Unit(benchmark::kMicrosecond);

void BM_DirectionUnpackWith(benchmark::State &state) {
  const Fixture &f = fixture();
  const fv::DirectionKernels k = kernel_set(state);
  for (auto _ : state) {
    fv::DirectionPairBuffer pair;
    k.unpack(f.probe.data() + 8, f.candidate.data() + 8, pair.get());
    benchmark::DoNotOptimize(pair.get()->candidate[159][63]);
  }
}
BENCHMARK(BM_DirectionUnpackWith)->Apply(kernel_set_args)->Unit(benchmark::kMicrosecond);

// The 264 sums of the first-stage grid alone, reference and each set.
const std::int32_t kGridColumns[12] = {-22, -18, -14, -10, -6, -2, 2, 6, 10, 14, 18, 22};

template <fv::ShiftSumsFn (*Pick)(benchmark::State &)>
void grid_sums(benchmark::State &state) {
  const Fixture &f = fixture();
  fv::DirectionPairBuffer pair;
  fv::unpack_pair_reference(f.probe.data() + 8, f.candidate.data() + 8, pair.get());
  const fv::ShiftSumsFn sums_of = Pick(state);
  for (auto _ : state) {
    std::uint32_t sums[12];
    for (std::int32_t s = -42; s <= 42; s += 4) {
      sums_of(*pair.get(), s, kGridColumns, 12, sums);
      benchmark::DoNotOptimize(sums);
    }
  }
}

fv::ShiftSumsFn reference_sums(benchmark::State &) { return fv::shift_sums_reference; }
fv::ShiftSumsFn set_sums(benchmark::State &state) { return kernel_set(state).shift_sums; }

void BM_DirectionGridSumsReference(benchmark::State &state) { grid_sums<reference_sums>(state); }
BENCHMARK(BM_DirectionGridSumsReference)->Unit(benchmark::kMicrosecond);

void BM_DirectionGridSumsWith(benchmark::State &state) { grid_sums<set_sums>(state); }
BENCHMARK(BM_DirectionGridSumsWith)->Apply(kernel_set_args)->Unit(benchmark::kMicrosecond);

// The full unpacking of the third stage (planes made once), byte by byte and
// row by row.
template <void (*Unpack)(const std::uint8_t *, std::uint8_t *const *, std::uint8_t *const *,
                         const std::uint8_t *, std::uint8_t *const *, std::uint8_t *const *)>
void unpack_full_planes(benchmark::State &state) {
  const Fixture &f = fixture();
  fv::Matrix<std::uint8_t> v1(fv::kPlaneRows, fv::kPlaneCols), d1(fv::kPlaneRows, fv::kPlaneCols);
  fv::Matrix<std::uint8_t> v2(fv::kPlaneRows, fv::kPlaneCols), d2(fv::kPlaneRows, fv::kPlaneCols);
  for (auto _ : state) {
    Unpack(f.probe.data() + 8, v1.get(), d1.get(), f.candidate.data() + 8, v2.get(), d2.get());
    benchmark::DoNotOptimize(d2[159][63]);
  }
}

void BM_UnpackFullReference(benchmark::State &state) {
  unpack_full_planes<fv::unpack_full_reference>(state);
}
BENCHMARK(BM_UnpackFullReference)->Unit(benchmark::kMicrosecond);

void BM_UnpackFull(benchmark::State &state) { unpack_full_planes<fv::unpack_full>(state); }
BENCHMARK(BM_UnpackFull)->Unit(benchmark::kMicrosecond);

}  // namespace
