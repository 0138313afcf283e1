// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The coarse-search sort written literally, recursing on both sides: the
// reference that the library's bounded-stack, first-K form must reproduce,
// order of equal scores included.
#pragma once

#include <cstdint>

#include "fingervein/fingervein.h"

namespace fv_test {

inline void reference_sort_struct_zero(CoarseCandidate *a, std::int32_t left, std::int32_t right) {
  if (left >= right) return;
  const CoarseCandidate pivot = a[left];
  std::int32_t i = left, j = right;
  while (i < j) {
    while (i < j && a[j].score >= pivot.score) --j;
    a[i] = a[j];
    while (i < j && a[i].score <= pivot.score) ++i;
    a[j] = a[i];
  }
  a[i] = pivot;
  reference_sort_struct_zero(a, left, i - 1);
  reference_sort_struct_zero(a, i + 1, right);
}

}  // namespace fv_test
