// Finger region localisation: per-column edge masks, outlier rejection,
// integer midline fit, rotation and crop of a full-frame capture.
#include "roi/roi.hpp"

#include <algorithm>
#include <cstddef>

namespace fvroi {

namespace {

constexpr std::int64_t kOne = 65536;        // 1.0 in Q16
constexpr std::int32_t kMaskHalfWidth = 4;  // masks span 9 columns
constexpr std::int32_t kMaskColumns = 2 * kMaskHalfWidth + 1;
// Mean grey step between the mask's two halves that counts as an edge.
constexpr std::int64_t kMinStep = 8;
// Fewer strong (or kept) columns than this: no finger.
constexpr std::int32_t kMinColumns = 16;
// Midline slope limit, tan(30 degrees) in Q16.
constexpr std::int64_t kMaxSlopeQ16 = 37837;
// The crop is at most this many times as long as it is high.
constexpr std::int64_t kLengthPerHeight = 3;
// Upper and lower edges whose slopes differ by more than this (0.2 in Q16,
// about 11 degrees) do not bound one finger.
constexpr std::int64_t kMaxDivergenceQ16 = 13107;

// n / d rounded to nearest, halves away from zero; d > 0.
std::int64_t round_div(std::int64_t n, std::int64_t d) {
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

std::int32_t clamp32(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Half-height of both masks: the frame height / 48, from 2 to 16 rows.
std::int32_t mask_half_height(std::int32_t height) { return clamp32(height / 48, 2, 16); }

// Column sums of one mask position: s[y] is the sum of the 9 pixels of row y
// centred on column x (columns beyond the frame repeat its first or last);
// p[y] is the sum of s over rows below y.
void column_sums(const std::uint8_t *frame, std::int32_t width, std::int32_t height, std::int32_t x,
                 std::vector<std::int64_t> &s, std::vector<std::int64_t> &p) {
  std::int32_t cols[kMaskColumns];
  for (std::int32_t k = 0; k < kMaskColumns; ++k)
    cols[k] = clamp32(x + k - kMaskHalfWidth, 0, width - 1);
  p[0] = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t *line =
        frame + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::int64_t sum = 0;
    for (std::int32_t k = 0; k < kMaskColumns; ++k) sum += line[cols[k]];
    s[static_cast<std::size_t>(y)] = sum;
    p[static_cast<std::size_t>(y) + 1] = p[static_cast<std::size_t>(y)] + sum;
  }
}

// Sum of s over rows [r0, r1); rows above the frame repeat row 0, rows below
// it repeat the last row.
std::int64_t window_sum(const std::vector<std::int64_t> &s, const std::vector<std::int64_t> &p,
                        std::int32_t height, std::int32_t r0, std::int32_t r1) {
  const std::int32_t lo = clamp32(r0, 0, height), hi = clamp32(r1, 0, height);
  std::int64_t sum =
      hi > lo ? p[static_cast<std::size_t>(hi)] - p[static_cast<std::size_t>(lo)] : 0;
  if (r0 < 0) sum += static_cast<std::int64_t>(std::min(r1, 0) - r0) * s[0];
  if (r1 > height) {
    sum += static_cast<std::int64_t>(r1 - std::max(r0, height)) *
           s[static_cast<std::size_t>(height) - 1];
  }
  return sum;
}

// Least-squares sums of points (x, y), y in half pixels.
struct Fit {
  std::int64_t n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  void add(std::int64_t x, std::int64_t y) {
    ++n;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
};

// The fitted line in pixels, Q16.  The slope n*sxy - sx*sy over
// n*sxx - sx^2 (half pixels per column) is reduced to at most 2^40 in both
// terms so that the Q16 scaling stays within 64 bits; the reduction is exact
// integer arithmetic, the same on every platform.  Needs two distinct x.
RoiLine line_of(const Fit &f) {
  std::int64_t num = f.n * f.sxy - f.sx * f.sy;
  std::int64_t den = f.n * f.sxx - f.sx * f.sx;
  constexpr std::int64_t kLimit = std::int64_t{1} << 40;
  while (num >= kLimit || num <= -kLimit || den >= kLimit) {
    num /= 2;
    den /= 2;
  }
  if (den < 1) den = 1;
  RoiLine line;
  line.slope_q16 = round_div(num * kOne, 2 * den);
  // Through the centroid: y0 = mean(y) - slope * mean(x).
  line.y0_q16 = round_div(f.sy * (kOne / 2) - line.slope_q16 * f.sx, f.n);
  return line;
}

std::int32_t median(std::vector<std::int32_t> v) {
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  return v[mid];
}

RoiResult fail(RoiResult r, RoiStatus status) {
  r.status = status;
  r.width = 0;
  r.height = 0;
  r.crop.clear();
  return r;
}

// Bilinear sample at (x_q16, y_q16), clamped to the frame: Q16 weights,
// 8-bit result rounded half up.
std::uint8_t sample(const std::uint8_t *frame, std::int32_t width, std::int32_t height,
                    std::int64_t x_q16, std::int64_t y_q16) {
  const std::int64_t max_x = static_cast<std::int64_t>(width - 1) * kOne;
  const std::int64_t max_y = static_cast<std::int64_t>(height - 1) * kOne;
  x_q16 = std::min(std::max(x_q16, std::int64_t{0}), max_x);
  y_q16 = std::min(std::max(y_q16, std::int64_t{0}), max_y);
  const std::int32_t x0 = static_cast<std::int32_t>(x_q16 / kOne);
  const std::int32_t y0 = static_cast<std::int32_t>(y_q16 / kOne);
  const std::uint64_t fx = static_cast<std::uint64_t>(x_q16 % kOne);
  const std::uint64_t fy = static_cast<std::uint64_t>(y_q16 % kOne);
  const std::int32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
  const std::size_t w = static_cast<std::size_t>(width);
  const std::uint8_t *l0 = frame + static_cast<std::size_t>(y0) * w;
  const std::uint8_t *l1 = frame + static_cast<std::size_t>(y1) * w;
  const std::uint64_t top = l0[x0] * (kOne - fx) + l0[x1] * fx;
  const std::uint64_t bottom = l1[x0] * (kOne - fx) + l1[x1] * fx;
  const std::uint64_t v = top * (kOne - fy) + bottom * fy;  // grey x 2^32
  return static_cast<std::uint8_t>((v + (std::uint64_t{1} << 31)) >> 32);
}

}  // namespace

const char *RoiStatusMessage(RoiStatus status) {
  switch (status) {
    case RoiStatus::kOk:
      return "ok";
    case RoiStatus::kInvalidArgument:
      return "invalid frame: null pixels, negative size or a side above 8192";
    case RoiStatus::kNoFinger:
      return "no finger found: too few columns with an upper and a lower finger edge";
    case RoiStatus::kFingerTooSmall:
      return "finger too small: the crop would be below 81 x 33 pixels";
    case RoiStatus::kEdgesInconsistent:
      return "finger edges inconsistent: the upper and lower edges cross or diverge, or the "
             "finger is tilted beyond 30 degrees";
  }
  return "unknown localisation result";
}

std::uint64_t RoiSqrtU64(std::uint64_t v) {
  std::uint64_t r = 0;
  std::uint64_t bit = std::uint64_t{1} << 62;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

void RoiResult::crop_to_frame_q16(std::int32_t u, std::int32_t v, std::int64_t &x_q16,
                                  std::int64_t &y_q16) const {
  // Offsets from the crop centre in half pixels.
  const std::int64_t u2 = 2 * static_cast<std::int64_t>(u) - (width - 1);
  const std::int64_t v2 = 2 * static_cast<std::int64_t>(v) - (height - 1);
  x_q16 = centre_x_q16 + round_div(u2 * cos_q16 - v2 * sin_q16, 2);
  y_q16 = centre_y_q16 + round_div(u2 * sin_q16 + v2 * cos_q16, 2);
}

RoiResult LocateFinger(const std::uint8_t *frame, std::int32_t width, std::int32_t height) {
  RoiResult r;
  if (width < 0 || height < 0 || width > kMaxFrameSide || height > kMaxFrameSide ||
      (frame == nullptr && width > 0 && height > 0))
    return fail(r, RoiStatus::kInvalidArgument);
  if (width < kMinCropWidth || height < kMinCropHeight) return fail(r, RoiStatus::kFingerTooSmall);

  // 1. Edge masks, column by column.
  const std::int32_t h = mask_half_height(height);
  const std::int64_t min_response = kMinStep * h * kMaskColumns;
  const std::int32_t half = height / 2;
  std::vector<std::int64_t> s(static_cast<std::size_t>(height));
  std::vector<std::int64_t> p(static_cast<std::size_t>(height) + 1);
  for (std::int32_t x = 0; x < width; ++x) {
    column_sums(frame, width, height, x, s, p);
    // Upper edge at row y: background rows [y-h, y) above finger rows [y, y+h).
    std::int64_t best_top = 0;
    std::int32_t top = -1;
    for (std::int32_t y = 1; y <= half; ++y) {
      const std::int64_t resp =
          window_sum(s, p, height, y, y + h) - window_sum(s, p, height, y - h, y);
      if (top < 0 || resp > best_top) {
        best_top = resp;
        top = y;
      }
    }
    // Lower edge at row y: finger rows [y-h, y) above background rows [y, y+h).
    std::int64_t best_bottom = 0;
    std::int32_t bottom = -1;
    for (std::int32_t y = half; y < height; ++y) {
      const std::int64_t resp =
          window_sum(s, p, height, y - h, y) - window_sum(s, p, height, y, y + h);
      if (bottom < 0 || resp > best_bottom) {
        best_bottom = resp;
        bottom = y;
      }
    }
    if (best_top >= min_response && best_bottom >= min_response && bottom > top)
      r.columns.push_back({x, top, bottom, true});
  }
  if (static_cast<std::int32_t>(r.columns.size()) < kMinColumns)
    return fail(r, RoiStatus::kNoFinger);

  // 2. Columns whose width is far from the median: the fingertip, where the
  //    edges converge, and stray responses.
  std::vector<std::int32_t> widths;
  widths.reserve(r.columns.size());
  for (const RoiColumn &c : r.columns) widths.push_back(c.bottom - c.top);
  const std::int32_t w_all = median(widths);
  for (RoiColumn &c : r.columns) {
    const std::int32_t w = c.bottom - c.top;
    c.kept = 5 * w >= 4 * w_all && 4 * w <= 5 * w_all;
  }

  // 3. Midline fit on the kept midpoints (top + bottom - 1 half pixels),
  //    then rejection of midpoints off the line and a second fit.
  auto fit_kept = [&r](int which) {
    Fit f;
    for (const RoiColumn &c : r.columns) {
      if (!c.kept) continue;
      const std::int64_t y2 = which == 0   ? 2 * c.top - 1
                              : which == 1 ? 2 * c.bottom - 1
                                           : c.top + c.bottom - 1;
      f.add(c.x, y2);
    }
    return f;
  };
  auto kept_count = [&r]() {
    std::int32_t n = 0;
    for (const RoiColumn &c : r.columns) n += c.kept ? 1 : 0;
    return n;
  };
  if (kept_count() < kMinColumns) return fail(r, RoiStatus::kNoFinger);
  {
    const RoiLine mid = line_of(fit_kept(2));
    const std::int64_t tolerance_q16 = std::max<std::int64_t>(3, w_all / 10) * kOne;
    for (RoiColumn &c : r.columns) {
      if (!c.kept) continue;
      const std::int64_t y_q16 = static_cast<std::int64_t>(c.top + c.bottom - 1) * (kOne / 2);
      const std::int64_t off = y_q16 - mid.at_q16(c.x);
      c.kept = off <= tolerance_q16 && off >= -tolerance_q16;
    }
  }

  // 4. The present finger: the longest run of kept columns, with gaps of at
  //    most max(4, width / 40) columns bridged.
  const std::int32_t max_gap = std::max(4, width / 40);
  std::int32_t best_first = 0, best_last = -1, run_first = -1, run_last = -1;
  for (const RoiColumn &c : r.columns) {
    if (!c.kept) continue;
    if (run_first < 0 || c.x - run_last - 1 > max_gap) run_first = c.x;
    run_last = c.x;
    if (run_last - run_first > best_last - best_first) {
      best_first = run_first;
      best_last = run_last;
    }
  }
  for (RoiColumn &c : r.columns) c.kept = c.kept && c.x >= best_first && c.x <= best_last;
  if (kept_count() < kMinColumns) return fail(r, RoiStatus::kNoFinger);

  // 5. Final fits on the span's kept columns.
  widths.clear();
  for (const RoiColumn &c : r.columns)
    if (c.kept) widths.push_back(c.bottom - c.top);
  r.finger_width = median(widths);
  r.first_column = best_first;
  r.last_column = best_last;
  r.upper = line_of(fit_kept(0));
  r.lower = line_of(fit_kept(1));
  r.midline = line_of(fit_kept(2));
  r.fitted = true;

  // 6. Angle: cos = 1 / sqrt(1 + t^2), sin = t / sqrt(1 + t^2), with
  //    sqrt(2^32 + t^2) taken in Q8 (that is, of (2^32 + t^2) * 2^16).
  const std::int64_t t = r.midline.slope_q16;
  if (t > kMaxSlopeQ16 || t < -kMaxSlopeQ16) return fail(r, RoiStatus::kEdgesInconsistent);
  const std::uint64_t d = (std::uint64_t{1} << 32) + static_cast<std::uint64_t>(t * t);
  const std::int64_t root_q8 = static_cast<std::int64_t>(RoiSqrtU64(d << 16));
  r.cos_q16 = static_cast<std::int32_t>(round_div(std::int64_t{1} << 40, root_q8));
  r.sin_q16 = static_cast<std::int32_t>(round_div(t * (std::int64_t{1} << 24), root_q8));

  // 7. Crop size: the finger's width across the midline by the present
  //    span's length along it, at most 3 heights long.  A finger too short
  //    or too thin is reported as such before its edges are judged (a short
  //    finger is mostly fingertip).
  const std::int64_t span = static_cast<std::int64_t>(best_last - best_first) + 1;
  const std::int64_t crop_h =
      round_div(static_cast<std::int64_t>(r.finger_width) * r.cos_q16, kOne);
  const std::int64_t crop_w =
      std::min(round_div(span * kOne, r.cos_q16), kLengthPerHeight * crop_h);
  if (crop_w < kMinCropWidth || crop_h < kMinCropHeight) return fail(r, RoiStatus::kFingerTooSmall);

  // 8. The edges must bound one finger: no crossing within the span and
  //    nearly parallel.
  const std::int64_t divergence = r.lower.slope_q16 - r.upper.slope_q16;
  const bool crossed = r.lower.at_q16(best_first) <= r.upper.at_q16(best_first) ||
                       r.lower.at_q16(best_last) <= r.upper.at_q16(best_last);
  if (crossed || divergence > kMaxDivergenceQ16 || divergence < -kMaxDivergenceQ16)
    return fail(r, RoiStatus::kEdgesInconsistent);

  // 9. Crop centre on the midline where it crosses the frame's middle
  //    column, moved along the midline only as far as needed to keep the
  //    crop's ends within the present span.  The crop spans
  //    width * cos columns of the frame.
  r.width = static_cast<std::int32_t>(crop_w);
  r.height = static_cast<std::int32_t>(crop_h);
  const std::int64_t extent_q16 = crop_w * r.cos_q16;
  const std::int64_t lowest = best_first * kOne + extent_q16 / 2 - kOne / 2;
  const std::int64_t highest = best_last * kOne - extent_q16 / 2 + kOne / 2;
  const std::int64_t middle = static_cast<std::int64_t>(width - 1) * (kOne / 2);
  r.centre_x_q16 = lowest <= highest
                       ? std::min(std::max(middle, lowest), highest)
                       : static_cast<std::int64_t>(best_first + best_last) * (kOne / 2);
  r.centre_y_q16 = r.midline.y0_q16 + round_div(r.midline.slope_q16 * r.centre_x_q16, kOne);

  // 10. Rotated bilinear crop.
  r.crop.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  std::size_t i = 0;
  for (std::int32_t v = 0; v < r.height; ++v) {
    for (std::int32_t u = 0; u < r.width; ++u) {
      std::int64_t xq = 0, yq = 0;
      r.crop_to_frame_q16(u, v, xq, yq);
      r.crop[i++] = sample(frame, width, height, xq, yq);
    }
  }
  r.status = RoiStatus::kOk;
  return r;
}

}  // namespace fvroi
