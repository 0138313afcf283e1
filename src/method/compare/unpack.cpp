// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template unpacking: packed 4-bit pixels of two templates into 160 x 64
// direction (and vein) planes, and 0/1 planes into skeleton point lists.
#include "method/compare/unpack.hpp"

#include <cstring>

#include "fingervein/fingervein.h"

namespace fv {

void unpack_directions_reference(const std::uint8_t *packed_a, std::uint8_t *const *directions_a,
                                 const std::uint8_t *packed_b, std::uint8_t *const *directions_b) {
  for (std::int32_t k = 0; k < kPackedSize; ++k) {
    const std::int32_t r = k / kPackedRowBytes;
    const std::int32_t c = 2 * (k % kPackedRowBytes);
    const std::uint32_t a = packed_a[k];
    const std::uint32_t b = packed_b[k];
    directions_a[r][c] = static_cast<std::uint8_t>((a >> 4) & 7u);
    directions_a[r][c + 1] = static_cast<std::uint8_t>(a & 7u);
    directions_b[r][c] = static_cast<std::uint8_t>((b >> 4) & 7u);
    directions_b[r][c + 1] = static_cast<std::uint8_t>(b & 7u);
  }
}

namespace {

// One packed row (32 bytes) into the codes of one plane row: a loop the
// compiler turns into vector shifts, masks and interleaves.
void unpack_direction_row(const std::uint8_t *packed, std::uint8_t *directions) {
  for (std::int32_t k = 0; k < kPackedRowBytes; ++k) {
    const std::uint32_t v = packed[k];
    directions[2 * k] = static_cast<std::uint8_t>((v >> 4) & 7u);
    directions[2 * k + 1] = static_cast<std::uint8_t>(v & 7u);
  }
}

void unpack_full_row(const std::uint8_t *packed, std::uint8_t *vein, std::uint8_t *directions) {
  for (std::int32_t k = 0; k < kPackedRowBytes; ++k) {
    const std::uint32_t v = packed[k];
    vein[2 * k] = static_cast<std::uint8_t>(v >> 7);
    directions[2 * k] = static_cast<std::uint8_t>(((v >> 4) & 7u) + 1u);
    vein[2 * k + 1] = static_cast<std::uint8_t>((v >> 3) & 1u);
    directions[2 * k + 1] = static_cast<std::uint8_t>((v & 7u) + 1u);
  }
}

}  // namespace

void unpack_directions(const std::uint8_t *packed_a, std::uint8_t *const *directions_a,
                       const std::uint8_t *packed_b, std::uint8_t *const *directions_b) {
  for (std::int32_t r = 0; r < kPlaneRows; ++r) {
    unpack_direction_row(packed_a + kPackedRowBytes * r, directions_a[r]);
    unpack_direction_row(packed_b + kPackedRowBytes * r, directions_b[r]);
  }
}

namespace {

void unpack_full_byte(std::uint32_t b, std::uint8_t *vein, std::uint8_t *directions,
                      std::int32_t c) {
  vein[c] = static_cast<std::uint8_t>(b >> 7);
  directions[c] = static_cast<std::uint8_t>(((b >> 4) & 7u) + 1u);
  vein[c + 1] = static_cast<std::uint8_t>((b >> 3) & 1u);
  directions[c + 1] = static_cast<std::uint8_t>((b & 7u) + 1u);
}

void store_count(std::uint8_t *list, std::int32_t count) {
  // The list is a byte buffer with no alignment guarantee.
  std::memcpy(list + kPointCountOffset, &count, sizeof count);
}

}  // namespace

void unpack_full_reference(const std::uint8_t *packed_1, std::uint8_t *const *vein_1,
                           std::uint8_t *const *directions_1, const std::uint8_t *packed_2,
                           std::uint8_t *const *vein_2, std::uint8_t *const *directions_2) {
  for (std::int32_t k = 0; k < kPackedSize; ++k) {
    const std::int32_t r = k / kPackedRowBytes;
    const std::int32_t c = 2 * (k % kPackedRowBytes);
    unpack_full_byte(packed_1[k], vein_1[r], directions_1[r], c);
    unpack_full_byte(packed_2[k], vein_2[r], directions_2[r], c);
  }
}

void unpack_full(const std::uint8_t *packed_1, std::uint8_t *const *vein_1,
                 std::uint8_t *const *directions_1, const std::uint8_t *packed_2,
                 std::uint8_t *const *vein_2, std::uint8_t *const *directions_2) {
  for (std::int32_t r = 0; r < kPlaneRows; ++r) {
    unpack_full_row(packed_1 + kPackedRowBytes * r, vein_1[r], directions_1[r]);
    unpack_full_row(packed_2 + kPackedRowBytes * r, vein_2[r], directions_2[r]);
  }
}

void find_points(std::uint8_t *list_1, const std::uint8_t *const *map_1, std::uint8_t *list_2,
                 const std::uint8_t *const *map_2, std::int32_t rows, std::int32_t cols,
                 std::uint8_t value) {
  std::int32_t n1 = 0;
  std::int32_t n2 = 0;
  for (std::int32_t r = 0; r < rows; ++r) {
    for (std::int32_t c = 0; c < cols; ++c) {
      // Coordinates are kept as bytes (the planes have 160 x 64 pixels).
      const auto row = static_cast<std::uint8_t>(r);
      const auto col = static_cast<std::uint8_t>(c);
      if (map_1[r][c] == value && n1 < kPointCapacity) {
        list_1[n1] = row;
        list_1[kPointColumnOffset + n1] = col;
        ++n1;
      }
      if (map_2[r][c] == value && n2 < kPointCapacity) {
        list_2[n2] = row;
        list_2[kPointColumnOffset + n2] = col;
        ++n2;
      }
    }
  }
  store_count(list_1, n1);
  store_count(list_2, n2);
}

std::int32_t point_count(const std::uint8_t *list) {
  std::int32_t count;
  std::memcpy(&count, list + kPointCountOffset, sizeof count);
  return count;
}

bool has_vein_pixel(const std::uint8_t *clear_template) {
  // Bits 7 and 3 of each packed byte are the vein bits of its two pixels.
  for (std::int32_t k = 0; k < kPackedSize; ++k)
    if ((clear_template[kPackedOffset + k] & 0x88u) != 0) return true;
  return false;
}

}  // namespace fv

extern "C" {

void decompressFeature_2DirectionFisrtSecond(const uint8_t *packedA, uint8_t **directionsA,
                                             const uint8_t *packedB, uint8_t **directionsB) {
  fv::unpack_directions(packedA, directionsA, packedB, directionsB);
}

void DecompressFeature(const uint8_t *packed1, uint8_t **vein1, uint8_t **directions1,
                       const uint8_t *packed2, uint8_t **vein2, uint8_t **directions2) {
  fv::unpack_full(packed1, vein1, directions1, packed2, vein2, directions2);
}

void FindDataNew4k(uint8_t *list1, uint8_t **map1, uint8_t *list2, uint8_t **map2, int32_t rows,
                   int32_t cols, uint8_t value) {
  fv::find_points(list1, map1, list2, map2, rows, cols, value);
}

void Get_Num_Thin_Points(const uint8_t *list, int32_t *count) { *count = fv::point_count(list); }

}  // extern "C"
