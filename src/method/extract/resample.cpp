// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Bilinear resampling in integer fixed point: 8-bit image to grey x 2^22 (22- or
// 11-bit fractions) and 32-bit plane to a smaller plane of the same scale.
//
// Output index k samples source coordinate srcCount (k + 2) / (outCount + 2)
// - 1, between source samples y - 1 and y with weights 2^F - f and f, where
// y and f are the integer part and fraction of the fixed-point coordinate.
#include "method/extract/resample.hpp"

#include <cstdint>

#include "base/arith.hpp"
#include "fingervein/fingervein.h"

namespace fv {

namespace {

// The two neighbours of integer coordinate y on an axis of `count` samples.
// For a source at least half the output size plus one, y lies in
// [1, count - 1] and the neighbours are y - 1 and y unchanged.  A smaller
// source would put y - 1 at -1 (and a coordinate whose product wrapped could
// fall anywhere): both neighbours are clamped into [0, count - 1], so such a
// sample repeats the edge row or column.  Weights are not changed, so a
// constant source still gives a constant output.
struct Neighbours {
  std::int32_t lo, hi;
};
Neighbours neighbours(std::int64_t y, std::int32_t count) {
  const std::int64_t last = count - 1;
  const std::int64_t hi = y < 0 ? 0 : (y > last ? last : y);
  const std::int64_t lo = y - 1 < 0 ? 0 : (y - 1 > last ? last : y - 1);
  return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

// The sample of output index `index` along an axis of `src_count` source
// samples: the two neighbours and the weight of the second, F fraction bits.
struct AxisSample {
  Neighbours n;
  std::uint64_t fraction;
};
template <unsigned F>
AxisSample axis_sample(std::int32_t src_count, std::int32_t index, std::int32_t out_count) {
  const std::uint64_t q = resample_coordinate(src_count, index, out_count, F);
  return {neighbours(static_cast<std::int64_t>(q >> F), src_count),
          q & ((std::uint64_t{1} << F) - 1)};
}

// The column samples (a 64-bit division each) once per output column rather
// than once per pixel: body(done, count, samples) for the output columns
// done .. done + count - 1, at most kColumnChunk at a time, with samples[l]
// the sample of column done + l.
constexpr std::int32_t kColumnChunk = 256;
template <unsigned F, typename Body>
void in_column_chunks(std::int32_t src_cols, std::int32_t out_cols, Body body) {
  AxisSample samples[kColumnChunk];
  for (std::int32_t done = 0; done < out_cols; done += kColumnChunk) {
    const std::int32_t count = out_cols - done < kColumnChunk ? out_cols - done : kColumnChunk;
    for (std::int32_t l = 0; l < count; ++l)
      samples[l] = axis_sample<F>(src_cols, done + l, out_cols);
    body(done, count, samples);
  }
}

// 64-bit form, shared by the 8-bit (F = 22, result >> 22) and 32-bit (F = 16,
// result >> 32) sources.  Both weight pairs sum to 2^F, so
// V = T (2^F - fy) + B fy stays below 2^(32 + 2F) <= 2^64.
template <typename S, unsigned F, unsigned Shift>
void bilinear64(S *const *src, std::uint32_t *const *dst, std::int32_t *src_rows,
                std::int32_t *src_cols, std::int32_t out_rows, std::int32_t out_cols,
                std::int32_t flag) {
  constexpr std::uint64_t one = std::uint64_t{1} << F;
  const std::int32_t rows = *src_rows;
  const std::int32_t cols = *src_cols;
  // An empty source has nothing to sample: the destination is left as it is.
  if (rows > 0 && cols > 0) {
    in_column_chunks<F>(
        cols, out_cols, [&](std::int32_t done, std::int32_t count, const AxisSample *columns) {
          for (std::int32_t k = 0; k < out_rows; ++k) {
            const AxisSample y = axis_sample<F>(rows, k, out_rows);
            const std::uint64_t fy = y.fraction;
            const S *top = src[y.n.lo];
            const S *bottom = src[y.n.hi];
            std::uint32_t *out = dst[k] + done;
            for (std::int32_t l = 0; l < count; ++l) {
              const Neighbours nx = columns[l].n;
              const std::uint64_t fx = columns[l].fraction;
              const std::uint64_t t =
                  std::uint64_t{top[nx.lo]} * (one - fx) + std::uint64_t{top[nx.hi]} * fx;
              const std::uint64_t b =
                  std::uint64_t{bottom[nx.lo]} * (one - fx) + std::uint64_t{bottom[nx.hi]} * fx;
              const std::uint64_t v = t * (one - fy) + b * fy;
              out[l] = static_cast<std::uint32_t>(v >> Shift);
            }
          }
        });
  }
  if (flag != 0) {
    *src_rows = out_rows;
    *src_cols = out_cols;
  }
}

// Signed 32-bit coordinate with 11 fraction bits: (count 2^11 (index + 2)) /
// (out + 2).  The product is formed modulo 2^32 and read as two's
// complement, as 32-bit hardware forms it; it is exact while
// count 2^11 (out + 1) < 2^31.  Beyond that the coordinate is meaningless but
// defined, and the neighbour clamp keeps the reads inside the source.
struct Coordinate11 {
  std::int64_t whole;
  std::uint32_t fraction;
};
Coordinate11 coordinate11(std::int32_t count, std::int32_t index, std::int32_t out) {
  const std::uint32_t product =
      as_u32(count) * 2048u * static_cast<std::uint32_t>(std::int64_t{index} + 2);
  const std::int64_t divisor = std::int64_t{out} + 2;              // > 2 whenever a sample is taken
  const std::int64_t q = std::int64_t{as_s32(product)} / divisor;  // truncates towards 0
  return {asr64(q, 11), static_cast<std::uint32_t>(as_u64(q)) & 2047u};
}

void bilinear11(std::uint8_t *const *src, std::uint32_t *const *dst, std::int32_t *src_rows,
                std::int32_t *src_cols, std::int32_t out_rows, std::int32_t out_cols,
                std::int32_t flag) {
  const std::int32_t rows = *src_rows;
  const std::int32_t cols = *src_cols;
  if (rows > 0 && cols > 0) {
    for (std::int32_t k = 0; k < out_rows; ++k) {
      const Coordinate11 cy = coordinate11(rows, k, out_rows);
      const Neighbours ny = neighbours(cy.whole, rows);
      const std::uint32_t fy = cy.fraction, gy = 2048u - fy;
      const std::uint8_t *top = src[ny.lo];
      const std::uint8_t *bottom = src[ny.hi];
      for (std::int32_t l = 0; l < out_cols; ++l) {
        const Coordinate11 cx = coordinate11(cols, l, out_cols);
        const Neighbours nx = neighbours(cx.whole, cols);
        const std::uint32_t fx = cx.fraction, gx = 2048u - fx;
        // The four weights sum to 2^22 and the samples are below 2^8, so the
        // unshifted sum is exact and below 2^30.
        dst[k][l] = gx * gy * top[nx.lo] + fx * gy * top[nx.hi] + gx * fy * bottom[nx.lo] +
                    fx * fy * bottom[nx.hi];
      }
    }
  }
  if (flag != 0) {
    *src_rows = out_rows;
    *src_cols = out_cols;
  }
}

}  // namespace

void resample_unrotated(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                        std::uint32_t *const *dst, std::int32_t out_rows, std::int32_t out_cols) {
  constexpr unsigned kF = 22;
  constexpr std::uint64_t one = std::uint64_t{1} << kF;
  if (width <= 0 || height <= 0 || out_cols <= 0) return;
  const std::size_t stride = static_cast<std::size_t>(width);
  in_column_chunks<kF>(
      height, out_cols, [&](std::int32_t done, std::int32_t n, const AxisSample *columns) {
        // Per output column: the two image lines (rotated columns) and the weight.
        struct Column {
          const std::uint8_t *lo, *hi;
          std::uint64_t fx;
        };
        Column cols[kColumnChunk];
        for (std::int32_t l = 0; l < n; ++l)
          cols[l] = {image + static_cast<std::size_t>(columns[l].n.lo) * stride,
                     image + static_cast<std::size_t>(columns[l].n.hi) * stride,
                     columns[l].fraction};
        for (std::int32_t k = 0; k < out_rows; ++k) {
          const AxisSample y = axis_sample<kF>(width, k, out_rows);
          const std::uint64_t fy = y.fraction;
          // Rotated rows y.n.lo and y.n.hi are image columns width - 1 - y.n.
          const std::size_t top = static_cast<std::size_t>(width - 1 - y.n.lo);
          const std::size_t bottom = static_cast<std::size_t>(width - 1 - y.n.hi);
          std::uint32_t *out = dst[k] + done;
          for (std::int32_t l = 0; l < n; ++l) {
            const Column &c = cols[l];
            const std::uint64_t fx = c.fx;
            const std::uint64_t t =
                std::uint64_t{c.lo[top]} * (one - fx) + std::uint64_t{c.hi[top]} * fx;
            const std::uint64_t b =
                std::uint64_t{c.lo[bottom]} * (one - fx) + std::uint64_t{c.hi[bottom]} * fx;
            out[l] = static_cast<std::uint32_t>((t * (one - fy) + b * fy) >> kF);
          }
        }
      });
}

}  // namespace fv

extern "C" {

void BilinearInterpolation(uint8_t **src, uint32_t **dst, int32_t *srcRows, int32_t *srcCols,
                           int32_t outRows, int32_t outCols, int32_t flag) {
  fv::bilinear64<std::uint8_t, 22, 22>(src, dst, srcRows, srcCols, outRows, outCols, flag);
}

void BilinearInterpolation2(uint32_t **src, uint32_t **dst, int32_t *srcRows, int32_t *srcCols,
                            int32_t outRows, int32_t outCols, int32_t flag) {
  fv::bilinear64<std::uint32_t, 16, 32>(src, dst, srcRows, srcCols, outRows, outCols, flag);
}

void Bilinear_Interpolation333(uint8_t **src, uint32_t **dst, int32_t *srcRows, int32_t *srcCols,
                               int32_t outRows, int32_t outCols, int32_t flag) {
  fv::bilinear11(src, dst, srcRows, srcCols, outRows, outCols, flag);
}

}  // extern "C"
