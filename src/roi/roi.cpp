// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Finger region localisation: survey and turn, per-column edge masks,
// outlier rejection, integer line fits, confidence checks, rotation and crop
// of a full-frame capture.
#include "roi/roi.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

#include "roi/survey.hpp"

namespace fvroi {

namespace {

using detail::Fit;
using detail::LineOf;
using detail::RoundDiv;

constexpr std::int64_t kOne = 65536;        // 1.0 in Q16
constexpr std::int32_t kMaskHalfWidth = 4;  // masks span 9 columns
constexpr std::int32_t kMaskColumns = 2 * kMaskHalfWidth + 1;
// Mean grey step between the mask's two halves that counts as an edge.
constexpr std::int64_t kMinStep = 8;
// An edge steps down from the finger side by at least this fraction (1/n)
// of the finger side's brightness.
constexpr std::int64_t kStepShare = 5;
// Fewer columns holding finger (or kept) than this: no finger.
constexpr std::int32_t kMinColumns = 16;
// Midline slope limit, tan(30 degrees) in Q16.
constexpr std::int64_t kMaxSlopeQ16 = 37837;
// A crop with an edge at the border is at most this many times as long as
// it is high.
constexpr std::int64_t kLengthPerHeight = 3;
// A crop between two inner edges is 3/4 of the finger's width across high
// and 5/2 of it long where the finger allows, and keeps a quarter of the
// finger's (vertical) width away from both ends of the frame.
constexpr std::int64_t kHeightPerWidth[2] = {3, 4};
constexpr std::int64_t kLengthPerWidth[2] = {5, 2};
constexpr std::int32_t kEndMarginDivisor = 4;
// Upper and lower edges whose slopes differ by more than this (0.2 in Q16,
// about 11 degrees) do not bound one finger.
constexpr std::int64_t kMaxDivergenceQ16 = 13107;
// Of the present span's columns at least this share (in thirds) must have
// kept their edges: the edges are sustained along the finger.
constexpr std::int64_t kSustainedThirds = 2;
// A finger narrower than this share of the frame's height is not taken for
// one: more likely a stray bright structure, and too far to be useful.
constexpr std::int32_t kMinShareDivisor = 12;
// A finger filling the frame across must be visible over at least this many
// frame heights.
constexpr std::int64_t kMinFilledLength = 2;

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

// How one side of one column was judged.
enum class Side { kNone, kInner, kBorder };

// The edge response at boundary row y of one side (upper: background rows
// [y - h, y) above finger rows [y, y + h); lower: finger rows [y - h, y)
// above background rows [y, y + h)), and its finger side's sum.
struct Step {
  std::int64_t response = 0, finger = 0;
};

Step step_at(const std::vector<std::int64_t> &s, const std::vector<std::int64_t> &p,
             std::int32_t height, std::int32_t h, std::int32_t y, bool upper) {
  const std::int64_t above = window_sum(s, p, height, y - h, y);
  const std::int64_t below = window_sum(s, p, height, y, y + h);
  return upper ? Step{below - above, below} : Step{above - below, above};
}

// One side's edge track: the path of boundary rows, one per column and
// moving by at most one row from column to column, whose summed edge
// responses are largest (dynamic programming over the columns).  The
// finger's outline is the one edge that runs, strong and smooth, the whole
// way along it; a vein, a floor's texture or a guide's bright corner
// responds over a few columns only, or weakly.  The upper track runs over
// rows h to split(x), the lower over split(x) to height - h, so that both
// windows of every response lie inside the frame.
class EdgeTracks {
 public:
  EdgeTracks(std::int32_t width, std::int32_t height, std::int32_t h,
             const std::vector<std::int32_t> &split)
      : width_(width), height_(height), h_(h), split_(split) {
    const std::size_t rows = static_cast<std::size_t>(height) + 1;
    for (int k = 0; k < 2; ++k) {
      back_[k].assign(static_cast<std::size_t>(width) * rows, 0);
      score_[k].assign(rows, kUnreachable);
      next_[k].assign(rows, kUnreachable);
    }
  }

  // Adds column x (columns in ascending order) from its column sums.
  void add(std::int32_t x, const std::vector<std::int64_t> &s, const std::vector<std::int64_t> &p) {
    for (int k = 0; k < 2; ++k) {
      const bool upper = k == 0;
      std::int32_t lo = 0, hi = 0;
      range(x, upper, lo, hi);
      std::vector<std::int64_t> &score = score_[k], &next = next_[k];
      std::int8_t *back = &back_[k][static_cast<std::size_t>(x) * (height_ + 1)];
      std::fill(next.begin(), next.end(), kUnreachable);
      for (std::int32_t y = lo; y <= hi; ++y) {
        std::int64_t best = 0;
        std::int8_t move = 0;
        if (x > 0) {
          // Staying on the row wins ties, then the row above, then below.
          best = score[static_cast<std::size_t>(y)];
          if (y > 0 && score[static_cast<std::size_t>(y) - 1] > best) {
            best = score[static_cast<std::size_t>(y) - 1];
            move = -1;
          }
          if (y < height_ && score[static_cast<std::size_t>(y) + 1] > best) {
            best = score[static_cast<std::size_t>(y) + 1];
            move = 1;
          }
          if (best == kUnreachable) continue;
        }
        next[static_cast<std::size_t>(y)] = best + step_at(s, p, height_, h_, y, upper).response;
        back[y] = move;
      }
      score.swap(next);
    }
  }

  // After the last column: each column's boundary row on one side.  Of
  // equal totals the path ending nearest the border wins.
  std::vector<std::int32_t> rows(bool upper) const {
    const int k = upper ? 0 : 1;
    std::int32_t lo = 0, hi = 0;
    range(width_ - 1, upper, lo, hi);
    std::int32_t y = upper ? lo : hi;
    for (std::int32_t v = lo; v <= hi; ++v) {
      const std::int32_t c = upper ? v : hi - (v - lo);
      if (score_[k][static_cast<std::size_t>(c)] > score_[k][static_cast<std::size_t>(y)]) y = c;
    }
    std::vector<std::int32_t> out(static_cast<std::size_t>(width_));
    for (std::int32_t x = width_ - 1; x >= 0; --x) {
      out[static_cast<std::size_t>(x)] = y;
      y += back_[k][static_cast<std::size_t>(x) * (height_ + 1) + static_cast<std::size_t>(y)];
    }
    return out;
  }

 private:
  static constexpr std::int64_t kUnreachable = std::numeric_limits<std::int64_t>::min();
  void range(std::int32_t x, bool upper, std::int32_t &lo, std::int32_t &hi) const {
    const std::int32_t split = split_[static_cast<std::size_t>(x)];
    lo = upper ? h_ : split;
    hi = upper ? split : height_ - h_;
  }
  std::int32_t width_, height_, h_;
  const std::vector<std::int32_t> &split_;
  std::vector<std::int8_t> back_[2];
  std::vector<std::int64_t> score_[2], next_[2];
};

// The edges of every column of a frame whose finger runs along the width.
// Each side's edge lies on its track (see EdgeTracks).  A column's edge is
// strong where the finger steps down there to the background by at least
// the least step and by at least a fifth of the finger side's brightness (a
// finger against its background, lit or not, steps down by far more; a vein
// inside a finger by less).  A column's border rows are finger when they are
// at least a third as bright as the brightest rows between the border and
// the finger's middle, those reaching the frame's finger level (beyond a
// fingertip, where all is background, they do not).
//
// A side whose strong edges outnumber its columns with finger at the border
// has its edge inside the frame: there a column's edge lies on the track
// where its step reaches the least step and a third of the side's median
// strong step (where the background beside the finger is lit, by a guide's
// housing, the finger's own edge is lost), and the column holds no finger
// otherwise.  On the other sides the finger reaches beyond the border: a
// column's edge lies at the border where its border rows are finger, on the
// track where its edge is strong, and nowhere otherwise.
struct FoundColumns {
  std::vector<RoiColumn> columns;  // judged as a finger with edges
  std::vector<RoiColumn> filled;   // judged as a finger filling the frame across
};

FoundColumns find_columns(const std::uint8_t *frame, std::int32_t width, std::int32_t height,
                          const RoiLine &middle, std::int32_t finger_level) {
  const std::int32_t h = mask_half_height(height);
  const std::int64_t min_response = kMinStep * h * kMaskColumns;
  const std::int64_t finger = static_cast<std::int64_t>(finger_level) * h * kMaskColumns;
  std::vector<std::int32_t> split(static_cast<std::size_t>(width));
  for (std::int32_t x = 0; x < width; ++x) {
    split[static_cast<std::size_t>(x)] =
        clamp32(static_cast<std::int32_t>(RoundDiv(middle.at_q16(x), kOne)), height / 4,
                height - height / 4);
  }
  std::vector<std::int64_t> s(static_cast<std::size_t>(height));
  std::vector<std::int64_t> p(static_cast<std::size_t>(height) + 1);
  EdgeTracks tracks(width, height, h, split);
  for (std::int32_t x = 0; x < width; ++x) {
    column_sums(frame, width, height, x, s, p);
    tracks.add(x, s, p);
  }
  const std::vector<std::int32_t> track[2] = {tracks.rows(true), tracks.rows(false)};
  // Each column's step on each side and whether its border rows are finger.
  struct Judged {
    std::int64_t response = 0, best_response = 0;
    std::int32_t best_row = 0;
    bool strong = false, border = false;
  };
  std::vector<Judged> judged[2];
  for (int k = 0; k < 2; ++k) judged[k].resize(static_cast<std::size_t>(width));
  for (std::int32_t x = 0; x < width; ++x) {
    column_sums(frame, width, height, x, s, p);
    const std::int32_t mid = split[static_cast<std::size_t>(x)];
    for (int k = 0; k < 2; ++k) {
      const bool upper = k == 0;
      const Step e = step_at(s, p, height, h, track[k][static_cast<std::size_t>(x)], upper);
      std::int64_t brightest = 0;
      for (std::int32_t r = upper ? 0 : mid; r + h <= (upper ? mid : height); ++r)
        brightest = std::max(brightest, window_sum(s, p, height, r, r + h));
      // The column's own strongest response, wherever the track runs.
      Step best;
      std::int32_t best_row = -1;
      for (std::int32_t r = upper ? h : mid; r <= (upper ? mid : height - h); ++r) {
        const Step b = step_at(s, p, height, h, r, upper);
        if (best_row < 0 || b.response > best.response) {
          best = b;
          best_row = r;
        }
      }
      const std::int64_t strip =
          upper ? window_sum(s, p, height, 0, h) : window_sum(s, p, height, height - h, height);
      const std::int32_t y = track[k][static_cast<std::size_t>(x)];
      std::int64_t beyond = 0;
      for (std::int32_t r = upper ? 0 : y; r + h <= (upper ? y : height); ++r)
        beyond = std::max(beyond, window_sum(s, p, height, r, r + h));
      Judged &j = judged[k][static_cast<std::size_t>(x)];
      j.response = e.response;
      j.best_response = best.response;
      j.best_row = best_row;
      j.strong =
          e.response >= min_response && kStepShare * e.response >= e.finger && beyond <= e.finger;
      j.border = 3 * strip >= brightest && brightest >= finger;
    }
  }
  bool inner[2];
  for (int k = 0; k < 2; ++k) {
    std::int32_t strong = 0, border = 0;
    for (const Judged &j : judged[k]) {
      strong += j.strong ? 1 : 0;
      border += !j.strong && j.border ? 1 : 0;
    }
    inner[k] = strong > border;
  }
  FoundColumns found;
  // Each column judged twice: as described above, and for a finger that
  // fills the frame across, where border rows that are finger take
  // precedence over any edge inside (the veins of such a finger respond).
  for (int filled = 0; filled < 2; ++filled) {
    std::vector<RoiColumn> &out = filled != 0 ? found.filled : found.columns;
    for (std::int32_t x = 0; x < width; ++x) {
      Side sides[2];
      std::int32_t rows[2];
      for (int k = 0; k < 2; ++k) {
        const Judged &j = judged[k][static_cast<std::size_t>(x)];
        const bool edge =
            inner[k] && filled == 0 ? j.response >= min_response : j.strong && !j.border;
        sides[k] = edge ? Side::kInner : (j.border ? Side::kBorder : Side::kNone);
        rows[k] = sides[k] == Side::kInner ? track[k][static_cast<std::size_t>(x)]
                                           : (k == 0 ? 0 : height);
        if (filled != 0 && sides[k] == Side::kNone && j.best_response >= min_response) {
          sides[k] = Side::kInner;
          rows[k] = j.best_row;
        }
      }
      if (sides[0] == Side::kNone || sides[1] == Side::kNone) continue;
      RoiColumn c;
      c.x = x;
      c.top_at_border = sides[0] == Side::kBorder;
      c.bottom_at_border = sides[1] == Side::kBorder;
      c.top = rows[0];
      c.bottom = rows[1];
      if (c.bottom > c.top) out.push_back(c);
    }
  }
  return found;
}

// Marks the longest run of kept columns, with gaps of at most max_gap
// columns bridged, as the present span; columns outside it lose `kept`.
// False when no column is kept.
bool present_span(RoiResult &r, std::int32_t max_gap) {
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
  if (run_first < 0) return false;
  for (RoiColumn &c : r.columns) c.kept = c.kept && c.x >= best_first && c.x <= best_last;
  r.first_column = best_first;
  r.last_column = best_last;
  return true;
}

std::int32_t kept_count(const RoiResult &r) {
  std::int32_t n = 0;
  for (const RoiColumn &c : r.columns) n += c.kept ? 1 : 0;
  return n;
}

// Least-squares fit of the kept columns' upper edges (which 0), lower edges
// (1) or midpoints (2), in half pixels: an edge at first finger row r lies
// at r - 0.5.
Fit fit_kept(const RoiResult &r, int which) {
  Fit f;
  for (const RoiColumn &c : r.columns) {
    if (!c.kept) continue;
    const std::int64_t y2 = which == 0   ? 2 * c.top - 1
                            : which == 1 ? 2 * c.bottom - 1
                                         : c.top + c.bottom - 1;
    f.add(c.x, y2);
  }
  return f;
}

// Drops kept columns whose edge or midpoint (as fit_kept) lies more than
// tolerance_q16 off the line.
void drop_off_line(RoiResult &r, const RoiLine &line, int which, std::int64_t tolerance_q16) {
  for (RoiColumn &c : r.columns) {
    if (!c.kept) continue;
    const std::int64_t y2 = which == 0   ? 2 * c.top - 1
                            : which == 1 ? 2 * c.bottom - 1
                                         : c.top + c.bottom - 1;
    const std::int64_t off = y2 * (kOne / 2) - line.at_q16(c.x);
    c.kept = off <= tolerance_q16 && off >= -tolerance_q16;
  }
}

RoiLine horizontal(std::int64_t y_q16) {
  RoiLine l;
  l.y0_q16 = y_q16;
  return l;
}

// Both edges inside the frame: the width and midpoint rejections, the span,
// and the fits of both edges and the midline.  False (with a status) when
// too few columns remain.
bool fit_both_edges(RoiResult &r, std::int32_t max_gap, RoiStatus &status) {
  std::vector<std::int32_t> widths;
  for (RoiColumn &c : r.columns) {
    c.kept = !c.top_at_border && !c.bottom_at_border;
    if (c.kept) widths.push_back(c.bottom - c.top);
  }
  status = RoiStatus::kNoFinger;
  if (static_cast<std::int32_t>(widths.size()) < kMinColumns) return false;
  // Columns whose width is far from the median: the fingertip, where the
  // edges converge, and stray responses.
  const std::int32_t w_all = median(widths);
  for (RoiColumn &c : r.columns) {
    const std::int32_t w = c.bottom - c.top;
    c.kept = c.kept && 5 * w >= 4 * w_all && 4 * w <= 5 * w_all;
  }
  if (kept_count(r) < kMinColumns) return false;
  // Midpoints off a first fitted midline (a finger's outline is not
  // straight: it widens towards the hand, so the tolerance is a fifth of its
  // width).  An edge lost over less than a quarter of the finger's width
  // (a notch in the rim, a dark spot of the floor) does not end the finger.
  const std::int64_t tolerance_q16 = std::max<std::int64_t>(3, w_all / 5) * kOne;
  drop_off_line(r, LineOf(fit_kept(r, 2)), 2, tolerance_q16);
  if (!present_span(r, std::max<std::int32_t>(max_gap, w_all / 4)) || kept_count(r) < kMinColumns)
    return false;
  // The finger's width where the crop will lie: the median over the kept
  // columns within half a width of the frame's middle column (moved into
  // the span), so that the crop's scale does not follow how much of the
  // wider part towards the hand a capture shows.
  widths.clear();
  for (const RoiColumn &c : r.columns)
    if (c.kept) widths.push_back(c.bottom - c.top);
  r.finger_width = median(widths);
  const std::int32_t reach = r.finger_width / 2;
  const std::int32_t centre =
      clamp32((r.turned_width - 1) / 2, std::min(r.first_column + reach, r.last_column),
              std::max(r.last_column - reach, r.first_column));
  widths.clear();
  for (const RoiColumn &c : r.columns)
    if (c.kept && c.x >= centre - reach && c.x <= centre + reach)
      widths.push_back(c.bottom - c.top);
  if (static_cast<std::int32_t>(widths.size()) >= kMinColumns) r.finger_width = median(widths);
  r.upper = LineOf(fit_kept(r, 0));
  r.lower = LineOf(fit_kept(r, 1));
  r.midline = LineOf(fit_kept(r, 2));
  return true;
}

// One edge at the border along the finger: that edge's line is the border,
// the other edge is fitted alone (columns off a first fit dropped), and the
// finger's width is the least vertical distance between the two within the
// span.
bool fit_one_edge(RoiResult &r, std::int32_t height, std::int32_t max_gap, RoiStatus &status) {
  const bool upper_border = r.upper_at_border;
  const int which = upper_border ? 1 : 0;
  for (RoiColumn &c : r.columns) c.kept = upper_border ? !c.bottom_at_border : !c.top_at_border;
  status = RoiStatus::kNoFinger;
  if (kept_count(r) < kMinColumns) return false;
  const std::int64_t tolerance_q16 = std::max<std::int64_t>(3, height / 40) * kOne;
  drop_off_line(r, LineOf(fit_kept(r, which)), which, tolerance_q16);
  if (!present_span(r, max_gap) || kept_count(r) < kMinColumns) return false;
  const RoiLine edge = LineOf(fit_kept(r, which));
  const RoiLine border = horizontal(upper_border ? -kOne / 2 : height * kOne - kOne / 2);
  const std::int64_t a = edge.at_q16(r.first_column) - border.y0_q16;
  const std::int64_t b = edge.at_q16(r.last_column) - border.y0_q16;
  const std::int64_t distance_q16 = upper_border ? std::min(a, b) : std::min(-a, -b);
  status = RoiStatus::kFingerTooSmall;
  if (distance_q16 < kOne) return false;
  r.finger_width = static_cast<std::int32_t>(distance_q16 / kOne);
  (upper_border ? r.lower : r.upper) = edge;
  (upper_border ? r.upper : r.lower) = border;
  r.midline = edge;
  r.midline.y0_q16 += upper_border ? -distance_q16 / 2 : distance_q16 / 2;
  return true;
}

// Analysis of a frame whose finger runs along the width (the turned frame):
// columns, fits, confidence checks and the crop.
RoiResult analyse(RoiResult r, const std::uint8_t *frame, std::int32_t width, std::int32_t height) {
  r.turned_width = width;
  r.turned_height = height;
  if (width < kMinCropWidth || height < kMinCropHeight) return fail(r, RoiStatus::kFingerTooSmall);
  const detail::Cells cells = detail::MakeCells(frame, width, height);
  const RoiLine middle = detail::FingerMiddle(cells, width, height);
  FoundColumns found = find_columns(frame, width, height, middle, detail::FingerLevel(cells));
  r.columns = std::move(found.columns);
  const std::int32_t n = static_cast<std::int32_t>(r.columns.size());
  if (n < kMinColumns) return fail(r, RoiStatus::kNoFinger);

  // Which edges lie at the border along the finger: those of most columns.
  // A finger that reaches a border over a quarter of its columns and covers
  // at least 4/5 of the frame's height (the median of its columns) fills the
  // frame across: both edges are taken at the border, so that every capture
  // gives the frame's whole height, wherever an edge shows here and there.
  std::int32_t top_border = 0, bottom_border = 0;
  std::vector<std::int32_t> widths;
  for (const RoiColumn &c : r.columns) {
    top_border += c.top_at_border ? 1 : 0;
    bottom_border += c.bottom_at_border ? 1 : 0;
    widths.push_back(c.bottom - c.top);
  }
  const bool fills = (4 * top_border > n || 4 * bottom_border > n) &&
                     5 * static_cast<std::int64_t>(median(widths)) >= 4 * height;
  r.upper_at_border = fills || 2 * top_border > n;
  r.lower_at_border = fills || 2 * bottom_border > n;
  const std::int32_t max_gap = std::max(4, width / 40);
  RoiStatus status = RoiStatus::kOk;
  if (r.upper_at_border && r.lower_at_border) {
    // The finger fills the frame across: crop between the frame's edges.
    // Every column holding finger counts, an edge seen here and there too.
    r.columns = std::move(found.filled);
    for (RoiColumn &c : r.columns) c.kept = true;
    if (!present_span(r, max_gap) || kept_count(r) < kMinColumns)
      return fail(r, RoiStatus::kNoFinger);
    r.finger_width = height;
    r.upper = horizontal(-kOne / 2);
    r.lower = horizontal(height * kOne - kOne / 2);
    r.midline = horizontal((height - 1) * (kOne / 2));
  } else if (r.upper_at_border || r.lower_at_border) {
    if (!fit_one_edge(r, height, max_gap, status)) return fail(r, status);
  } else if (!fit_both_edges(r, max_gap, status)) {
    return fail(r, status);
  }
  r.fitted = true;

  // Where the tip is: the span reaches the border at one end (within the
  // bridged gap) and ends well inside the frame at the other.
  const std::int32_t inside = std::max(2 * max_gap, r.finger_width / 4);
  const bool open_left = r.first_column <= max_gap;
  const bool open_right = r.last_column >= width - 1 - max_gap;
  if (open_left && r.last_column < width - 1 - inside) r.tip = RoiTip::kRight;
  if (open_right && r.first_column > inside) r.tip = RoiTip::kLeft;

  // Angle: cos = 1 / sqrt(1 + t^2), sin = t / sqrt(1 + t^2), with
  // sqrt(2^32 + t^2) taken in Q8 (that is, of (2^32 + t^2) * 2^16).
  const std::int64_t t = r.midline.slope_q16;
  if (t > kMaxSlopeQ16 || t < -kMaxSlopeQ16) return fail(r, RoiStatus::kEdgesInconsistent);
  const std::uint64_t d = (std::uint64_t{1} << 32) + static_cast<std::uint64_t>(t * t);
  const std::int64_t root_q8 = static_cast<std::int64_t>(RoiSqrtU64(d << 16));
  r.cos_q16 = static_cast<std::int32_t>(RoundDiv(std::int64_t{1} << 40, root_q8));
  r.sin_q16 = static_cast<std::int32_t>(RoundDiv(t * (std::int64_t{1} << 24), root_q8));

  // Crop size (see the header's size rule).  With both edges inside the
  // frame: 3/4 of the finger's width across its midline high, 5/2 of it
  // long, but no longer than the present span, nor than the frame less a
  // quarter of the finger's width at each end.  Where an edge lies at the
  // border: the finger's width inside the frame high (rounded down, so that
  // the crop stays inside), the present span long, at most 3 heights.  A
  // finger too short, too thin or too small a share of the frame is
  // reported as such before its edges are judged (a short finger is mostly
  // fingertip).
  const std::int64_t span = static_cast<std::int64_t>(r.last_column - r.first_column) + 1;
  const std::int64_t across = static_cast<std::int64_t>(r.finger_width) * r.cos_q16;
  r.finger_across = static_cast<std::int32_t>(RoundDiv(across, kOne));
  const bool both_inner = !r.upper_at_border && !r.lower_at_border;
  const std::int64_t span_length = RoundDiv(span * kOne, r.cos_q16);
  std::int64_t crop_h = 0, crop_w = 0;
  if (both_inner) {
    // A finger too narrow for 3/4 of it to reach the least crop height
    // keeps as much of its width as that height needs.
    crop_h = std::max(RoundDiv(across * kHeightPerWidth[0], kHeightPerWidth[1] * kOne),
                      std::min<std::int64_t>(kMinCropHeight, RoundDiv(across, kOne)));
    const std::int64_t frame_length = RoundDiv(
        (static_cast<std::int64_t>(width) - 2 * (r.finger_width / kEndMarginDivisor)) * kOne,
        r.cos_q16);
    crop_w = std::min(std::min(span_length, std::max<std::int64_t>(frame_length, kMinCropWidth)),
                      RoundDiv(across * kLengthPerWidth[0], kLengthPerWidth[1] * kOne));
  } else {
    crop_h = across / kOne;
    crop_w = std::min(span_length, kLengthPerHeight * crop_h);
  }
  if (crop_w < kMinCropWidth || crop_h < kMinCropHeight ||
      r.finger_width * kMinShareDivisor < height)
    return fail(r, RoiStatus::kFingerTooSmall);

  // Confidence.  A finger that fills the frame across shows no edges to
  // check: only a long enough view of it says it lies along the width.  Otherwise the
  // edges must be sustained along the span, and both inner edges must bound
  // one finger: no crossing within the span and nearly parallel.
  if (r.upper_at_border && r.lower_at_border) {
    if (span < kMinFilledLength * height) return fail(r, RoiStatus::kFingerFillsFrame);
  } else {
    if (3 * static_cast<std::int64_t>(kept_count(r)) < kSustainedThirds * span)
      return fail(r, RoiStatus::kEdgesInconsistent);
  }
  if (!r.upper_at_border && !r.lower_at_border) {
    const std::int64_t divergence = r.lower.slope_q16 - r.upper.slope_q16;
    const bool crossed = r.lower.at_q16(r.first_column) <= r.upper.at_q16(r.first_column) ||
                         r.lower.at_q16(r.last_column) <= r.upper.at_q16(r.last_column);
    if (crossed || divergence > kMaxDivergenceQ16 || divergence < -kMaxDivergenceQ16)
      return fail(r, RoiStatus::kEdgesInconsistent);
  }

  // Crop centre on the midline where it crosses the frame's middle column,
  // moved along the midline only as far as needed to keep the crop's ends
  // within the present span.  The crop spans width * cos columns of the
  // frame.
  r.width = static_cast<std::int32_t>(crop_w);
  r.height = static_cast<std::int32_t>(crop_h);
  const std::int64_t extent_q16 = crop_w * r.cos_q16;
  const std::int64_t lowest = r.first_column * kOne + extent_q16 / 2 - kOne / 2;
  const std::int64_t highest = r.last_column * kOne - extent_q16 / 2 + kOne / 2;
  const std::int64_t middle_column = static_cast<std::int64_t>(width - 1) * (kOne / 2);
  if (lowest > highest) {
    r.anchor = RoiAnchor::kSpanMiddle;
    r.centre_x_q16 = static_cast<std::int64_t>(r.first_column + r.last_column) * (kOne / 2);
  } else if (middle_column < lowest) {
    r.anchor = RoiAnchor::kSpanStart;
    r.centre_x_q16 = lowest;
  } else if (middle_column > highest) {
    r.anchor = RoiAnchor::kSpanEnd;
    r.centre_x_q16 = highest;
  } else {
    r.anchor = RoiAnchor::kFrameMiddle;
    r.centre_x_q16 = middle_column;
  }
  r.centre_y_q16 = r.midline.y0_q16 + RoundDiv(r.midline.slope_q16 * r.centre_x_q16, kOne);

  // Rotated bilinear crop.
  r.crop.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  std::size_t i = 0;
  for (std::int32_t v = 0; v < r.height; ++v) {
    for (std::int32_t u = 0; u < r.width; ++u) {
      std::int64_t xq = 0, yq = 0;
      r.crop_to_frame_q16(u, v, xq, yq);
      r.crop[i++] = sample(frame, width, height, xq, yq);
    }
  }
  // Confidence: the share of the present span along which the finger's
  // edges (or, filling the frame, the finger itself) were found.
  r.confidence = static_cast<std::int32_t>(100 * static_cast<std::int64_t>(kept_count(r)) / span);
  r.status = RoiStatus::kOk;
  return r;
}

}  // namespace

const char *RoiStatusMessage(RoiStatus status) {
  switch (status) {
    case RoiStatus::kOk:
      return "ok";
    case RoiStatus::kInvalidArgument:
      return "invalid frame: null pixels, negative size or a side above 8192";
    case RoiStatus::kNoFinger:
      return "no finger found: nothing brighter than the background with an upper and a lower "
             "edge along it";
    case RoiStatus::kFingerTooSmall:
      return "finger too small: the crop would be below 81 x 33 pixels, or the finger covers "
             "less than a twelfth of the frame across";
    case RoiStatus::kEdgesInconsistent:
      return "edges inconsistent: the finger's edges are not sustained along it, cross or "
             "diverge, or the finger is tilted beyond 30 degrees";
    case RoiStatus::kFingerFillsFrame:
      return "finger fills the frame: its edges lie at or beyond the frame's border, and less "
             "than two frame heights of it are visible";
    case RoiStatus::kOutOfMemory:
      return "out of memory: the localisation's working memory could not be allocated";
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
  x_q16 = centre_x_q16 + RoundDiv(u2 * cos_q16 - v2 * sin_q16, 2);
  y_q16 = centre_y_q16 + RoundDiv(u2 * sin_q16 + v2 * cos_q16, 2);
}

namespace {

RoiResult locate(const std::uint8_t *frame, std::int32_t width, std::int32_t height) {
  RoiResult r;
  if (width < 0 || height < 0 || width > kMaxFrameSide || height > kMaxFrameSide ||
      (frame == nullptr && width > 0 && height > 0))
    return fail(r, RoiStatus::kInvalidArgument);
  r.turned_width = width;
  r.turned_height = height;
  // Too small either way round.
  const bool fits_along = width >= kMinCropWidth && height >= kMinCropHeight;
  const bool fits_across = height >= kMinCropWidth && width >= kMinCropHeight;
  if (!fits_along && !fits_across) return fail(r, RoiStatus::kFingerTooSmall);

  const detail::Cells cells = detail::MakeCells(frame, width, height);
  if (!detail::HasStructure(cells, frame, width, height)) return fail(r, RoiStatus::kNoFinger);
  if (!detail::RunsAlongHeight(cells, width, height)) return analyse(r, frame, width, height);

  // Along the height: turned anticlockwise, the bottom comes to the right;
  // if the tip then shows on the left, the finger enters from the bottom and
  // the clockwise quarter brings its tip to the right instead.
  std::int32_t tw = 0, th = 0;
  r.turn = RoiTurn::kQuarterAnticlockwise;
  std::vector<std::uint8_t> turned = TurnFrame(frame, width, height, r.turn, tw, th);
  RoiResult a = analyse(r, turned.data(), tw, th);
  if (!a.fitted || a.tip != RoiTip::kLeft) return a;
  r.turn = RoiTurn::kQuarterClockwise;
  turned = TurnFrame(frame, width, height, r.turn, tw, th);
  return analyse(r, turned.data(), tw, th);
}

}  // namespace

RoiResult LocateFinger(const std::uint8_t *frame, std::int32_t width,
                       std::int32_t height) noexcept {
  try {
    return locate(frame, width, height);
  } catch (const std::bad_alloc &) {
    RoiResult r;
    r.status = RoiStatus::kOutOfMemory;
    return r;
  }
}

}  // namespace fvroi
