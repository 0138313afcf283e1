// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Capture quality (quality.hpp): measures, marks, score and reason.
#include "capture/quality.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "base/wipe.hpp"
#include "capture/errors.hpp"
#include "capture/locate.hpp"
#include "fingervein/fingervein.h"

namespace fvcap {

namespace {

constexpr std::int64_t kOne = 65536;  // 1.0 in Q16

std::int32_t clamp32(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

// A mark from 0 to 100 for a measure v: 0 at or beyond `bad`, 100 at or
// beyond `good`, linear between (bad may lie above good: smaller is then
// better).  Truncates towards 0.
std::int32_t ramp(std::int64_t v, std::int64_t bad, std::int64_t good) {
  if (bad < good) {
    if (v <= bad) return 0;
    if (v >= good) return 100;
    return static_cast<std::int32_t>(100 * (v - bad) / (good - bad));
  }
  if (v >= bad) return 0;
  if (v <= good) return 100;
  return static_cast<std::int32_t>(100 * (bad - v) / (bad - good));
}

// A mark and the reason it stands for.
struct Graded {
  std::int32_t mark = 100;
  fvc_reason reason = FVC_REASON_OK;
};

// The lower of two marks (the first of equal ones).
Graded lower(Graded a, Graded b) { return b.mark < a.mark ? b : a; }

// Limits of the marks: the measure at which a mark is 0, and at which it
// reaches 100.
struct Limits {
  std::int32_t bad, good;
};
constexpr Limits kConfidence = {60, 100};      // per cent of the span with edges
constexpr Limits kLengthShare = {400, 950};    // per mille of the length the width asks for
constexpr Limits kFingerShare = {60, 160};     // per mille of the frame's side across
constexpr Limits kTiltMilli = {25000, 10000};  // |tilt|, millidegrees
constexpr Limits kDarkMean = {20, 60};         // mean grey
constexpr Limits kDarkShare = {500, 200};      // per mille of pixels at grey 16 or below
constexpr Limits kBrightShare = {300, 50};     // per mille at grey 250 or above
constexpr Limits kBrightMean = {240, 200};     // mean grey
constexpr Limits kContrast = {6, 45};          // 95th less 5th percentile
constexpr Limits kSharpness = {80, 150};       // fine against coarse detail, per mille
constexpr Limits kVeinPixels = {50, 400};      // skeleton pixels
constexpr Limits kVeinSpread = {8, 36};        // of 40 cells
constexpr Limits kBlanched = {400, 100};       // per mille of the finger's length
constexpr Limits kMotion = {300, 100};         // per mille of the finger's width

constexpr std::int32_t kDarkGrey = 16;
constexpr std::int32_t kBrightGrey = 250;
// Blocks along the finger for the blanched share; a block is blanched when
// its mean is at least 5/4 of the lower quartile of the blocks' and its
// part of the skeleton has fewer than kBlanchedVeins pixels.
constexpr std::int32_t kBlocks = 10;
constexpr std::int32_t kBlanchedVeins = 4;

// The template's skeleton, unscrambled: vein[r * 64 + c] is 1 on the
// skeleton.  Rows run along the finger, from the crop's right end (the
// library turns the image a quarter anticlockwise).
std::array<std::uint8_t, FV_PLANE_ROWS * FV_PLANE_COLS> vein_plane(const std::uint8_t *t) {
  std::vector<std::uint8_t> clear(FV_TEMPLATE_SIZE);
  XorEncryptDecrypt2(t, clear.data(), FV_TEMPLATE_SIZE, 2);
  std::array<std::uint8_t, FV_PLANE_ROWS * FV_PLANE_COLS> vein{};
  // Two pixels a byte from byte 8 on, row after row: the vein bit of the
  // even pixel is bit 7, of the odd one bit 3.
  for (std::size_t r = 0; r < FV_PLANE_ROWS; ++r) {
    for (std::size_t k = 0; k < FV_PLANE_COLS / 2; ++k) {
      const std::uint8_t b = clear[8 + r * (FV_PLANE_COLS / 2) + k];
      vein[r * FV_PLANE_COLS + 2 * k] = (b >> 7) & 1;
      vein[r * FV_PLANE_COLS + 2 * k + 1] = (b >> 3) & 1;
    }
  }
  fv::wipe(clear.data(), clear.size());
  return vein;
}

}  // namespace

void measure_crop(const std::uint8_t *crop, std::int32_t width, std::int32_t height,
                  fvc_quality &q) {
  // Inside the finger: the crop's middle half across it (a crop of the
  // localisation is the finger's middle already; a sensor's own crop may
  // hold its edges and some background).
  const std::int32_t top = height / 4, bottom = height - height / 4;
  const std::size_t w = static_cast<std::size_t>(width);
  std::array<std::uint32_t, 256> histogram{};
  const std::size_t n = static_cast<std::size_t>(bottom - top) * w;
  std::uint64_t sum = 0;
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::uint8_t *line = crop + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      ++histogram[line[x]];
      sum += line[x];
    }
  }
  q.mean_grey = static_cast<std::int32_t>(sum / n);
  std::uint64_t dark = 0, bright = 0;
  for (std::int32_t g = 0; g <= kDarkGrey; ++g) dark += histogram[static_cast<std::size_t>(g)];
  for (std::int32_t g = kBrightGrey; g < 256; ++g) bright += histogram[static_cast<std::size_t>(g)];
  q.dark_permille = static_cast<std::int32_t>(1000 * dark / n);
  q.bright_permille = static_cast<std::int32_t>(1000 * bright / n);
  // Percentiles: the least grey level with more than 5 % (95 %) of the
  // pixels at or below it.
  std::int32_t p5 = -1, p95 = -1;
  std::uint64_t below = 0;
  for (std::int32_t g = 0; g < 256; ++g) {
    below += histogram[static_cast<std::size_t>(g)];
    if (p5 < 0 && 20 * below > n) p5 = g;
    if (p95 < 0 && 20 * below > 19 * n) p95 = g;
  }
  q.contrast = p95 - p5;
  // Sharpness: the mean absolute second difference across the finger (down
  // the columns) at a step of 1/24 of the crop's height (the scale of the
  // veins, whatever the sensor's resolution) against the same at four times
  // that step, per mille.  The finger's rounded profile gives second
  // differences that grow with the square of the step (62 per mille); the
  // veins' flanks give as much at the fine step as at the coarse one, and
  // blur takes them away.
  const std::int32_t step = std::max<std::int32_t>(1, height / 24);
  std::uint64_t fine = 0, coarse = 0;
  const std::size_t s1 = static_cast<std::size_t>(step) * w, s4 = 4 * s1;
  for (std::int32_t y = std::max(top, 4 * step); y < bottom && y + 4 * step < height; ++y) {
    // Rows y - 4 step and y + 4 step lie inside the crop.
    const std::uint8_t *line = crop + static_cast<std::size_t>(y) * w;
    const std::uint8_t *up1 = line - s1, *down1 = line + s1, *up4 = line - s4, *down4 = line + s4;
    for (std::size_t x = 0; x < w; ++x) {
      const std::int32_t d1 = 2 * line[x] - up1[x] - down1[x];
      const std::int32_t d4 = 2 * line[x] - up4[x] - down4[x];
      fine += static_cast<std::uint64_t>(d1 < 0 ? -d1 : d1);
      coarse += static_cast<std::uint64_t>(d4 < 0 ? -d4 : d4);
    }
  }
  q.sharpness =
      coarse == 0 ? 0
                  : static_cast<std::int32_t>(std::min<std::uint64_t>(1000, 1000 * fine / coarse));
}

void measure_template(const std::uint8_t *t, const std::uint8_t *crop, std::int32_t width,
                      std::int32_t height, fvc_quality &q) {
  const auto vein = vein_plane(t);
  // Cells of 16 x 16 plane pixels: 10 along the finger, 4 across.
  std::array<std::int32_t, 40> cells{};
  std::array<std::int32_t, FV_PLANE_ROWS> rows{};
  std::int32_t pixels = 0;
  for (std::size_t r = 0; r < FV_PLANE_ROWS; ++r) {
    for (std::size_t c = 0; c < FV_PLANE_COLS; ++c) {
      if (vein[r * FV_PLANE_COLS + c] == 0) continue;
      ++pixels;
      ++rows[r];
      ++cells[(r / 16) * 4 + c / 16];
    }
  }
  q.vein_pixels = pixels;
  q.vein_spread = static_cast<std::int32_t>(
      std::count_if(cells.begin(), cells.end(), [](std::int32_t v) { return v > 0; }));
  q.blanched_permille = 0;
  if (crop == nullptr || width < kBlocks) return;
  // Block means of the crop's middle half across the finger (its rims
  // excluded), blocks from the crop's left end.
  std::array<std::int64_t, kBlocks> mean{};
  const std::int32_t top = height / 4, bottom = height - height / 4;
  for (std::int32_t b = 0; b < kBlocks; ++b) {
    const std::int32_t x0 = b * width / kBlocks, x1 = (b + 1) * width / kBlocks;
    std::int64_t s = 0;
    for (std::int32_t y = top; y < bottom; ++y)
      for (std::int32_t x = x0; x < x1; ++x)
        s += crop[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
    mean[static_cast<std::size_t>(b)] =
        s / std::max<std::int64_t>(1, static_cast<std::int64_t>(x1 - x0) * (bottom - top));
  }
  // The finger's own level: the lower quartile of the blocks (a finger
  // pressed pale over more than half its length leaves the median pale).
  std::array<std::int64_t, kBlocks> sorted = mean;
  std::sort(sorted.begin(), sorted.end());
  const std::int64_t median = sorted[kBlocks / 4];
  std::int32_t blanched = 0;
  for (std::int32_t b = 0; b < kBlocks; ++b) {
    // Crop block b lies over plane rows counted from the crop's right end.
    const std::int32_t r0 = (kBlocks - 1 - b) * FV_PLANE_ROWS / kBlocks;
    std::int32_t veins = 0;
    for (std::int32_t r = r0; r < r0 + FV_PLANE_ROWS / kBlocks; ++r)
      veins += rows[static_cast<std::size_t>(r)];
    if (4 * mean[static_cast<std::size_t>(b)] >= 5 * median && median > 0 && veins < kBlanchedVeins)
      ++blanched;
  }
  q.blanched_permille = 1000 * blanched / kBlocks;
}

void measure_location(const fvroi::RoiResult &r, std::int32_t width, std::int32_t height,
                      fvc_quality &q) {
  q.located = 1;
  q.confidence = r.confidence;
  q.finger_across = r.finger_across;
  q.turn = static_cast<std::int32_t>(r.turn);
  q.finger_share = clamp32(1000 * static_cast<std::int64_t>(r.finger_across) /
                               std::max<std::int32_t>(1, r.turned_height),
                           0, 1000);
  // The crop's length against the length the finger's width asks for (5/2
  // of it) where the frame allows it (the frame less a quarter of the
  // finger's width at each end): less where part of the finger lies
  // outside the frame.
  const std::int64_t frame_length =
      (static_cast<std::int64_t>(r.turned_width) - 2 * (r.finger_width / 4)) * kOne /
      std::max<std::int32_t>(1, r.cos_q16);
  const std::int64_t wanted = std::max<std::int64_t>(
      1, std::min<std::int64_t>(frame_length, 5 * static_cast<std::int64_t>(r.finger_across) / 2));
  const bool both_inner = !r.upper_at_border && !r.lower_at_border;
  q.length_share =
      both_inner ? clamp32(1000 * static_cast<std::int64_t>(r.width) / wanted, 0, 1000) : 1000;
  // Tilt: atan(slope) in millidegrees, from the Q16 sine (small angles:
  // sin is within 2 % of the angle up to 30 degrees; 57296 millidegrees a
  // radian).
  q.tilt_millidegrees =
      static_cast<std::int32_t>(static_cast<std::int64_t>(r.sin_q16) * 57296 / kOne);
  // The crop centre in the frame's own coordinates (x 256), for motion.
  std::int64_t x = r.centre_x_q16, y = r.centre_y_q16;
  if (r.turn == fvroi::RoiTurn::kQuarterAnticlockwise) {
    // Turned anticlockwise: turned (x, y) is frame (width - 1 - y, x).
    const std::int64_t fx = static_cast<std::int64_t>(width - 1) * kOne - y, fy = x;
    x = fx;
    y = fy;
  } else if (r.turn == fvroi::RoiTurn::kQuarterClockwise) {
    // Turned clockwise: turned (x, y) is frame (y, height - 1 - x).
    const std::int64_t fx = y, fy = static_cast<std::int64_t>(height - 1) * kOne - x;
    x = fx;
    y = fy;
  }
  q.centre_x_q8 = static_cast<std::int32_t>(x / 256);
  q.centre_y_q8 = static_cast<std::int32_t>(y / 256);
}

void measure_motion(const fvc_quality &previous, fvc_quality &q) {
  if (previous.located == 0 || q.located == 0 || previous.turn != q.turn || q.finger_across <= 0)
    return;
  q.motion_known = 1;
  // The shift (x 256) as the larger of |dx| and |dy| plus half the smaller
  // (the distance within 12 %), against the width; and the angle's change
  // over half the crop's length (5/4 of the width): 1250 x radians per
  // mille, 57296 millidegrees a radian.
  const std::int64_t dx = static_cast<std::int64_t>(q.centre_x_q8) - previous.centre_x_q8;
  const std::int64_t dy = static_cast<std::int64_t>(q.centre_y_q8) - previous.centre_y_q8;
  const std::int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const std::int64_t shift = std::max(ax, ay) + std::min(ax, ay) / 2;
  const std::int64_t da =
      static_cast<std::int64_t>(q.tilt_millidegrees) - previous.tilt_millidegrees;
  q.motion_permille = clamp32(1000 * shift / (256 * static_cast<std::int64_t>(q.finger_across)) +
                                  1250 * (da < 0 ? -da : da) / 57296,
                              0, 1000000);
}

void grade(fvc_quality &q) {
  std::fill(std::begin(q.marks), std::end(q.marks), 0);
  if (q.located == 0 || q.extracted == 0) {
    q.score = 0;
    return;
  }
  Graded m[kMarkCount];
  m[kMarkLocalisation] = {ramp(q.confidence, kConfidence.bad, kConfidence.good),
                          FVC_REASON_PLACE_AGAIN};
  {
    const std::int32_t tilt = q.tilt_millidegrees < 0 ? -q.tilt_millidegrees : q.tilt_millidegrees;
    Graded placement = {ramp(q.length_share, kLengthShare.bad, kLengthShare.good),
                        FVC_REASON_NOT_FULLY_ON};
    if (q.finger_share > 0)
      placement = lower(placement, {ramp(q.finger_share, kFingerShare.bad, kFingerShare.good),
                                    FVC_REASON_NOT_FULLY_ON});
    m[kMarkPlacement] =
        lower(placement, {ramp(tilt, kTiltMilli.bad, kTiltMilli.good), FVC_REASON_PLACE_AGAIN});
  }
  {
    Graded dark =
        lower({ramp(q.mean_grey, kDarkMean.bad, kDarkMean.good), FVC_REASON_TOO_DARK},
              {ramp(q.dark_permille, kDarkShare.bad, kDarkShare.good), FVC_REASON_TOO_DARK});
    Graded bright =
        lower({ramp(q.bright_permille, kBrightShare.bad, kBrightShare.good), FVC_REASON_TOO_BRIGHT},
              {ramp(q.mean_grey, kBrightMean.bad, kBrightMean.good), FVC_REASON_TOO_BRIGHT});
    m[kMarkExposure] = lower(dark, bright);
  }
  m[kMarkContrast] = {ramp(q.contrast, kContrast.bad, kContrast.good),
                      q.mean_grey < kDarkMean.good ? FVC_REASON_TOO_DARK : FVC_REASON_PLACE_AGAIN};
  m[kMarkSharpness] = {ramp(q.sharpness, kSharpness.bad, kSharpness.good), FVC_REASON_HOLD_STILL};
  m[kMarkVeins] =
      lower({ramp(q.vein_pixels, kVeinPixels.bad, kVeinPixels.good), FVC_REASON_PLACE_AGAIN},
            {ramp(q.vein_spread, kVeinSpread.bad, kVeinSpread.good), FVC_REASON_PLACE_AGAIN});
  if (q.vein_pixels == 0) m[kMarkVeins].mark = 0;
  // Veins missing where the finger is pale: pressed too hard.
  if (q.blanched_permille >= kBlanched.good) m[kMarkVeins].reason = FVC_REASON_PRESS_LESS;
  m[kMarkBlanching] = {ramp(q.blanched_permille, kBlanched.bad, kBlanched.good),
                       FVC_REASON_PRESS_LESS};
  m[kMarkMotion] = {q.motion_known != 0 ? ramp(q.motion_permille, kMotion.bad, kMotion.good) : 100,
                    FVC_REASON_HOLD_STILL};
  // Score: the product of the marks, on 0..100.
  std::int64_t score = 100;
  Graded lowest = m[0];
  for (int k = 0; k < kMarkCount; ++k) {
    q.marks[k] = m[k].mark;
    score = score * m[k].mark / 100;
    lowest = lower(lowest, m[k]);
  }
  q.score = static_cast<std::int32_t>(score);
  q.reason = q.score >= FVC_RETAKE_BELOW ? FVC_REASON_OK : lowest.reason;
}

void assess(const std::uint8_t *image, std::int32_t width, std::int32_t height, std::uint32_t flags,
            const fvc_quality *previous, std::uint8_t *template_out, fvc_quality &q) {
  std::memset(&q, 0, sizeof q);
  fvroi::RoiResult located;
  const std::uint8_t *crop = image;
  std::int32_t crop_w = width, crop_h = height;
  if ((flags & FVC_IMAGE_IS_CROP) != 0) {
    q.located = 1;
    q.confidence = 100;
    q.length_share = 1000;
  } else {
    located = fvroi::LocateFinger(image, width, height);
    if (located.status == fvroi::RoiStatus::kOutOfMemory) throw std::bad_alloc();
    if (located.status != fvroi::RoiStatus::kOk) {
      q.locate_reason = locate_reason(located.status);
      switch (located.status) {
        case fvroi::RoiStatus::kFingerTooSmall:
          q.reason = FVC_REASON_NOT_FULLY_ON;
          break;
        case fvroi::RoiStatus::kEdgesInconsistent:
        case fvroi::RoiStatus::kFingerFillsFrame:
          q.reason = FVC_REASON_PLACE_AGAIN;
          break;
        default:
          q.reason = FVC_REASON_NO_FINGER;
          break;
      }
      grade(q);
      return;
    }
    measure_location(located, width, height, q);
    crop = located.crop.data();
    crop_w = located.width;
    crop_h = located.height;
  }
  measure_crop(crop, crop_w, crop_h, q);
  std::array<std::uint8_t, FV_TEMPLATE_SIZE> t{};
  const fv_status extracted = fv_extract(crop, crop_w, crop_h, t.data());
  if (extracted == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  if (extracted == FV_OK || extracted == FV_BLANK_CAPTURE) {
    q.extracted = 1;
    measure_template(t.data(), crop, crop_w, crop_h, q);
    if (template_out != nullptr) std::memcpy(template_out, t.data(), t.size());
  }
  fv::wipe(t.data(), t.size());
  if (previous != nullptr) measure_motion(*previous, q);
  if (q.extracted == 0) {
    q.reason = FVC_REASON_PLACE_AGAIN;
    q.score = 0;
    return;
  }
  grade(q);
}

}  // namespace fvcap
