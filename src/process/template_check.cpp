// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template checks: markers in clear, CRC-16 and vein pixels of the body
// unscrambled into a private buffer that is wiped afterwards.
#include "process/template_check.hpp"

#include <cstring>

#include "base/template_layout.hpp"
#include "base/wipe.hpp"
#include "crypto/xor_scramble.hpp"
#include "process/template_format.hpp"

namespace fv {

std::int32_t count_vein_pixels(const std::uint8_t *packed) {
  std::int32_t n = 0;
  for (std::int32_t k = 0; k < kPackedSize; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, packed + k, sizeof word);
    n += __builtin_popcountll(word & 0x8888888888888888ull);
  }
  return n;
}

void check_template(const std::uint8_t *stored, fv_template_info *info) {
  alignas(16) std::uint8_t body[kBodySize];
  xor_unscramble_body_range(stored, kBodyOffset, kBodySize, body);
  info->stored_crc =
      static_cast<std::uint16_t>((stored[kCrcHighOffset] << 8) | stored[kCrcLowOffset]);
  info->body_crc = static_cast<std::uint16_t>(crc16(body, kBodySize));
  info->vein_pixels = count_vein_pixels(body + (kPackedOffset - kBodyOffset));
  wipe(body, sizeof body);

  if (stored[kHeadMarkerOffset] != kHeadMarker || stored[kHeadMarkerOffset + 1] != kHeadMarker)
    info->fault = FV_TEMPLATE_NO_HEAD_MARKER;
  else if (stored[kTailMarkerOffset] != kTailMarker0 ||
           stored[kTailMarkerOffset + 1] != kTailMarker1 ||
           stored[kTailMarkerOffset + 2] != kTailMarker1)
    info->fault = FV_TEMPLATE_NO_TAIL_MARKER;
  else if (info->stored_crc != info->body_crc)
    info->fault = FV_TEMPLATE_BAD_CRC;
  else if (info->vein_pixels == 0)
    info->fault = FV_TEMPLATE_NO_VEIN;
  else
    info->fault = FV_TEMPLATE_SOUND;
}

}  // namespace fv
