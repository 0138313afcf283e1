// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template writers on the final VeinMap and DirectionMap (160 x 64): four-bit
// packing of each pixel, the CRC-16 of the clear body and the framing bytes.
#include "process/template_format.hpp"

namespace fv {

void compress_feature(std::uint8_t *const *vein, std::uint8_t *const *direction,
                      std::uint8_t *out) {
  for (std::int32_t r = 0; r < kPlaneRows; ++r) {
    const std::uint8_t *v = vein[r];
    const std::uint8_t *d = direction[r];
    std::uint8_t *row = out + kPackedRowBytes * r;
    for (std::int32_t c = 0; c < kPlaneCols; c += 2) {
      const std::uint32_t packed = (static_cast<std::uint32_t>(v[c]) << 7) |
                                   (static_cast<std::uint32_t>(d[c]) << 4) |
                                   (static_cast<std::uint32_t>(v[c + 1]) << 3) | d[c + 1];
      row[c / 2] = static_cast<std::uint8_t>(packed & 0xFFu);
    }
  }
}

namespace {

constexpr std::uint32_t kCrcPolynomial = 0x8005u;

// The register after the eight steps of one byte from register r << 8 (its
// low byte 0): entry b of the table is the change a top byte b makes, so a
// byte costs one look-up instead of eight steps.
constexpr std::uint16_t crc_byte_step(std::uint32_t top) {
  std::uint32_t reg = top << 8;
  for (int bit = 0; bit < 8; ++bit)
    reg = ((reg << 1) ^ ((reg & 0x8000u) != 0 ? kCrcPolynomial : 0u));
  return static_cast<std::uint16_t>(reg & 0xFFFFu);
}

// step[0][b] is the change of one byte b; step[k][b] the change of byte b
// followed by k zero bytes, so that four bytes take four independent
// look-ups instead of a chain of four.
struct CrcTable {
  std::uint16_t step[4][256];
};
constexpr CrcTable make_crc_table() {
  CrcTable t{};
  for (std::uint32_t b = 0; b < 256; ++b) t.step[0][b] = crc_byte_step(b);
  for (int k = 1; k < 4; ++k)
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t reg = t.step[k - 1][b];
      t.step[k][b] = static_cast<std::uint16_t>(((reg << 8) & 0xFF00u) ^ t.step[0][reg >> 8]);
    }
  return t;
}
constexpr CrcTable kCrcTable = make_crc_table();

}  // namespace

std::uint32_t crc16(const std::uint8_t *data, std::uint32_t length) {
  std::uint32_t reg = 0;
  std::uint32_t i = 0;
  // The register's two bytes meet the next two data bytes; each of the four
  // then adds its own change, shifted past the bytes that follow it.
  for (; i + 4 <= length; i += 4)
    reg = static_cast<std::uint32_t>(kCrcTable.step[3][((reg >> 8) ^ data[i]) & 0xFFu]) ^
          kCrcTable.step[2][(reg ^ data[i + 1]) & 0xFFu] ^ kCrcTable.step[1][data[i + 2]] ^
          kCrcTable.step[0][data[i + 3]];
  for (; i < length; ++i)
    reg = ((reg << 8) ^ kCrcTable.step[0][((reg >> 8) ^ data[i]) & 0xFFu]) & 0xFFFFu;
  return reg;
}

std::uint32_t crc16_reference(const std::uint8_t *data, std::uint32_t length) {
  std::uint32_t reg = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    for (std::uint32_t bit = 8; bit > 0; --bit) {
      const std::uint32_t in = (static_cast<std::uint32_t>(data[i]) >> (bit - 1)) & 1u;
      const std::uint32_t top = (reg >> 15) & 1u;
      reg = ((reg << 1) ^ (in != top ? kCrcPolynomial : 0u)) & 0xFFFFu;
    }
  }
  return reg;
}

void frame_template(std::uint8_t *templ) {
  const std::uint32_t crc = crc16(templ + kBodyOffset, kBodySize);
  templ[kHeadMarkerOffset] = kHeadMarker;
  templ[kHeadMarkerOffset + 1] = kHeadMarker;
  templ[kCrcHighOffset] = static_cast<std::uint8_t>(crc >> 8);
  templ[kCrcLowOffset] = static_cast<std::uint8_t>(crc & 0xFFu);
  templ[kTailMarkerOffset] = kTailMarker0;
  templ[kTailMarkerOffset + 1] = kTailMarker1;
  templ[kTailMarkerOffset + 2] = kTailMarker1;
}

}  // namespace fv

extern "C" {

void CompressFeature(uint8_t **veinMap, uint8_t **directionMap, uint8_t *out) {
  fv::compress_feature(veinMap, directionMap, out);
}

uint32_t CrcCompute(const uint8_t *data, uint32_t length) { return fv::crc16(data, length); }

void Transfer2dat5k(uint8_t *templ) { fv::frame_template(templ); }

}  // extern "C"
