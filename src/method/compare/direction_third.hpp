// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Third-stage direction distance: the probe's direction plane (codes 1..8)
// moved by the alignment and compared with the candidate's over 40-column
// windows of the overlap, the window means averaged.
#pragma once

#include <cstdint>

#include "fingervein/fingervein.h"

namespace fv {

// Mean code difference (x 2^24) given to a window in which the moved plane
// holds no pixel: the largest difference two codes can have, so that an
// empty overlap is as far as the stage can report, never near.
inline constexpr std::uint64_t kEmptyWindowDirection = std::uint64_t{4} << 24;

// Window geometry of the direction distance: windows 40 columns wide,
// starting every 5 columns, the last start at most 24.  An overlap whose
// columns c0..c1 span at most 39 columns is measured as one window.
inline constexpr std::int32_t kDirectionWindowWidth = 40;
inline constexpr std::int32_t kDirectionWindowStep = 5;
inline constexpr std::int32_t kDirectionLastWindowStart = 24;

// moved[i][j] = plane[i - s][j - t] over the overlap of alignment (s, t),
// copied row by row; other pixels of moved are left as they are (the caller
// zero-fills it).  first and last receive c0 = max(t, 0) and
// c1 = min(63 + t, 63).  Allocates nothing.
void shift_direc_feature_correct(std::uint8_t *const *moved, const std::uint8_t *const *plane,
                                 std::int32_t s, std::int32_t t, std::int32_t *first,
                                 std::int32_t *last);

// The same plane, copied column by column with a bounds test per pixel;
// first and last are the first and last columns that received a pixel (for
// an empty overlap, the c0 and c1 of the row-by-row form).  Allocates
// nothing.
void shift_direc_feature_correct2(std::uint8_t *const *moved, const std::uint8_t *const *plane,
                                  std::int32_t s, std::int32_t t, std::int32_t *first,
                                  std::int32_t *last);

// (sum of circular code differences x 2^24) / count over the non-zero pixels
// of moved in all 160 rows and the window's columns (clipped to 0..63);
// kEmptyWindowDirection when the window holds no such pixel.  Allocates
// nothing.
std::uint64_t cal_direc_feature_cut2(const std::uint8_t *const *moved,
                                     const std::uint8_t *const *plane, const ColumnWindow *window);

// Direction distance (x 2^24) of the probe plane a against the candidate
// plane b under *alignment; *window receives the last window measured.
// Returns false, writing nothing, when the moved plane cannot be made.
bool vein_direction_diff_third(const std::uint8_t *const *a, const std::uint8_t *const *b,
                               const Alignment *alignment, ColumnWindow *window,
                               std::uint32_t *result);

}  // namespace fv
