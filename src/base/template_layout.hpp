// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Byte layout of a FeatureTemplate (5776 bytes) and of an EnrolmentRecord
// (three templates end to end): the planes a template stores, the offsets
// and sizes of its fields, its marker bytes and the region the scramblers
// cover.  Every reader and writer of templates in the library takes the
// layout from here; the offsets themselves are the public macros of
// fingervein/template_layout.h, which the tool, the benchmarks and the tests
// use too.
#pragma once

#include <cstdint>

#include "fingervein/fingervein.h"
#include "fingervein/template_layout.h"

namespace fv {

// The planes a template stores: VeinMap and DirectionMap, 160 x 64, and the
// SmallFeature, 40 x 16.
inline constexpr std::int32_t kPlaneRows = FV_PLANE_ROWS;
inline constexpr std::int32_t kPlaneCols = FV_PLANE_COLS;
inline constexpr std::int32_t kSmallRows = FV_SMALL_ROWS;
inline constexpr std::int32_t kSmallCols = FV_SMALL_COLS;

// FeatureTemplate.  An 8-byte head (markers at 0 and 1), the body, an 8-byte
// tail (CRC and markers); bytes 2..7 and 5768..5770 are never written.
inline constexpr std::int32_t kTemplateSize = FV_TEMPLATE_SIZE;                    // 5776
inline constexpr std::int32_t kHeadMarkerOffset = FV_TEMPLATE_HEAD_MARKER_OFFSET;  // 0, 1
inline constexpr std::int32_t kBodyOffset = FV_TEMPLATE_BODY_OFFSET;  // 8, covered by the CRC

// The packed VeinMap and DirectionMap open the body: row r fills the 32
// bytes from 8 + 32 r, two pixels per byte (column 2k in the high nibble,
// 2k + 1 in the low one; the vein bit on top of the 3-bit direction code).
inline constexpr std::int32_t kPackedOffset = FV_TEMPLATE_PACKED_OFFSET;
inline constexpr std::int32_t kPackedRowBytes = FV_TEMPLATE_PACKED_ROW_BYTES;          // 32
inline constexpr std::int32_t kPackedSize = FV_TEMPLATE_PACKED_SIZE;                   // 5120
inline constexpr std::int32_t kSmallFeatureOffset = FV_TEMPLATE_SMALL_FEATURE_OFFSET;  // 5128
inline constexpr std::int32_t kSmallFeatureSize = FV_TEMPLATE_SMALL_FEATURE_SIZE;      // 640
inline constexpr std::int32_t kBodyEnd = FV_TEMPLATE_BODY_END;                         // 5768
inline constexpr std::int32_t kBodySize = kBodyEnd - kBodyOffset;                      // 5760

inline constexpr std::int32_t kCrcHighOffset = FV_TEMPLATE_CRC_HIGH_OFFSET;
inline constexpr std::int32_t kCrcLowOffset = FV_TEMPLATE_CRC_LOW_OFFSET;
inline constexpr std::int32_t kTailMarkerOffset = FV_TEMPLATE_TAIL_MARKER_OFFSET;  // 5773..5775

inline constexpr std::uint8_t kHeadMarker = FV_TEMPLATE_HEAD_MARKER;
inline constexpr std::uint8_t kTailMarker0 = FV_TEMPLATE_TAIL_MARKER0;
inline constexpr std::uint8_t kTailMarker1 = FV_TEMPLATE_TAIL_MARKER1;

// The scrambled region is the body: the scramblers leave a head and a tail of
// these sizes in clear, in a template or any other buffer they are given.
inline constexpr std::int32_t kClearHeadSize = kBodyOffset;               // 8
inline constexpr std::int32_t kClearTailSize = kTemplateSize - kBodyEnd;  // 8

// EnrolmentRecord: template 1, 2 and 3 at bytes 0, 5776 and 11552.
inline constexpr std::int32_t kRecordTemplates = FV_RECORD_TEMPLATES;
inline constexpr std::int32_t kRecordSize = FV_RECORD_SIZE;  // 17328

static_assert(FV_TEMPLATE_LAYOUT_SIZE == kTemplateSize && FV_RECORD_LAYOUT_SIZE == kRecordSize,
              "both public headers give the same sizes");
static_assert(kPackedOffset == kBodyOffset && kPackedRowBytes * 2 == kPlaneCols &&
                  kPackedSize == kPlaneRows * kPackedRowBytes,
              "the packed planes open the body, two pixels a byte");
static_assert(kSmallFeatureOffset == kPackedOffset + kPackedSize &&
                  kSmallFeatureSize == kSmallRows * kSmallCols &&
                  kBodyEnd == kSmallFeatureOffset + kSmallFeatureSize,
              "the SmallFeature follows the packed planes and ends the body");
static_assert(kCrcLowOffset == kCrcHighOffset + 1 && kTailMarkerOffset == kCrcLowOffset + 1,
              "the CRC, then the tail markers");
static_assert(kTailMarkerOffset + 3 == kTemplateSize, "the tail markers end the template");
static_assert(kCrcHighOffset > kBodyEnd && kClearTailSize == 8, "the CRC lies in the tail");
static_assert(kRecordSize == kRecordTemplates * kTemplateSize, "a record is three templates");

}  // namespace fv
