// Eight-direction curvature estimate and direction code rule on 32-bit grey
// planes (16.16 values), and the signed integer square root SqrtLL.
#include "method/curvature.hpp"

#include <cmath>

#include "fingervein/fingervein.h"

namespace fv {

namespace {

// (a * ca + b * cb) >> 16: signed 32 x 32 -> 64-bit products, summed in 64
// bits, arithmetic shift.  Every product stays below 2^47 in magnitude.
std::int64_t combine(std::int32_t a, std::int32_t ca, std::int32_t b, std::int32_t cb) {
  return asr64(std::int64_t{a} * ca + std::int64_t{b} * cb, 16);
}

std::int64_t combine3(std::int32_t a, std::int32_t ca, std::int32_t b, std::int32_t cb,
                      std::int32_t c, std::int32_t cc) {
  return asr64(std::int64_t{a} * ca + std::int64_t{b} * cb + std::int64_t{c} * cc, 16);
}

}  // namespace

std::int32_t curvature_quotient(std::int64_t numerator, std::int64_t denominator) {
  if (denominator == 0) return 0;
  if (denominator == -1) return low_s32(sub_wrap64(0, numerator));
  return low_s32(numerator / denominator);
}

std::int32_t curvature_reference(std::int64_t first, std::int64_t second) {
  const std::uint64_t f = as_u64(first);
  // 1 + F^2 in 32.32, modulo 2^64.
  const std::int64_t x = as_s64(f * f + (std::uint64_t{1} << 32));
  // (1 + F^2)^(3/2) in 32.32: 16.16 times 16.16, modulo 2^64.
  const std::int64_t denominator = mul_wrap64(asr64(x, 16), sqrt_ll(x));
  // |low 32 bits of S| <= 2^31, so the product lies in [-2^63, 2^63 - 2^32].
  const std::int64_t numerator = std::int64_t{low_s32(second)} * (std::int64_t{1} << 32);
  return curvature_quotient(numerator, denominator);
}

namespace {

// Radicands X = F^2 + 2^32 below this read as positive and below 2^62, where
// sqrt_ll(X) is floor(sqrt(X)); that is every |F| < 2^31 - 1.
constexpr std::uint64_t kExactRadicandLimit = std::uint64_t{1} << 62;

// Denominators of at least this magnitude give quotients of at most 2^31 in
// magnitude, which a double estimate finds to within one.
constexpr std::uint64_t kLargeDenominator = std::uint64_t{1} << 32;

}  // namespace

std::uint64_t sqrt_ull_fast(std::uint64_t x) {
  // The double nearest x lies within a relative 2^-53 of x and the rounded
  // root adds half an ulp, so the estimate lies within 2^-20 of sqrt(x) < 2^32.  An estimate of 2^32 (x near 2^64) is first brought to
  // 2^32 - 1, the largest root there is; then one step either way is exact,
  // and no square formed wraps.
  std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
  if (r > 0xFFFFFFFFu) r = 0xFFFFFFFFu;
  if (r * r > x)
    --r;
  else if (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= x)
    ++r;
  return r;
}

// The same value as curvature_reference, with the 32-step root and the
// 64-bit division replaced where their operands allow:
//  - X below 2^62 (|F| < 2^31 - 1): the root is a double root corrected by
//    one integer step either way (the estimate lies within 2^-20 of
//    sqrt(X) < 2^31, so its truncation is off by at most one).  X >> 16 is
//    then the arithmetic shift as well, and the denominator is the same
//    product modulo 2^64 (it wraps from |F| of about 2^26.3 on and is used
//    wrapped, as in the reference).
//  - |denominator| at least 2^32: the quotient of magnitudes
//    floor(|S| 2^32 / |den|) is at most 2^31.  |S| 2^32 is exact as a double,
//    |den| within a relative 2^-53, the division adds as much, so the
//    estimate lies within 2^-20 of the true quotient and its truncation is
//    off by at most one; one integer step corrects it.  q |den| never wraps:
//    it is at most n + |den| <= 2^64, with equality only for n = |den| =
//    2^63, where the estimate is exactly 1.  The sign is that of
//    S times den, as in a truncating division.
// Everything else (huge |F|, denominators of 0, -1 or below 2^32 in
// magnitude) goes the reference way.
namespace {

// One fast curvature, without branches on the data; *slow is set when the
// operands lie outside the range the fast form covers, and the value is then
// meaningless.
std::int32_t curvature_fast(std::int64_t first, std::int64_t second, bool *slow) {
  const std::uint64_t f = as_u64(first);
  const std::uint64_t x = f * f + (std::uint64_t{1} << 32);
  const bool huge = x >= kExactRadicandLimit;
  const std::uint64_t xe = huge ? std::uint64_t{1} << 32 : x;  // keeps the estimate in range
  std::uint64_t r =
      static_cast<std::uint64_t>(std::sqrt(static_cast<double>(static_cast<std::int64_t>(xe))));
  r -= static_cast<std::uint64_t>(r * r > xe);
  r += static_cast<std::uint64_t>((r + 1) * (r + 1) <= xe);
  const std::int64_t denominator = as_s64((xe >> 16) * r);
  const std::uint64_t d_magnitude = denominator < 0 ? 0 - as_u64(denominator) : as_u64(denominator);
  const bool small = d_magnitude < kLargeDenominator;
  *slow = huge || small;
  const std::uint64_t d = small ? kLargeDenominator : d_magnitude;

  const std::int32_t s = low_s32(second);
  const std::uint64_t s_magnitude = s < 0 ? 0 - as_u64(std::int64_t{s}) : as_u64(std::int64_t{s});
  const std::uint64_t n = s_magnitude << 32;  // at most 2^63
  const double d_double = small ? 4294967296.0 : std::fabs(static_cast<double>(denominator));
  const double estimate =
      static_cast<double>(static_cast<std::int64_t>(s_magnitude)) * 4294967296.0 / d_double;
  std::uint64_t q = static_cast<std::uint64_t>(static_cast<std::int64_t>(estimate));
  std::uint64_t product = q * d;
  const bool down = product > n;
  q -= static_cast<std::uint64_t>(down);
  product -= down ? d : 0;
  q += static_cast<std::uint64_t>(n - product >= d);
  const std::uint32_t low = static_cast<std::uint32_t>(q);
  return as_s32((s < 0) != (denominator < 0) ? 0u - low : low);
}

}  // namespace

std::int32_t curvature(std::int64_t first, std::int64_t second) {
  bool slow = false;
  const std::int32_t kappa = curvature_fast(first, second, &slow);
  if (slow) return curvature_reference(first, second);
  return kappa;
}

namespace {

void eight_fast(const std::int64_t first[8], const std::int64_t second[8], std::int32_t kappa[8]) {
  bool slow[8];
  for (int k = 0; k < 8; ++k) kappa[k] = curvature_fast(first[k], second[k], &slow[k]);
  for (int k = 0; k < 8; ++k)
    if (slow[k]) kappa[k] = curvature_reference(first[k], second[k]);
}

void eight_reference(const std::int64_t first[8], const std::int64_t second[8],
                     std::int32_t kappa[8]) {
  for (int k = 0; k < 8; ++k) kappa[k] = curvature_reference(first[k], second[k]);
}

// The eight curvatures with either form of the curvature.
template <void (*Kappa)(const std::int64_t[8], const std::int64_t[8], std::int32_t[8])>
void eight_curvatures(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                      std::int32_t kappa[8]) {
  using namespace direction;
  const std::uint32_t *above = bordered[row - 1];
  const std::uint32_t *here = bordered[row];
  const std::uint32_t *below = bordered[row + 1];
  const std::uint32_t c = here[col];
  const std::uint32_t r = here[col + 1];
  const std::uint32_t l = here[col - 1];
  const std::uint32_t d = below[col];
  const std::uint32_t up = above[col];
  const std::uint32_t dr = below[col + 1];

  // Forward differences and second differences, modulo 2^32, read as signed.
  const std::int32_t gx = as_s32(r - c);
  const std::int32_t gy = as_s32(d - c);
  const std::int32_t hxx = as_s32((r - c) - (c - l));
  const std::int32_t hyy = as_s32(d - 2u * c + up);
  const std::int32_t hxy = as_s32(dr - d - r + c);
  const std::int32_t gsum = add_wrap32(gy, gx);
  const std::int32_t gdiff = sub_wrap32(gy, gx);
  const std::int32_t hsum = add_wrap32(hxx, hyy);

  // Directional derivatives cos t gx + sin t gy and
  // cos^2 t hxx + 2 sin t cos t hxy + sin^2 t hyy, per direction code.
  std::int64_t first[8];
  std::int64_t second[8];
  first[0] = gx;
  second[0] = hxx;
  first[7] = combine(gy, kSin225, gx, kCos225);
  second[7] = combine3(hyy, kSin2_225, hxx, kCos2_225, hxy, kCos45);
  first[6] = combine(gsum, kCos45, 0, 0);
  second[6] = combine(hsum, 1 << 15, hxy, 1 << 16);
  first[5] = combine(gy, kCos225, gx, kSin225);
  second[5] = combine3(hyy, kCos2_225, hxx, kSin2_225, hxy, kCos45);
  first[4] = gy;
  second[4] = hyy;
  first[3] = combine(gy, kCos225, gx, -kSin225);
  second[3] = combine3(hyy, kCos2_225, hxx, kSin2_225, hxy, -kCos45);
  first[2] = combine(gdiff, kCos45, 0, 0);
  second[2] = combine(hsum, 1 << 15, hxy, -(1 << 16));
  first[1] = combine(gy, kSin225, gx, -kCos225);
  second[1] = combine3(hyy, kSin2_225, hxx, kCos2_225, hxy, -kCos45);

  Kappa(first, second, kappa);
}

}  // namespace

void curvatures(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                std::int32_t kappa[8]) {
  eight_curvatures<eight_fast>(bordered, row, col, kappa);
}

void curvatures_reference(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                          std::int32_t kappa[8]) {
  eight_curvatures<eight_reference>(bordered, row, col, kappa);
}

std::uint8_t direction_code(const std::int32_t kappa[8]) {
  int pair = 0;
  std::int32_t best = abs_wrap32(sub_wrap32(kappa[0], kappa[4]));
  for (int p = 1; p < 4; ++p) {
    const std::int32_t d = abs_wrap32(sub_wrap32(kappa[p], kappa[p + 4]));
    if (d > best) {
      best = d;
      pair = p;
    }
  }
  const std::int32_t a = abs_wrap32(sub_wrap32(1 << 16, kappa[pair]));
  const std::int32_t b = abs_wrap32(sub_wrap32(1 << 16, kappa[pair + 4]));
  return static_cast<std::uint8_t>(a < b ? pair : pair + 4);
}

}  // namespace fv

extern "C" {

int64_t SqrtLL(int64_t x) { return fv::sqrt_ll(x); }

}  // extern "C"
