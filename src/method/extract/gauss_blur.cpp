// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Gaussian blur by repeated box blur on unsigned 32-bit planes: separable running
// means (edge pixel repeated, truncated after every 1-D pass) on contiguous buffers.
#include "method/extract/gauss_blur.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace fv {

namespace {

// Element count of a width x height buffer, or 0 when either side is empty or
// the count does not fit in memory.
std::size_t buffer_size(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  const std::uint64_t n = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (n > SIZE_MAX / sizeof(std::uint32_t)) return 0;
  return static_cast<std::size_t>(n);
}

// Running mean of one line of n values spaced `stride` apart, radius r >= 0.
//
// target[j] = floor(W / (2r + 1)), W the sum modulo 2^32 of s[k] for k from
// j - r to j + r with every index clamped into [0, n - 1]: the first and last
// values repeat beyond the ends.  The running sum starts with W(0) =
// (r + 1) s[0] + s[1] + ... + s[r] and then adds the entering value and drops
// the leaving one, both with clamped indices.  Where n >= 2r + 1 this is the
// three-phase sum (head, body, tail) term by term; with clamped indices it is
// also defined for lines shorter than the window.  Every sum is unsigned
// 32-bit and wraps, and the division is unsigned.
void blur_line(const std::uint32_t *s, std::size_t stride, std::uint32_t *t, std::int32_t n,
               std::int32_t r) {
  const std::int64_t last_index = n - 1;
  auto at = [&](std::int64_t k) {
    const std::int64_t c = k < 0 ? 0 : (k > last_index ? last_index : k);
    return s[static_cast<std::size_t>(c) * stride];
  };
  const std::uint32_t ur = static_cast<std::uint32_t>(r);
  const std::uint32_t d = 2u * ur + 1u;

  // Head: (r + 1) copies of the first value, then s[1..r]; indices beyond the
  // line repeat the last value (r - (n - 1) of them, counted in one product).
  std::uint32_t acc = (ur + 1u) * s[0];
  const std::int64_t inside = r < last_index ? r : last_index;
  for (std::int64_t k = 1; k <= inside; ++k) acc += s[static_cast<std::size_t>(k) * stride];
  if (r > last_index) acc += static_cast<std::uint32_t>(r - last_index) * at(last_index);
  t[0] = acc / d;

  for (std::int32_t j = 1; j < n; ++j) {
    acc += at(std::int64_t{j} + r);
    acc -= at(std::int64_t{j} - r - 1);
    t[static_cast<std::size_t>(j) * stride] = acc / d;
  }
}

// One 1-D pass over every row (horizontal) or every column (vertical).  A
// negative radius is an empty window: W = 0, so every mean is 0.
void blur_pass(const std::uint32_t *source, std::uint32_t *target, std::int32_t width,
               std::int32_t height, std::int32_t radius, bool vertical) {
  const std::size_t n = buffer_size(width, height);
  if (n == 0) return;
  if (radius < 0) {
    std::memset(target, 0, n * sizeof(std::uint32_t));
    return;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  if (vertical) {
    for (std::size_t c = 0; c < w; ++c) blur_line(source + c, w, target + c, height, radius);
  } else {
    for (std::int32_t r = 0; r < height; ++r) {
      const std::size_t o = static_cast<std::size_t>(r) * w;
      blur_line(source + o, 1, target + o, width, radius);
    }
  }
}

// One box pass in place on `buffer`, through the caller's scratch buffer of
// the same size.
void box_blur_with(std::uint32_t *buffer, std::uint32_t *scratch, std::int32_t width,
                   std::int32_t height, std::int32_t radius) {
  blur_pass(buffer, scratch, width, height, radius, false);
  blur_pass(scratch, buffer, width, height, radius, true);
}

}  // namespace

bool box_blur(std::uint32_t *buffer, std::int32_t width, std::int32_t height, std::int32_t radius) {
  const std::size_t n = buffer_size(width, height);
  if (n == 0) return width <= 0 || height <= 0;  // empty: nothing to do
  Buffer<std::uint32_t> scratch(n);
  if (!scratch.ok()) return false;
  box_blur_with(buffer, scratch.get(), width, height, radius);
  return true;
}

bool gauss_blur_reference(std::uint32_t *const *plane, std::int32_t width, std::int32_t height,
                          std::int32_t mode) {
  const std::size_t n = buffer_size(width, height);
  if (n == 0) return width <= 0 || height <= 0;  // empty: nothing to read or write
  // Both buffers are taken before the plane is touched, so a failure leaves
  // the plane unchanged.
  Buffer<std::uint32_t> work(n);
  Buffer<std::uint32_t> scratch(n);
  if (!work.ok() || !scratch.ok()) return false;

  const std::size_t w = static_cast<std::size_t>(width);
  for (std::int32_t r = 0; r < height; ++r)
    std::memcpy(work.get() + static_cast<std::size_t>(r) * w, plane[r], w * sizeof(std::uint32_t));
  box_blur_with(work.get(), scratch.get(), width, height, 1);
  if (mode == 2) box_blur_with(work.get(), scratch.get(), width, height, 2);
  for (std::int32_t r = 0; r < height; ++r)
    std::memcpy(plane[r], work.get() + static_cast<std::size_t>(r) * w, w * sizeof(std::uint32_t));
  return true;
}

namespace {

// One box pass of radius R (a constant, so that the divisions by 2R + 1
// become multiplications) on a contiguous buffer of at least 2R + 1 rows and
// columns, through scratch: the same running sums and truncating means as
// blur_line, the vertical pass run across all columns of a row at once so
// that it goes along memory.
template <std::uint32_t R>
void box_pass_fast(std::uint32_t *buffer, std::uint32_t *scratch, std::uint32_t *acc,
                   std::int32_t width, std::int32_t height) {
  constexpr std::uint32_t d = 2 * R + 1;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::int32_t last_col = width - 1;
  for (std::int32_t i = 0; i < height; ++i) {
    const std::uint32_t *s = buffer + static_cast<std::size_t>(i) * w;
    std::uint32_t *t = scratch + static_cast<std::size_t>(i) * w;
    std::uint32_t sum = (R + 1) * s[0];
    for (std::uint32_t k = 1; k <= R; ++k) sum += s[k];
    t[0] = sum / d;
    std::int32_t j = 1;
    for (; j <= static_cast<std::int32_t>(R); ++j) {
      sum += s[j + static_cast<std::int32_t>(R)] - s[0];
      t[j] = sum / d;
    }
    for (; j + static_cast<std::int32_t>(R) <= last_col; ++j) {
      sum += s[j + static_cast<std::int32_t>(R)] - s[j - static_cast<std::int32_t>(R) - 1];
      t[j] = sum / d;
    }
    for (; j < width; ++j) {
      sum += s[last_col] - s[j - static_cast<std::int32_t>(R) - 1];
      t[j] = sum / d;
    }
  }
  // Vertical: acc holds one running sum per column.
  const auto row = [&](std::int32_t k) { return scratch + static_cast<std::size_t>(k) * w; };
  const std::int32_t last_row = height - 1;
  for (std::size_t c = 0; c < w; ++c) acc[c] = (R + 1) * row(0)[c];
  for (std::int32_t k = 1; k <= static_cast<std::int32_t>(R); ++k)
    for (std::size_t c = 0; c < w; ++c) acc[c] += row(k)[c];
  for (std::size_t c = 0; c < w; ++c) buffer[c] = acc[c] / d;
  for (std::int32_t i = 1; i < height; ++i) {
    const std::int32_t enter =
        i + static_cast<std::int32_t>(R) < last_row ? i + static_cast<std::int32_t>(R) : last_row;
    const std::int32_t leave =
        i - static_cast<std::int32_t>(R) - 1 > 0 ? i - static_cast<std::int32_t>(R) - 1 : 0;
    const std::uint32_t *e = row(enter);
    const std::uint32_t *l = row(leave);
    std::uint32_t *out = buffer + static_cast<std::size_t>(i) * w;
    for (std::size_t c = 0; c < w; ++c) {
      acc[c] += e[c] - l[c];
      out[c] = acc[c] / d;
    }
  }
}

}  // namespace

bool gauss_blur(std::uint32_t *const *plane, std::int32_t width, std::int32_t height,
                std::int32_t mode) {
  const std::int32_t need = mode == 2 ? 5 : 3;
  if (width < need || height < need) return gauss_blur_reference(plane, width, height, mode);
  const std::size_t n = buffer_size(width, height);
  if (n == 0) return false;  // the count does not fit in memory
  const std::size_t w = static_cast<std::size_t>(width);
  Buffer<std::uint32_t> block(2 * n + w);
  if (!block.ok()) return false;
  std::uint32_t *work = block.get();
  std::uint32_t *scratch = work + n;
  std::uint32_t *acc = scratch + n;
  for (std::int32_t r = 0; r < height; ++r)
    std::memcpy(work + static_cast<std::size_t>(r) * w, plane[r], w * sizeof(std::uint32_t));
  box_pass_fast<1>(work, scratch, acc, width, height);
  if (mode == 2) box_pass_fast<2>(work, scratch, acc, width, height);
  for (std::int32_t r = 0; r < height; ++r)
    std::memcpy(plane[r], work + static_cast<std::size_t>(r) * w, w * sizeof(std::uint32_t));
  return true;
}

}  // namespace fv

extern "C" {

void GaussBlur(uint32_t **plane, int32_t width, int32_t height, int32_t mode) {
  fv::gauss_blur(plane, width, height, mode);
}

void BoxBlur(uint32_t *buffer, int32_t width, int32_t height, int32_t radius) {
  fv::box_blur(buffer, width, height, radius);
}

void BoxBlurH(const uint32_t *source, uint32_t *target, int32_t width, int32_t height,
              int32_t radius) {
  fv::blur_pass(source, target, width, height, radius, false);
}

void BoxBlurT(const uint32_t *source, uint32_t *target, int32_t width, int32_t height,
              int32_t radius) {
  fv::blur_pass(source, target, width, height, radius, true);
}

}  // extern "C"
