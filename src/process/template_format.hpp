// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Feature template writers (the layout is base/template_layout.hpp): packing
// of the vein skeleton and direction planes, the CRC-16 of the body and the
// framing bytes.
#pragma once

#include <cstdint>

#include "base/template_layout.hpp"

namespace fv {

// Packs the 160 x 64 vein (0/1) and direction (0..7) planes into 5120 bytes:
// row r at out + 32 r; byte k holds column 2k in its high nibble and column
// 2k + 1 in its low nibble, the vein bit on top of the 3-bit direction code.
// The fields are ORed without masking.
void compress_feature(std::uint8_t *const *vein, std::uint8_t *const *direction, std::uint8_t *out);

// CRC-16/UMTS: polynomial 0x8005, register starting at 0, bits most
// significant first, no final XOR.  "123456789" gives 0xFEE8.  crc16 takes
// four bytes per four table look-ups, crc16_reference a bit per step; the
// values are the same.
std::uint32_t crc16(const std::uint8_t *data, std::uint32_t length);
std::uint32_t crc16_reference(const std::uint8_t *data, std::uint32_t length);

// Frames a template whose body is complete and in clear: head markers, the
// body's CRC (high byte first) and the tail markers.
void frame_template(std::uint8_t *templ);

}  // namespace fv
