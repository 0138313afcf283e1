// Look-up-table thinning of the cleaned VeinMap (0/1 byte plane) to a
// one-pixel skeleton, alternating the two Zhang-Suen sub-iterations.
#include "method/thinning.hpp"

#include <cstring>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace fv {

void apply_lut(const std::uint8_t *const *src, std::uint8_t *const *dst, const std::uint8_t *lut,
               std::int32_t rows, std::int32_t cols) {
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint8_t *up = i > 0 ? src[i - 1] : nullptr;
    const std::uint8_t *row = src[i];
    const std::uint8_t *down = i + 1 < rows ? src[i + 1] : nullptr;
    // Column triple of column j: north bit 0, centre bit 1, south bit 2, so
    // that the index is left | centre << 3 | right << 6.  A cell counts as set
    // when non-zero, so a stray value above 1 can never index past the
    // 512-entry table; on 0/1 maps this is the plain weighted sum.
    const auto triple = [&](std::int32_t j) -> std::uint32_t {
      if (j < 0 || j >= cols) return 0;
      return (up != nullptr && up[j] != 0 ? 1u : 0u) | (row[j] != 0 ? 2u : 0u) |
             (down != nullptr && down[j] != 0 ? 4u : 0u);
    };
    std::uint32_t left = 0;
    std::uint32_t centre = triple(0);
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint32_t right = triple(j + 1);
      dst[i][j] = lut[left | (centre << 3) | (right << 6)];
      left = centre;
      centre = right;
    }
  }
}

namespace {

bool same_plane(std::uint8_t *const *a, std::uint8_t *const *b, std::int32_t rows,
                std::int32_t cols) {
  for (std::int32_t i = 0; i < rows; ++i)
    if (std::memcmp(a[i], b[i], static_cast<std::size_t>(cols)) != 0) return false;
  return true;
}

void copy_plane(const std::uint8_t *const *src, std::uint8_t *const *dst, std::int32_t rows,
                std::int32_t cols) {
  for (std::int32_t i = 0; i < rows; ++i)
    std::memcpy(dst[i], src[i], static_cast<std::size_t>(cols));
}

}  // namespace

bool thin_reference(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  if (rows <= 0 || cols <= 0) return true;
  Matrix<std::uint8_t> p0(rows, cols);
  Matrix<std::uint8_t> p1(rows, cols);
  Matrix<std::uint8_t> p2(rows, cols);
  if (!p0.ok() || !p1.ok() || !p2.ok()) return false;

  // Three rotating images: X(k - 1), X(k) and the one being written, X(k + 1).
  std::uint8_t **older = p0.get();
  std::uint8_t **prev = p1.get();
  std::uint8_t **next = p2.get();
  copy_plane(map, older, rows, cols);
  apply_lut(older, prev, kThinFirstLut.entry, rows, cols);
  // Both tables only delete, so X(k + 1) equal to X(k - 1) means the two
  // sub-iterations in between deleted nothing: the image is stable.
  bool first = false;  // X2 comes from the second sub-iteration
  for (;;) {
    apply_lut(prev, next, first ? kThinFirstLut.entry : kThinSecondLut.entry, rows, cols);
    first = !first;
    if (same_plane(next, older, rows, cols)) break;
    std::uint8_t **spare = older;
    older = prev;
    prev = next;
    next = spare;
  }
  copy_plane(next, map, rows, cols);
  return true;
}

bool thin(std::uint8_t *const *map, std::int32_t rows, std::int32_t cols) {
  return thin_reference(map, rows, cols);
}

}  // namespace fv

extern "C" {

void ApplyLut(uint8_t **src, uint8_t **dst, const uint8_t *lut, int32_t rows, int32_t cols) {
  fv::apply_lut(src, dst, lut, rows, cols);
}

void Thin(uint8_t **map, int32_t rows, int32_t cols) { fv::thin(map, rows, cols); }

}  // extern "C"
