// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "method/kernel_stages.hpp"

#include "method/compare/coarse_kernels.hpp"
#include "method/compare/direction_kernels.hpp"
#include "method/extract/box_sums_kernels.hpp"
#include "method/extract/curvature_kernels.hpp"
#include "method/extract/guided_filter_kernels.hpp"

namespace fv {

namespace {

// Builds a stage's entry from its forms function. As a template argument, forms needs no capture,
// so both lambdas convert to the plain function pointers KernelStage holds.
template <auto forms>
constexpr KernelStage stage(const char *name) {
  // forms() runs at each call through the pointers, not when the entry is made.
  return {name, [] { return forms().count(); },
          [](std::size_t index) { return forms().at(index).isa; }};
}

}  // namespace

std::array<KernelStage, kKernelStageCount> kernel_stages() {
  // Keep kKernelStageCount in step: an extra entry fails to compile, but a missing one leaves a
  // trailing KernelStage of null pointers.
  return {stage<direction_forms>("direction"), stage<coarse_forms>("coarse"),
          stage<box_sums_forms>("box_sums"), stage<guided_filter_forms>("guided_filter"),
          stage<curvature_forms>("curvature")};
}

}  // namespace fv
