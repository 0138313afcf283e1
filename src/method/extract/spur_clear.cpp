// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Spur clearing, the last step of extraction: removes stray dots and short
// side branches from the thinned VeinMap (0/1 byte plane).
#include "method/extract/spur_clear.hpp"

#include <cstddef>
#include <cstring>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/border.hpp"

namespace fv {

namespace {

// Neighbour offsets in a bordered buffer of row stride s, in the order used
// throughout: south-west, south, south-east, east, north-east, north,
// north-west, west (south is the next row, east the next column).
struct Neighbours {
  std::ptrdiff_t offset[8];
};

Neighbours neighbours(std::int32_t stride) {
  const std::ptrdiff_t s = stride;
  return Neighbours{{s - 1, s, s + 1, 1, -s + 1, -s, -s - 1, -1}};
}

// Byte count of the bordered buffer, (rows + 2) x (cols + 2), when it can be
// addressed and both bordered dimensions fit in 32 bits.
bool bordered_size(std::int32_t rows, std::int32_t cols, std::size_t *bytes) {
  const std::int64_t r = static_cast<std::int64_t>(rows) + 2;
  const std::int64_t c = static_cast<std::int64_t>(cols) + 2;
  if (r > INT32_MAX || c > INT32_MAX) return false;
  const std::uint64_t n = static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(c);
  if (n > SIZE_MAX) return false;
  *bytes = static_cast<std::size_t>(n);
  return true;
}

// The clearing pass over a bordered buffer holding a rows x cols map.
void clear_spurs(std::uint8_t *buffer, std::int32_t spur_length, std::int32_t rows,
                 std::int32_t cols) {
  // The path holds the end point plus at most kMaxSpurLength traced pixels.
  if (spur_length > kMaxSpurLength) spur_length = kMaxSpurLength;
  const std::int32_t stride = cols + 2;
  const Neighbours nb = neighbours(stride);
  std::uint8_t *path[kMaxSpurLength + 1];

  // Row-major visit; clearing takes effect at once for later cells.
  for (std::int32_t i = 0; i < rows; ++i) {
    std::uint8_t *p =
        buffer + static_cast<std::size_t>(i + 1) * static_cast<std::size_t>(stride) + 1;
    for (std::int32_t j = 0; j < cols; ++j, ++p) {
      if (*p != 1) continue;
      std::int32_t found = 0;
      std::uint8_t *neighbour = nullptr;
      for (std::ptrdiff_t off : nb.offset) {
        if (p[off] == 1) {
          ++found;
          neighbour = p + off;
        }
      }
      if (found == 0) {
        *p = 0;  // isolated pixel
        continue;
      }
      if (found >= 2 || spur_length < 1) continue;

      // An end point: trace its branch until a junction, a dead end or a
      // split, giving up once spur_length pixels were traced.
      path[0] = p;
      std::uint8_t *current = neighbour;
      std::uint8_t *previous = p;
      std::int32_t n = 0;
      for (;;) {
        if (is_fork(current, stride) != 0) break;
        path[++n] = current;
        std::uint8_t *next = nullptr;
        if (get_next(current, previous, &next, stride) != 0) break;
        if (n == spur_length) break;
        previous = current;
        current = next;
      }
      if (n < spur_length)
        for (std::int32_t k = 0; k <= n; ++k) *path[k] = 0;
    }
  }
}

void copy_back(const std::uint8_t *buffer, std::uint8_t *const *map, std::int32_t rows,
               std::int32_t cols) {
  const std::size_t stride = static_cast<std::size_t>(cols) + 2;
  for (std::int32_t i = 0; i < rows; ++i)
    std::memcpy(map[i], buffer + static_cast<std::size_t>(i + 1) * stride + 1,
                static_cast<std::size_t>(cols));
}

}  // namespace

std::uint32_t is_fork(const std::uint8_t *pixel, std::int32_t stride) {
  const Neighbours nb = neighbours(stride);
  std::int32_t sum = 0;
  for (std::int32_t k = 0; k < 8; ++k) {
    const std::int32_t a = pixel[nb.offset[k]];
    const std::int32_t b = pixel[nb.offset[(k + 1) % 8]];
    sum += a > b ? a - b : b - a;
  }
  return sum == 6 ? 1u : 0u;
}

std::int32_t get_next(std::uint8_t *pixel, const std::uint8_t *previous, std::uint8_t **next,
                      std::int32_t stride) {
  const Neighbours nb = neighbours(stride);
  *next = nullptr;
  std::uint8_t *found = nullptr;
  std::int32_t count = 0;
  for (std::ptrdiff_t off : nb.offset) {
    std::uint8_t *q = pixel + off;
    if (q == previous || *q != 1) continue;
    ++count;
    found = q;
  }
  if (count != 1) return 1;
  *next = found;
  return 0;
}

bool thin_clear(std::uint8_t *const *map, std::int32_t spur_length, std::int32_t rows,
                std::int32_t cols) {
  if (rows <= 0 || cols <= 0) return true;
  std::size_t bytes = 0;
  if (!bordered_size(rows, cols, &bytes)) return false;
  Buffer<std::uint8_t> buffer(bytes);
  if (!buffer.ok()) return false;
  const std::size_t stride = static_cast<std::size_t>(cols) + 2;
  for (std::int32_t i = 0; i < rows; ++i)
    std::memcpy(buffer.get() + static_cast<std::size_t>(i + 1) * stride + 1, map[i],
                static_cast<std::size_t>(cols));
  clear_spurs(buffer.get(), spur_length, rows, cols);
  copy_back(buffer.get(), map, rows, cols);
  return true;
}

bool fp_thin_clear2(std::uint8_t *const *map, std::int32_t spur_length, std::int32_t rows,
                    std::int32_t cols) {
  if (rows <= 0 || cols <= 0) return true;
  std::size_t bytes = 0;
  if (!bordered_size(rows, cols, &bytes)) return false;
  Buffer<std::uint8_t> buffer(bytes);
  Matrix<std::uint8_t> framed(rows + 2, cols + 2);
  if (!buffer.ok() || !framed.ok()) return false;
  enlarge_matrix<std::uint8_t, std::uint8_t>(map, framed.get(), rows, cols, 1, 0);
  const std::size_t stride = static_cast<std::size_t>(cols) + 2;
  for (std::int32_t i = 0; i < rows + 2; ++i)
    std::memcpy(buffer.get() + static_cast<std::size_t>(i) * stride, framed[i], stride);
  clear_spurs(buffer.get(), spur_length, rows, cols);
  copy_back(buffer.get(), map, rows, cols);
  return true;
}

}  // namespace fv

extern "C" {

uint32_t IsFork(const uint8_t *pixel, int32_t stride) { return fv::is_fork(pixel, stride); }

int32_t GetNext(uint8_t *pixel, uint8_t *previous, uint8_t **next, int32_t stride) {
  return fv::get_next(pixel, previous, next, stride);
}

void ThinClear(uint8_t **map, int32_t spurLength, int32_t rows, int32_t cols) {
  fv::thin_clear(map, spurLength, rows, cols);
}

int32_t FPThinClear2(uint8_t **map, int32_t spurLength, int32_t rows, int32_t cols) {
  fv::fp_thin_clear2(map, spurLength, rows, cols);
  return 0;
}

}  // extern "C"
