// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The four comparison stages on any two clear templates.
//
// Input: selector (1 byte; the low two bits pick CompareZero, CompareFirst,
// CompareSecond or CompareThird, bit 2 takes the starting alignment of the
// second and third stages from the input instead of from the stages before),
// the alignment (columnShift, rowShift: signed 32-bit each), then clear
// templates (see fuzz_support.hpp): piece 0 is the probe, piece 1 the
// candidate.  CompareZero receives exact 640-byte SmallFeature blocks.
//
// Checked: every score lies in its unit's range: the coarse score at most
// 4 x 2^20; the first stage on its 264-point grid; the second stage within
// 2 rows and 3 columns of where it started and at most 4 x 2^24; the
// decision distance at most 27 x 5 + 73 x 4 = 427 times 2^24; the templates
// and the third stage's alignment are only read.
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"

namespace {

constexpr std::size_t kSmallOffset = 5128;
constexpr std::size_t kSmallBytes = FV_SMALL_ROWS * FV_SMALL_COLS;
constexpr std::uint64_t kOne = std::uint64_t{1} << 24;

// Rounding of the first stage's weights: at most half a unit per weight on a
// sum of at most 4 per compared pixel.
constexpr std::uint64_t kFirstMax = 4 * kOne + 2 * FV_PLANE_ROWS * FV_PLANE_COLS;

bool on_first_grid(const Alignment &a) {
  const std::int32_t s = a.rowShift, t = a.columnShift;
  return s >= -42 && s <= 42 && (s + 42) % 4 == 0 && t >= -22 && t <= 22 && (t + 22) % 4 == 0;
}

// |to - from| <= limit, in 64 bits.
bool within(std::int32_t from, std::int32_t to, std::int64_t limit) {
  const std::int64_t d = static_cast<std::int64_t>(to) - from;
  return d >= -limit && d <= limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using fv_fuzz::Block;
  using fv_fuzz::kTemplate;
  fv_fuzz::Reader in(data, size);
  const std::uint8_t selector = in.u8();
  Alignment given;
  given.columnShift = in.s32();
  given.rowShift = in.s32();
  const fv_fuzz::ClearTemplates pieces(in);

  Block a(kTemplate), b(kTemplate), a_before(kTemplate), b_before(kTemplate);
  pieces.copy(0, a.get());
  pieces.copy(1, b.get());
  std::memcpy(a_before.get(), a.get(), kTemplate);
  std::memcpy(b_before.get(), b.get(), kTemplate);

  const bool input_alignment = (selector & 4) != 0;
  switch (selector & 3) {
    case 0: {
      Block small_a(kSmallBytes), small_b(kSmallBytes);
      std::memcpy(small_a.get(), a.get() + kSmallOffset, kSmallBytes);
      std::memcpy(small_b.get(), b.get() + kSmallOffset, kSmallBytes);
      std::uint32_t score = 0;
      CompareZero(small_a.get(), small_b.get(), &score);
      FV_FUZZ_CHECK(score <= (std::uint32_t{4} << 20));
      break;
    }
    case 1: {
      Alignment alignment = given;
      std::uint32_t score = 0;
      CompareFirst(a.get(), b.get(), &alignment, &score);
      FV_FUZZ_CHECK(on_first_grid(alignment));
      FV_FUZZ_CHECK(score <= kFirstMax);
      break;
    }
    case 2: {
      Alignment alignment = given;
      std::uint32_t score = 0;
      if (!input_alignment) CompareFirst(a.get(), b.get(), &alignment, &score);
      const Alignment start = alignment;
      CompareSecond(a.get(), b.get(), &alignment, &score);
      FV_FUZZ_CHECK(within(start.rowShift, alignment.rowShift, 2));
      FV_FUZZ_CHECK(within(start.columnShift, alignment.columnShift, 3));
      FV_FUZZ_CHECK(score <= 4 * kOne);
      break;
    }
    default: {
      Alignment alignment = given;
      std::uint32_t score = 0;
      if (!input_alignment) {
        CompareFirst(a.get(), b.get(), &alignment, &score);
        CompareSecond(a.get(), b.get(), &alignment, &score);
      }
      const Alignment start = alignment;
      ColumnWindow window = {0, 0};
      std::uint64_t decision = 0;
      CompareThird(a.get(), b.get(), &alignment, &window, &decision);
      FV_FUZZ_CHECK(decision <= 427 * kOne);
      FV_FUZZ_CHECK(alignment.rowShift == start.rowShift &&
                    alignment.columnShift == start.columnShift);
      break;
    }
  }
  FV_FUZZ_CHECK(std::memcmp(a.get(), a_before.get(), kTemplate) == 0);
  FV_FUZZ_CHECK(std::memcmp(b.get(), b_before.get(), kTemplate) == 0);
  return 0;
}
