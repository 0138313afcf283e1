// Feature template layout (5776 bytes) and its writers: packing of the vein
// skeleton and direction planes, the CRC-16 of the body and the framing bytes.
#pragma once

#include <cstdint>

#include "fingervein/fingervein.h"

namespace fv {

// Layout of a FeatureTemplate.  Bytes 2..7 and 5768..5770 are never written.
inline constexpr std::uint32_t kTemplateSize = FV_TEMPLATE_SIZE;  // 5776
inline constexpr std::uint32_t kHeadMarkerOffset = 0;             // 0xFE 0xFE at bytes 0, 1
inline constexpr std::uint32_t kBodyOffset = 8;                   // scrambled, covered by the CRC
inline constexpr std::uint32_t kBodySize = 5760;
inline constexpr std::uint32_t kPackedOffset = kBodyOffset;  // packed VeinMap + DirectionMap
inline constexpr std::uint32_t kPackedRowBytes = FV_PLANE_COLS / 2;  // two pixels per byte: 32
inline constexpr std::uint32_t kPackedSize = FV_PLANE_ROWS * kPackedRowBytes;      // 5120
inline constexpr std::uint32_t kSmallFeatureOffset = kPackedOffset + kPackedSize;  // 5128
inline constexpr std::uint32_t kSmallFeatureSize = FV_SMALL_ROWS * FV_SMALL_COLS;  // 640
inline constexpr std::uint32_t kBodyEnd = kBodyOffset + kBodySize;                 // 5768
inline constexpr std::uint32_t kCrcHighOffset = 5771;
inline constexpr std::uint32_t kCrcLowOffset = 5772;
inline constexpr std::uint32_t kTailMarkerOffset = 5773;  // 0xFA 0xFD 0xFD at 5773..5775

inline constexpr std::uint8_t kHeadMarker = 0xFE;
inline constexpr std::uint8_t kTailMarker0 = 0xFA;
inline constexpr std::uint8_t kTailMarker1 = 0xFD;

static_assert(kSmallFeatureOffset + kSmallFeatureSize == kBodyEnd, "body = packed planes + small");
static_assert(kTailMarkerOffset + 3 == kTemplateSize, "tail ends the template");

// Packs the 160 x 64 vein (0/1) and direction (0..7) planes into 5120 bytes:
// row r at out + 32 r; byte k holds column 2k in its high nibble and column
// 2k + 1 in its low nibble, the vein bit on top of the 3-bit direction code.
// The fields are ORed without masking.
void compress_feature(std::uint8_t *const *vein, std::uint8_t *const *direction, std::uint8_t *out);

// CRC-16/UMTS: polynomial 0x8005, register starting at 0, bits most
// significant first, no final XOR.  "123456789" gives 0xFEE8.
std::uint32_t crc16(const std::uint8_t *data, std::uint32_t length);

// Frames a template whose body is complete and in clear: head markers, the
// body's CRC (high byte first) and the tail markers.
void frame_template(std::uint8_t *templ);

}  // namespace fv
