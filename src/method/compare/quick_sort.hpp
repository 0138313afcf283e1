// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Ascending in-place quicksort of plain values (first element as pivot, the
// hole left by the pivot filled from both ends), shared by the unsigned and
// signed sorts of the comparison stages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fv {

namespace detail {

// Sifts a[root] down the max-heap a[0..last].
template <typename T>
void sift_down(T *a, std::size_t root, std::size_t last) {
  const T v = a[root];
  for (;;) {
    std::size_t child = 2 * root + 1;
    if (child > last || child < root) break;  // second test: index overflow
    if (child < last && a[child] < a[child + 1]) ++child;
    if (!(v < a[child])) break;
    a[root] = a[child];
    root = child;
  }
  a[root] = v;
}

// Heapsort of a[0..last]: the fallback once a range has needed too many
// partitions, so that sorted or constant input stays O(n log n).
template <typename T>
void heap_sort(T *a, std::size_t last) {
  for (std::size_t k = last / 2 + 1; k-- > 0;) sift_down(a, k, last);
  for (std::size_t end = last; end > 0; --end) {
    const T top = a[0];
    a[0] = a[end];
    a[end] = top;
    sift_down(a, 0, end - 1);
  }
}

// One partition of a[lo..hi] (lo < hi) around the pivot a[lo]; returns the
// pivot's final index.
template <typename T>
std::size_t partition(T *a, std::size_t lo, std::size_t hi) {
  const T pivot = a[lo];
  std::size_t i = lo;
  std::size_t j = hi;
  while (i < j) {
    while (i < j && !(a[j] < pivot)) --j;
    if (i < j) a[i++] = a[j];
    while (i < j && !(pivot < a[i])) ++i;
    if (i < j) a[j--] = a[i];
  }
  a[i] = pivot;
  return i;
}

template <typename T>
void quick_sort_range(T *a, std::size_t lo, std::size_t hi, std::uint32_t budget) {
  // Recurse into the smaller side and loop on the larger one: the stack depth
  // stays below log2(n) whatever the input.
  while (lo < hi) {
    if (budget == 0) {
      heap_sort(a + lo, hi - lo);
      return;
    }
    --budget;
    const std::size_t p = partition(a, lo, hi);
    if (p - lo < hi - p) {
      if (p > lo) quick_sort_range(a, lo, p - 1, budget);
      lo = p + 1;
    } else {
      if (p < hi) quick_sort_range(a, p + 1, hi, budget);
      if (p == lo) return;
      hi = p - 1;
    }
  }
}

}  // namespace detail

// Sorts array[left..right] (both inclusive) ascending; nothing when
// left >= right.  Plain values have one sorted order, so the heapsort
// fallback on degenerate partitions (sorted, reversed or constant runs)
// gives exactly the result of the plain quicksort.  Allocates nothing.
template <typename T>
void quick_sort(T *array, std::int32_t left, std::int32_t right) {
  if (left >= right) return;
  // Work on the range rebased to 0 so that no index arithmetic can overflow.
  T *const base = array + left;
  const std::size_t last = static_cast<std::size_t>(static_cast<std::uint32_t>(right) -
                                                    static_cast<std::uint32_t>(left));
  std::uint32_t budget = 0;
  for (std::size_t n = last + 1; n > 1; n >>= 1) budget += 2;
  detail::quick_sort_range(base, 0, last, budget);
}

}  // namespace fv
