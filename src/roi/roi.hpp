// Finger region localisation: turns a full-frame capture (the finger lying
// along the frame's width, dark background above and below, tilted by a few
// degrees, perhaps with the fingertip inside the frame) into the crop that
// extraction expects, an image of the finger region alone.
//
// This module lives beside the library (static archive fingervein_roi); the
// shared library and its exported names do not contain it.
//
// Method.  In every column the finger's upper and lower edges are located
// with a pair of vertical edge masks: the upper-edge mask (2h rows by 9
// columns, -1 over its upper h rows, +1 over its lower h rows) is searched in
// the upper half of the frame, the lower-edge mask (+1 above, -1 below) in
// the lower half; each column takes the position of the strongest response.
// Columns whose responses are weak (no finger there: background beyond the
// fingertip or the frame's ends) are dropped, then columns whose finger
// width is far from the median width (the fingertip, where the edges
// converge) and columns whose midpoint lies off the fitted midline.  The
// midline is a least-squares line through the remaining columns' midpoints;
// the present finger is the longest run of kept columns.  The frame is
// rotated about the crop's centre on the midline so that the midline runs
// along the width, and the crop is sampled between the edges.
//
// Output size rule.  No scaling: one crop pixel is one frame pixel.
//   height = round(median vertical finger width x cos(angle)), the finger's
//            width across its midline, so the finger fills the crop's height;
//   width  = the present span's length along the midline,
//            round(span / cos(angle)), but at most 3 x height.
// The crop lies on the midline, centred where the midline crosses the
// frame's middle column (the sensor's centre, over which the finger guide
// puts the same part of the finger each time) and moved along the midline
// only as far as needed to keep both its ends within the present span.  A
// length tied to the finger's width, at a fixed place, gives the same part
// of the finger at the same scale in every capture; a crop as long as the
// whole visible finger would change its length, and so the scale extraction
// resamples it at, with the fingertip's and the hand's positions.
//
// Arithmetic.  Integers only, identical on every platform: edge responses
// are sums of pixels; the fit uses 64-bit sums over half-pixel coordinates;
// the angle is the fitted rational slope rounded to Q16, cos and sin follow
// in Q16 from an integer square root; sampling is bilinear with Q16 weights
// and round-half-up to 8 bits.  Sample positions outside the frame take the
// nearest frame pixel; nothing outside the frame is ever read.
//
// Coordinates.  Pixel (x, y) of a frame is byte y * width + x; its centre has
// the continuous coordinates (x, y).  Edges are reported at the boundary
// between the last background pixel and the first finger pixel, so an upper
// edge found at first finger row r lies at r - 0.5.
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

enum class RoiStatus : std::int32_t {
  kOk = 0,
  kInvalidArgument = 1,    // null frame with a non-empty size, negative size, side above 8192
  kNoFinger = 2,           // too few columns with a strong upper and lower edge
  kFingerTooSmall = 3,     // frame or finger below 81 x 33 (crop would be smaller)
  kEdgesInconsistent = 4,  // fitted edges cross or diverge, or tilt beyond 30 degrees
};

// One line of text naming the failure ("ok" for kOk), for messages.
const char *RoiStatusMessage(RoiStatus status);

// A straight line y(x) = (y0_q16 + slope_q16 * x) / 2^16 in frame
// coordinates (pixel centres at integers).
struct RoiLine {
  std::int64_t y0_q16 = 0;
  std::int64_t slope_q16 = 0;
  // y at column x, Q16.
  std::int64_t at_q16(std::int64_t x) const { return y0_q16 + slope_q16 * x; }
};

// A column where both masks responded strongly: first finger row (top) and
// first background row below the finger (bottom); the finger occupies rows
// [top, bottom).  kept: the column survived outlier rejection and lies in
// the present span, so it took part in the final fit.
struct RoiColumn {
  std::int32_t x = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  bool kept = false;
};

// Result of LocateFinger.  The geometry is filled as far as the analysis
// got (columns always when the frame was searched; lines, span and angle
// once a fit was made), so that a failure can be drawn and inspected.  The
// crop is non-empty only with kOk.
struct RoiResult {
  RoiStatus status = RoiStatus::kInvalidArgument;
  std::int32_t width = 0;          // crop width (along the finger)
  std::int32_t height = 0;         // crop height (across the finger)
  std::vector<std::uint8_t> crop;  // width x height bytes, line after line

  std::vector<RoiColumn> columns;  // strong columns, ascending x
  bool fitted = false;             // lines, span and angle below are valid
  std::int32_t first_column = 0;   // present span, inclusive
  std::int32_t last_column = -1;
  std::int32_t finger_width = 0;  // median vertical width of the kept columns, pixels
  RoiLine upper, lower, midline;  // fitted upper edge, lower edge and midline
  std::int32_t cos_q16 = 65536;   // cos and sin of the midline's angle (y grows downwards)
  std::int32_t sin_q16 = 0;
  std::int64_t centre_x_q16 = 0;  // crop centre in the frame (on the midline), Q16
  std::int64_t centre_y_q16 = 0;

  // Frame position of crop pixel (u, v) in Q16 (before clamping to the frame).
  void crop_to_frame_q16(std::int32_t u, std::int32_t v, std::int64_t &x_q16,
                         std::int64_t &y_q16) const;
};

// Locates the finger in a width x height 8-bit grey frame (line after line,
// no padding; the finger along the width) and samples its crop.  frame may
// be null only when width * height is 0.  Never reads outside the frame,
// keeps no state and is safe to call from several threads at once.
RoiResult LocateFinger(const std::uint8_t *frame, std::int32_t width, std::int32_t height);

// Integer square root: the largest r with r * r <= v.
std::uint64_t RoiSqrtU64(std::uint64_t v);

}  // namespace fvroi

#endif
