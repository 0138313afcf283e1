// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Finger region localisation (fvroi::LocateFinger) on frames of any size and
// content.
//
// Input: flags (1 byte), width and height (signed 16-bit each), then pixel
// bytes, repeated as often as the frame needs.  Sizes above 1024 are folded
// into 1..1024; zero and negative sizes are kept.  Flag bit 0 passes a null
// frame; bit 1 adds 8192 to the width (a side the call must refuse, without
// allocating it); bit 2 locates twice and compares.
//
// Checked: a null frame with a non-empty size, a negative size or a side
// above 8192 is refused as an invalid argument; every failure leaves the crop
// empty; the turned frame is the frame, or its sides swapped for a quarter
// turn; every column holding finger lies inside the turned frame, with an
// edge at the border exactly at row 0 or the turned height; a success gives
// a crop of at least 81 x 33 with width x height bytes, a present span inside
// the turned frame, kept columns inside the span, a tilt within 30 degrees
// and cos^2 + sin^2 = 1 in Q16 (to rounding), a crop no higher than the
// turned frame where an edge lies at the border (as high and level where
// both do), between inner edges a crop 3/4 of the finger's width across
// high and at most 5/2 of it long, a confidence of 0 to 100 and a known
// anchor; a second call gives the same crop.
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"
#include "roi/roi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using fvroi::RoiStatus;
  fv_fuzz::Reader in(data, size);
  const fv_fuzz::FuzzImage input(in);
  const std::uint8_t flags = input.flags;
  const std::int32_t width = input.width;
  const std::int32_t height = input.height;
  const fv_fuzz::Block &frame = input.pixels;
  const std::uint8_t *frame_arg = (flags & 1) != 0 ? nullptr : frame.get();
  const std::int32_t width_arg =
      (flags & 2) != 0 && width > 0 ? width + fvroi::kMaxFrameSide : width;

  const fvroi::RoiResult r = fvroi::LocateFinger(frame_arg, width_arg, height);

  const bool invalid = width_arg < 0 || height < 0 || width_arg > fvroi::kMaxFrameSide ||
                       (frame_arg == nullptr && width_arg > 0 && height > 0);
  if (invalid) FV_FUZZ_CHECK(r.status == RoiStatus::kInvalidArgument);
  if (r.status != RoiStatus::kOk) {
    FV_FUZZ_CHECK(r.status == RoiStatus::kInvalidArgument || r.status == RoiStatus::kNoFinger ||
                  r.status == RoiStatus::kFingerTooSmall ||
                  r.status == RoiStatus::kEdgesInconsistent ||
                  r.status == RoiStatus::kFingerFillsFrame || r.status == RoiStatus::kOutOfMemory);
    FV_FUZZ_CHECK(r.crop.empty() && r.width == 0 && r.height == 0);
  }
  if (invalid) return 0;
  const bool quarter = r.turn != fvroi::RoiTurn::kNone;
  FV_FUZZ_CHECK(r.turn == fvroi::RoiTurn::kNone ||
                r.turn == fvroi::RoiTurn::kQuarterAnticlockwise ||
                r.turn == fvroi::RoiTurn::kQuarterClockwise);
  const std::int32_t tw = quarter ? height : width, th = quarter ? width : height;
  FV_FUZZ_CHECK(r.turned_width == tw && r.turned_height == th);
  for (const fvroi::RoiColumn &c : r.columns) {
    FV_FUZZ_CHECK(c.x >= 0 && c.x < tw && c.top >= 0 && c.top < c.bottom && c.bottom <= th);
    FV_FUZZ_CHECK(!c.top_at_border || c.top == 0);
    FV_FUZZ_CHECK(!c.bottom_at_border || c.bottom == th);
  }
  if (r.status != RoiStatus::kOk) return 0;
  FV_FUZZ_CHECK(r.width >= fvroi::kMinCropWidth && r.height >= fvroi::kMinCropHeight);
  FV_FUZZ_CHECK(r.crop.size() ==
                static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  FV_FUZZ_CHECK(r.fitted);
  FV_FUZZ_CHECK(0 <= r.first_column && r.first_column <= r.last_column && r.last_column < tw);
  for (const fvroi::RoiColumn &c : r.columns)
    if (c.kept) FV_FUZZ_CHECK(c.x >= r.first_column && c.x <= r.last_column);
  FV_FUZZ_CHECK(r.midline.slope_q16 <= 37837 && r.midline.slope_q16 >= -37837);
  const std::int64_t norm = static_cast<std::int64_t>(r.cos_q16) * r.cos_q16 +
                            static_cast<std::int64_t>(r.sin_q16) * r.sin_q16;
  const std::int64_t one = std::int64_t{1} << 32;
  FV_FUZZ_CHECK(norm > one - 262144 && norm < one + 262144);
  if (r.upper_at_border || r.lower_at_border) FV_FUZZ_CHECK(r.height <= th);
  if (r.upper_at_border && r.lower_at_border)
    FV_FUZZ_CHECK(r.height == th && r.midline.slope_q16 == 0);
  // Between two inner edges the crop is 3/4 of the finger's width across
  // high (at least the least crop height) and at most 5/2 of it long.  Both
  // come from the width across before it is rounded to finger_across
  // (within half a pixel of it): 5/2 of it exceeds 5/2 finger_across by at
  // most 5/4, 3/4 of it falls short of 3/4 finger_across by at most 3/8,
  // and each is rounded again.
  if (!r.upper_at_border && !r.lower_at_border) {
    FV_FUZZ_CHECK(r.finger_across >= 1 && r.height <= r.finger_across &&
                  r.height + 1 >= (3 * r.finger_across) / 4 &&
                  2 * static_cast<std::int64_t>(r.width) <= 5 * r.finger_across + 3);
  }
  FV_FUZZ_CHECK(r.confidence >= 0 && r.confidence <= 100);
  FV_FUZZ_CHECK(
      r.anchor == fvroi::RoiAnchor::kFrameMiddle || r.anchor == fvroi::RoiAnchor::kSpanStart ||
      r.anchor == fvroi::RoiAnchor::kSpanEnd || r.anchor == fvroi::RoiAnchor::kSpanMiddle);

  if ((flags & 4) != 0) {
    const fvroi::RoiResult again = fvroi::LocateFinger(frame_arg, width_arg, height);
    FV_FUZZ_CHECK(again.status == RoiStatus::kOk && again.width == r.width &&
                  again.height == r.height && again.crop == r.crop);
  }
  return 0;
}
