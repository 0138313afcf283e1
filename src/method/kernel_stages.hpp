// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Every vectorised stage of the library, in one list: each stage's name and
// its forms (base/simd.hpp), seen through the vector set of each.  The tests
// walk this list to check that every stage runs its widest usable form and
// keeps the plain one last; a test also reads the sources and fails for a
// <stage>_forms() that is missing here, so a new stage cannot go unchecked.
#pragma once

#include <array>
#include <cstddef>

#include "base/simd.hpp"

namespace fv {

struct KernelStage {
  const char *name;  // the <name>_forms() of the stage: "direction", "box_sums", ...
  // The forms that this build and processor run (Forms::count).
  std::size_t (*count)();
  // The set of the index-th of them, widest first (Forms::at(index).isa):
  // index 0 is the form the stage runs.
  simd::Isa (*isa)(std::size_t index);
};

// The stages (made on each call: the library keeps no table of them).
inline constexpr std::size_t kKernelStageCount = 5;
std::array<KernelStage, kKernelStageCount> kernel_stages();

}  // namespace fv
