// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Finger region localisation: turns a full-frame capture (the finger along
// the frame's width or its height, dark background beside it, tilted by a
// few degrees, perhaps with the fingertip inside the frame, perhaps filling
// the frame across) into the crop that extraction expects, an image of the
// finger region alone with the finger along its width.
//
// This module lives beside the library (static archive fingervein_roi); the
// shared library and its exported names do not contain it.
//
// Method.
//  1. Survey.  The frame is averaged into cells (at most 96 on its longer
//     side).  A frame whose cells hardly vary more than its pixel noise
//     allows (uniform noise, a blank frame) holds no finger.  The finger's
//     outline dominates the cells' gradients: mostly vertical steps mean the
//     finger runs along the width, mostly horizontal ones along the height;
//     where neither dominates (a finger filling the frame shows no outline)
//     it runs along the frame's longer side.
//  2. Turn.  A finger along the height is turned a quarter so that it runs
//     along the width with its fingertip on the right: anticlockwise when
//     the tip is at the bottom or not in the frame, clockwise when it is at
//     the top (the finger then reaches the frame's bottom edge and ends
//     inside the frame towards its top).  A finger along the width is used
//     as it lies, whichever end its tip is at.  Everything below works on
//     this turned frame.
//  3. Edges.  Each column's edge response on either side of the finger's
//     middle comes from a pair of vertical edge masks: the upper-edge mask
//     (2h rows by 9 columns, -1 over its upper h rows, +1 over its lower h
//     rows) above the middle, the lower-edge mask (+1 above, -1 below)
//     below it.  The finger's middle in each column comes from a line
//     through the middles of the bright runs of the survey's cells, kept
//     within the frame's middle half.  On each side an edge track follows
//     the path of rows, one per column and moving by at most one row from
//     column to column, whose summed responses are largest: the finger's
//     outline (its bright rim, or the step from finger to background) runs
//     strong and smooth the whole way along the finger, while a vein, the
//     texture of a sensor's floor or the corner of a guide responds over a
//     few columns or weakly.  A column's edge on the track is strong where
//     the finger steps down there by at least a fifth of its finger side's
//     brightness and nothing beyond it, towards the border, is as bright as
//     that finger side (beyond a vein lies more finger).  A side whose
//     strong edges outnumber its columns whose border rows are finger (at
//     least a third as bright as the brightest rows of that side, and those
//     bright as finger) has its edge inside the frame: there each column's
//     edge lies on the track, and a column where the step falls below the
//     least step (a guide's lit housing beside the finger) holds no finger.
//     Otherwise the finger reaches beyond that border, and a column's edge
//     lies at the border where its border rows are finger.  Columns that
//     are finger at neither place hold no finger.
//  4. Fit.  Columns whose finger width is far from the median width (the
//     fingertip, where the edges converge) and columns whose midpoint lies
//     more than a fifth of the width off a first fitted midline are dropped;
//     the present finger is the longest run of the remaining columns, gaps
//     of up to a quarter of the finger's width bridged, and least-squares
//     lines through their edges give the upper edge, the lower edge and the
//     midline.  When one edge lies at the border along most of the finger,
//     the other edge alone gives the finger's direction and the border
//     bounds the crop.  When the finger reaches a border over a quarter of
//     its length and covers at least 4/5 of the frame's height, it fills
//     the frame across: every column is then judged with border rows that
//     are finger taking precedence, and the crop lies level between the
//     frame's edges, the same in every capture, wherever an edge shows here
//     and there.
//  5. Confidence.  A crop is made only when the edges are sustained along
//     the finger (most columns of the present span kept), the edges are
//     parallel and do not cross, the tilt is within 30 degrees, the finger
//     covers a plausible share of the frame, and a finger that fills the
//     frame across is at least twice as long as the frame is high.
//     Otherwise the result names the reason and the crop stays empty.
//  6. Crop.  The turned frame is rotated about the crop's centre on the
//     midline so that the midline runs along the width, and the crop is
//     sampled between the edges.
//
// Output size rule.  No scaling: one crop pixel is one frame pixel; the
// crop's scale is set by the finger's width, so that one finger gives the
// same crop in every capture (extraction resamples every crop to the same
// plane, and the matcher corrects shifts but neither scale nor a different
// piece of the finger).
//   W      = the finger's width across its midline: the median vertical
//            width of the kept columns within half a width of the crop's
//            centre column, times cos(angle) (finger_across);
//   height = 3/4 W, rounded: the finger's middle, without its rims and the
//            steep sides where its surface turns away (but at least 33, the
//            least crop, where W allows);
//   width  = 5/2 W where the finger allows (so that extraction's 160 x 64
//            plane gets the same scale both ways), but no longer than the
//            present span along the midline, round(span / cos(angle)), nor
//            than the frame less a quarter of the finger's vertical width
//            at each end (the finger is lit less, and a sensor's guide
//            stands, at the ends of its window).
// Where an edge lies at the border (the finger reaches beyond it): height =
// the finger's part inside the frame across its midline, rounded down (the
// frame's height where the finger fills it), width = the present span, at
// most 3 heights.
// Anchor.  The crop lies on the midline, centred where the midline crosses
// the turned frame's middle column (the sensor's centre, over which the
// finger guide puts the same part of the finger each time; anchor
// kFrameMiddle) and moved along the midline only as far as needed to keep
// both its ends within the present span (kSpanStart, kSpanEnd: against the
// fingertip or the visible end of the finger), or centred on a span shorter
// than it (kSpanMiddle).
//
// Arithmetic.  Integers only, identical on every platform: cell means and
// edge responses are sums of pixels; the fit uses 64-bit sums over
// half-pixel coordinates; the angle is the fitted rational slope rounded to
// Q16, cos and sin follow in Q16 from an integer square root; sampling is
// bilinear with Q16 weights and round-half-up to 8 bits.  Sample positions
// outside the frame take the nearest frame pixel; nothing outside the frame
// is ever read.
//
// Coordinates.  All geometry of a result refers to the turned frame
// (turned_width x turned_height; the frame itself when turn is kNone).
// Pixel (x, y) of a frame is byte y * width + x; its centre has the
// continuous coordinates (x, y).  Edges are reported at the boundary between
// the last background pixel and the first finger pixel, so an upper edge
// found at first finger row r lies at r - 0.5; an edge at the border lies at
// -0.5 (upper) or turned_height - 0.5 (lower).
#ifndef FINGERVEIN_ROI_ROI_HPP
#define FINGERVEIN_ROI_ROI_HPP

#include <cstdint>
#include <vector>

namespace fvroi {

// Smallest crop extraction accepts: at least 81 pixels along the finger and
// 33 across it.  A localisation that would give less fails.
constexpr std::int32_t kMinCropWidth = 81;
constexpr std::int32_t kMinCropHeight = 33;
// Largest frame side accepted (keeps every 64-bit sum of the fit exact).
constexpr std::int32_t kMaxFrameSide = 8192;

// The messages of RoiStatusMessage begin with the reason's name as quoted
// here.
enum class RoiStatus : std::int32_t {
  kOk = 0,
  kInvalidArgument = 1,    // null frame with a non-empty size, negative size, side above 8192
  kNoFinger = 2,           // "no finger found": nothing finger-like against the background
                           // (uniform noise, a blank frame), or too few columns with edges
  kFingerTooSmall = 3,     // "finger too small": frame or crop below 81 x 33, or the finger
                           // covers less than a twelfth of the frame across
  kEdgesInconsistent = 4,  // "edges inconsistent": edges not sustained along the finger,
                           // crossing or diverging, or tilted beyond 30 degrees
  kFingerFillsFrame = 5,   // "finger fills the frame": it fills the frame across and
                           // less than two frame heights of it are visible
  kOutOfMemory = 6,        // "out of memory": working memory could not be allocated
};

// One line of text naming the failure ("ok" for kOk), for messages.
const char *RoiStatusMessage(RoiStatus status);

// How the frame was turned before the edge search.
enum class RoiTurn : std::int32_t {
  kNone = 0,                  // the finger runs along the width
  kQuarterAnticlockwise = 1,  // along the height, tip at the bottom (or not in the frame)
  kQuarterClockwise = 2,      // along the height, tip at the top
};

// Where the crop's centre lies along the midline (see the header's anchor
// rule).
enum class RoiAnchor : std::int32_t {
  kFrameMiddle = 0,  // at the turned frame's middle column
  kSpanStart = 1,    // moved right to keep the crop within the present span's start
  kSpanEnd = 2,      // moved left to keep it within the span's end
  kSpanMiddle = 3,   // the span is shorter than the crop: at the span's middle
};

// Where the fingertip lies in the turned frame.
enum class RoiTip : std::int32_t {
  kNone = 0,   // the finger runs out of the frame at both ends (or at neither)
  kLeft = 1,   // the finger ends inside the frame on the left, reaches the right border
  kRight = 2,  // ... on the right, and reaches the left border
};

// The frame turned: width x height bytes become turned_width x
// turned_height bytes (the sides swap for a quarter turn).  The result's
// geometry refers to this image; the tool draws its overlay on it.
std::vector<std::uint8_t> TurnFrame(const std::uint8_t *frame, std::int32_t width,
                                    std::int32_t height, RoiTurn turn, std::int32_t &turned_width,
                                    std::int32_t &turned_height);

// A straight line y(x) = (y0_q16 + slope_q16 * x) / 2^16 in frame
// coordinates (pixel centres at integers).
struct RoiLine {
  std::int64_t y0_q16 = 0;
  std::int64_t slope_q16 = 0;
  // y at column x, Q16.
  std::int64_t at_q16(std::int64_t x) const { return y0_q16 + slope_q16 * x; }
};

// A column that holds finger: first finger row (top) and first background
// row below the finger (bottom); the finger occupies rows [top, bottom).
// top_at_border: the finger reaches beyond the upper border (top is 0);
// bottom_at_border likewise (bottom is the turned height).  kept: the
// column survived outlier rejection and lies in the present span, so it
// took part in the final fit.
struct RoiColumn {
  std::int32_t x = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  bool top_at_border = false;
  bool bottom_at_border = false;
  bool kept = false;
};

// Result of LocateFinger.  The geometry is filled as far as the analysis
// got (turn always once the frame was surveyed; columns once it was
// searched; lines, span and angle once a fit was made), so that a failure
// can be drawn and inspected.  The crop, its anchor, scale and confidence
// are set only with kOk.  Every field but the three vectors is a plain
// integer, so that a C layer copies the geometry out field by field.
struct RoiResult {
  RoiStatus status = RoiStatus::kInvalidArgument;
  std::int32_t width = 0;          // crop width (along the finger)
  std::int32_t height = 0;         // crop height (across the finger)
  std::vector<std::uint8_t> crop;  // width x height bytes, line after line

  RoiTurn turn = RoiTurn::kNone;  // how the frame was turned
  std::int32_t turned_width = 0;  // size of the turned frame
  std::int32_t turned_height = 0;
  std::vector<RoiColumn> columns;  // columns holding finger, ascending x
  bool fitted = false;             // lines, span, angle and tip below are valid
  std::int32_t first_column = 0;   // present span, inclusive
  std::int32_t last_column = -1;
  std::int32_t finger_width = 0;  // median vertical width of the kept columns, pixels
  bool upper_at_border = false;   // the upper edge lies at the border along the finger
  bool lower_at_border = false;   // ... the lower edge
  RoiLine upper, lower, midline;  // fitted upper edge, lower edge and midline
  RoiTip tip = RoiTip::kNone;     // where the fingertip is
  std::int32_t cos_q16 = 65536;   // cos and sin of the midline's angle (y grows downwards)
  std::int32_t sin_q16 = 0;
  std::int64_t centre_x_q16 = 0;  // crop centre in the turned frame (on the midline), Q16
  std::int64_t centre_y_q16 = 0;
  RoiAnchor anchor = RoiAnchor::kFrameMiddle;  // how the centre was placed
  std::int32_t finger_across = 0;              // the finger's width across its midline, pixels: the
                                               // crop's scale (height 3/4, length 5/2 of it)
  std::int32_t confidence = 0;                 // 0..100: share of the present span whose edges were
                                // found (filling the frame: whose columns hold finger)

  // Turned-frame position of crop pixel (u, v) in Q16 (before clamping to
  // the frame).
  void crop_to_frame_q16(std::int32_t u, std::int32_t v, std::int64_t &x_q16,
                         std::int64_t &y_q16) const;
};

// Locates the finger in a width x height 8-bit grey frame (line after line,
// no padding) and samples its crop.  frame may be null only when width *
// height is 0.  Never reads outside the frame, keeps no state, throws
// nothing (an allocation that fails gives kOutOfMemory) and is safe to call
// from several threads at once.
RoiResult LocateFinger(const std::uint8_t *frame, std::int32_t width, std::int32_t height) noexcept;

// Integer square root: the largest r with r * r <= v.
std::uint64_t RoiSqrtU64(std::uint64_t v);

}  // namespace fvroi

#endif
