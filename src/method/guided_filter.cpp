// Clipped box sums on 32- and 64-bit planes, and the two-pass self-guided filter
// with detail boost on the 32-bit grey plane (grey x 2^22 in, grey x 2^16 out).
#include "method/guided_filter.hpp"

#include <cstdint>
#include <cstring>

#include "base/arith.hpp"
#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace fv {

namespace {

// Unsigned working type of each element type: sums wrap at the element width.
template <typename T>
struct Wrapping;
template <>
struct Wrapping<std::int32_t> {
  using U = std::uint32_t;
  static U to_u(std::int32_t v) { return as_u32(v); }
  static std::int32_t from_u(U v) { return as_s32(v); }
};
template <>
struct Wrapping<std::uint64_t> {
  using U = std::uint64_t;
  static U to_u(std::uint64_t v) { return v; }
  static std::uint64_t from_u(U v) { return v; }
};

// Fixed-point scale of the filter coefficient a (2^22 stands for 1).
constexpr unsigned kCoefficientBits = 22;
constexpr std::uint64_t kCoefficientOne = std::uint64_t{1} << kCoefficientBits;

// Element count n of each window: the box sum of a plane of ones.
bool window_counts(Matrix<std::int32_t> &count, std::int32_t rows, std::int32_t cols,
                   std::int32_t radius) {
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) count[i][j] = 1;
  return box_filter(count.get(), rows, cols, radius);
}

// n as an unsigned 64-bit factor (n >= 1 for a radius >= 0: the window holds
// its own centre).
std::uint64_t count_u64(std::int32_t n) { return as_u64(std::int64_t{n}); }

}  // namespace

// Running sums with the window ends clamped to the plane:
//   C[i][j] = P[0][j] + ... + P[i][j]                  (column running sums)
//   T[i][j] = C[min(i + r, rows - 1)][j] - C[i - r - 1][j]  (second term 0 when i - r - 1 < 0)
//   R[i][j] = T[i][0] + ... + T[i][j]                  (row running sums, into C's plane)
//   P[i][j] = R[i][min(j + r, cols - 1)] - R[i][j - r - 1]  (likewise)
// Where rows and cols are at least 2r + 1 these are the head, body and tail
// formulas of the running-sum box filter term by term; the clamped form also
// gives the clipped window sum on planes smaller than the window.  All sums
// wrap at the element width, so the result is the exact window sum modulo
// 2^32 or 2^64 whatever the order of additions.
template <typename T>
bool box_filter(T *const *plane, std::int32_t rows, std::int32_t cols, std::int32_t radius) {
  using W = Wrapping<T>;
  using U = typename W::U;
  if (rows <= 0 || cols <= 0) return true;
  if (radius < 0) {
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) plane[i][j] = T{0};
    return true;
  }
  Matrix<U> running(rows, cols);
  Matrix<U> vertical(rows, cols);
  if (!running.ok() || !vertical.ok()) return false;

  const std::int64_t r = radius;
  const std::int64_t last_row = rows - 1;
  const std::int64_t last_col = cols - 1;

  for (std::int32_t j = 0; j < cols; ++j) running[0][j] = W::to_u(plane[0][j]);
  for (std::int32_t i = 1; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j)
      running[i][j] = running[i - 1][j] + W::to_u(plane[i][j]);

  for (std::int32_t i = 0; i < rows; ++i) {
    const std::int64_t hi = i + r < last_row ? i + r : last_row;
    const std::int64_t lo = i - r - 1;
    const U *add = running[static_cast<std::int32_t>(hi)];
    if (lo >= 0) {
      const U *sub = running[static_cast<std::int32_t>(lo)];
      for (std::int32_t j = 0; j < cols; ++j) vertical[i][j] = add[j] - sub[j];
    } else {
      std::memcpy(vertical[i], add, static_cast<std::size_t>(cols) * sizeof(U));
    }
  }

  for (std::int32_t i = 0; i < rows; ++i) {
    U *row = running[i];
    const U *v = vertical[i];
    row[0] = v[0];
    for (std::int32_t j = 1; j < cols; ++j) row[j] = row[j - 1] + v[j];
    T *out = plane[i];
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::int64_t hi = j + r < last_col ? j + r : last_col;
      const std::int64_t lo = j - r - 1;
      const U sum = row[hi] - (lo >= 0 ? row[lo] : U{0});
      out[j] = W::from_u(sum);
    }
  }
  return true;
}

template bool box_filter<std::int32_t>(std::int32_t *const *, std::int32_t, std::int32_t,
                                       std::int32_t);
template bool box_filter<std::uint64_t>(std::uint64_t *const *, std::int32_t, std::int32_t,
                                        std::int32_t);

bool guided_filter_pass(std::uint64_t *const *guide, std::uint64_t *const *out, std::int32_t rows,
                        std::int32_t cols, std::int32_t radius, std::uint64_t epsilon,
                        std::uint32_t shift) {
  if (rows <= 0 || cols <= 0) return true;
  Matrix<std::int32_t> count(rows, cols);
  Matrix<std::uint64_t> sum(rows, cols);     // sum G, then b, then sum b
  Matrix<std::uint64_t> square(rows, cols);  // sum G^2, then a, then sum a
  if (!count.ok() || !sum.ok() || !square.ok()) return false;

  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint64_t g = guide[i][j];
      sum[i][j] = g;
      square[i][j] = g * g;  // low 64 bits
    }
  if (!window_counts(count, rows, cols, radius) || !box_filter(sum.get(), rows, cols, radius) ||
      !box_filter(square.get(), rows, cols, radius))
    return false;

  // Coefficients, all modulo 2^64: X = n sum G^2 - (sum G)^2 is n^2 times the
  // window variance; a = (X >> 22 << 22) / ((X >> 22) + epsilon n^2) lies in
  // [0, 2^22]; b = sum G (2^22 - a) / n carries the window mean scaled by 2^22.
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint64_t n = count_u64(count[i][j]);
      const std::uint64_t s = sum[i][j];
      const std::uint64_t x = n * square[i][j] - s * s;
      const std::uint64_t xs = x >> kCoefficientBits;
      const std::uint64_t a = (xs << kCoefficientBits) / (xs + epsilon * (n * n));
      square[i][j] = a;
      sum[i][j] = s * (kCoefficientOne - a) / n;
    }
  if (!box_filter(square.get(), rows, cols, radius) || !box_filter(sum.get(), rows, cols, radius))
    return false;

  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint64_t n = count_u64(count[i][j]);
      const std::uint64_t q = (square[i][j] * guide[i][j] + sum[i][j]) / n;
      out[i][j] = q >> shift;
    }
  return true;
}

bool guide_filter_reference(std::uint32_t *const *plane, std::int32_t rows, std::int32_t cols) {
  // The window sums of the two passes are clipped at the plane's edge, so any
  // plane of at least one element is filtered; an empty one is not touched.
  if (rows <= 0 || cols <= 0) return true;
  Matrix<std::uint64_t> guide(rows, cols);
  Matrix<std::uint64_t> base(rows, cols);
  if (!guide.ok() || !base.ok()) return false;

  // Grey x 2^20 on entry to the first pass.
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) guide[i][j] = plane[i][j] >> 2;

  // First pass: 3 x 3 window, regularisation 2601 x 2^16 (650.25 grey
  // levels squared), result G1 in grey x 2^16.  Second pass on G1: 13 x 13
  // window, regularisation 65025 x 2^8 (16256.25), result g in grey x 2^16.
  if (!guided_filter_pass(guide.get(), guide.get(), rows, cols, 1, 170459136u, 26)) return false;
  if (!guided_filter_pass(guide.get(), base.get(), rows, cols, 6, 16646400u, 22)) return false;

  // Detail boost: g + 4 (G1 - g) = 4 G1 - 3 g modulo 2^32 on the low words;
  // a negative result is stored as its two's-complement pattern.
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint32_t g1 = static_cast<std::uint32_t>(guide[i][j]);
      const std::uint32_t g = static_cast<std::uint32_t>(base[i][j]);
      plane[i][j] = g + 4u * (g1 - g);
    }
  return true;
}

bool guide_filter(std::uint32_t *const *plane, std::int32_t rows, std::int32_t cols) {
  return guide_filter_reference(plane, rows, cols);
}

}  // namespace fv

extern "C" {

void BoxFilterInt(int32_t **plane, int32_t rows, int32_t cols, int32_t radius) {
  fv::box_filter(plane, rows, cols, radius);
}

void BoxFilterUlonglong(uint64_t **plane, int32_t rows, int32_t cols, int32_t radius) {
  fv::box_filter(plane, rows, cols, radius);
}

void GuideFilter(uint32_t **plane, int32_t rows, int32_t cols) {
  fv::guide_filter(plane, rows, cols);
}

}  // extern "C"
