// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The plots of `eval`: DET curve on normal-deviate axes, ROC curve and
// decision-distance histograms (cli/plot.hpp).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/common.hpp"
#include "cli/drawing.hpp"
#include "cli/plot.hpp"

namespace fvtool {

namespace {

// The standard normal quantile (Acklam's rational approximation, relative
// error below 1.2e-9, ample for a plot) of 0 < p < 1.
double probit(double p) {
  // The coefficients a and b belong to the central region, c and d to the tails; in each pair the
  // first is the numerator and the second the denominator, whose constant term 1 is written out in
  // the formula.
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01, -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  const double low = 0.02425;
  if (p < low) {
    // Lower tail: p = 0.01 gives q = sqrt(-2 ln 0.01), about 3.035, and a result of about -2.326.
    // The logarithm is why p must be above 0.
    const double q = std::sqrt(-2 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  // The upper tail is the mirror image of the lower one: 0.99 becomes -probit(0.01), about 2.326.
  // The inner call gets a small p, so it does not recurse again.
  if (p > 1 - low) return -probit(1 - p);
  // The central formula is odd in q, so p = 0.5 gives exactly 0.
  const double q = p - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Tick values of rate axes: 1, 2 and 5 of every decade from 1e-7 on.
std::vector<double> rate_ticks(double lo, double hi) {
  // The values come out in ascending order, which smallest_tick relies on. From 0.001 to 0.5 there
  // are nine: 0.001, 0.002, 0.005 and so on up to 0.5.
  std::vector<double> t;
  for (int e = -7; e <= 0; ++e) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double v = m * std::pow(10.0, e);
      // The relative tolerance keeps a tick that equals lo or hi but differs from it in the last
      // digits after the multiplication by a power of ten.
      if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) t.push_back(v);
    }
  }
  return t;
}

// The largest tick value at or below the smallest rate that n trials can
// measure (1 / n), so that every measured non-zero rate lies on the axis.
double smallest_tick(size_t n) {
  // No trials count as one, which avoids a division by zero.
  const double least = 1.0 / static_cast<double>(std::max<size_t>(n, 1));
  double best = 1e-7;
  // The ticks ascend, so the last one that passes is the largest. 300 trials measure 1/300 =
  // 0.0033 at the least, which gives 0.002. Beyond ten million trials the result stays at 1e-7,
  // the lowest tick there is.
  for (double v : rate_ticks(1e-7, 1.0))
    if (v <= least * (1 + 1e-9)) best = v;
  return best;
}

// The %g format drops trailing zeros, so labels are as short as the value allows: 0.5 gives "50%"
// and 0.001 gives "0.1%".
std::string percent_label(double rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g%%", 100.0 * rate);
  return buf;
}

bool is_decade(double v) {
  // Compared with a tolerance on the logarithm, since a tick such as 0.001 is a computed product
  // and its logarithm need not be exactly -3.
  const double l = std::log10(v);
  return std::fabs(l - std::round(l)) < 1e-9;
}

// A rate axis whose first `band` pixels hold the rate 0 and the rest a scale
// (probit or log10) from lo to hi.
struct RateAxis {
  double lo, hi;
  // Selects the scale: true for the DET plot's probit axes, false for the logarithmic FMR axis of
  // the ROC plot.
  bool normal_deviate;
  double start, length;               // pixels, along the axis direction
  // The plots leave band out when they initialise the axis, so this default applies to all of
  // them. The shading, the mark of the break and the position of 0 all derive from it.
  double band = 30;                   // the rate 0
  static constexpr double kGap = 10;  // between the band and the scale
  double scale(double r) const { return normal_deviate ? probit(r) : std::log10(r); }
  // Position of a rate, from the axis start (0) to its end; 0 lies in the
  // middle of the band, rates beyond the range at the ends.
  double at(double r) const {
    // A rate of 0 has no place on either scale, as its logarithm is infinite, so it is answered
    // before scale() is called.
    if (r <= 0) return band / 2;
    const double v = std::min(std::max(scale(r), scale(lo)), scale(hi));
    // Linear in the scaled value over what the band and gap leave. On a logarithmic axis from
    // 0.001 to 1 with 580 pixels, 540 remain, and the rate 0.01 lies a third of the way: 30 + 10 +
    // 180 = 220.
    return band + kGap + (v - scale(lo)) / (scale(hi) - scale(lo)) * (length - band - kGap);
  }
};

// The dash pattern stays in the cairo context after the stroke. Callers reset it with a count of 0
// when done, or every later line would be dashed as well.
void set_dash(cairo_t *cr, double on, double off) {
  const double dash[] = {on, off};
  cairo_set_dash(cr, dash, 2, 0);
}

// Sets its own colour and width, which remain in force afterwards, so later drawing must set its
// own. Stroking clears the path, and an empty list of points draws nothing.
void polyline(cairo_t *cr, const std::vector<std::pair<double, double>> &points) {
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
  cairo_set_line_width(cr, 2.0);
  for (size_t i = 0; i < points.size(); ++i) {
    if (i == 0) {
      cairo_move_to(cr, points[i].first, points[i].second);
    } else {
      cairo_line_to(cr, points[i].first, points[i].second);
    }
  }
  cairo_stroke(cr);
}

// The path must be empty on entry: cairo_arc joins an existing current point to the start of the
// arc by a line, which would then be part of the filled shape.
void dot(cairo_t *cr, double x, double y, double r, double g, double b) {
  cairo_set_source_rgb(cr, r, g, b);
  cairo_arc(cr, x, y, 5, 0, 2 * kPi);
  cairo_fill(cr);
}

// Cairo's y grows downwards, so y - 6 is the upper corner.
void diamond(cairo_t *cr, double x, double y) {
  cairo_set_source_rgb(cr, 0.1, 0.6, 0.2);
  cairo_move_to(cr, x, y - 6);
  cairo_line_to(cr, x + 6, y);
  cairo_line_to(cr, x, y + 6);
  cairo_line_to(cr, x - 6, y);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A legend of (marker, text) rows in a white box at the top right of f, or
// at its bottom right.
enum class Marker { kLine, kDot, kDiamond, kDashed, kDotted };
void legend(cairo_t *cr, const Frame &f, const std::vector<std::pair<Marker, std::string>> &rows,
            bool bottom = false) {
  // The box is as wide as its widest row, measured at size 10, the size in which the rows are
  // drawn below; the two must change together.
  double w = 0;
  for (const auto &r : rows) w = std::max(w, text_width(cr, r.second, 10));
  // The text begins 38 pixels from the left edge (8 of margin, 30 for the marker), so 44 leaves 6
  // pixels on the right. Four rows give a height of 8 + 64 = 72.
  const double bw = w + 44, bh = 8 + 16.0 * static_cast<double>(rows.size());
  const double x0 = f.left + f.width - bw - 8, y0 = bottom ? f.top + f.height - bh - 8 : f.top + 8;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, x0, y0, bw, bh);
  // Keeps the path after the fill so that the stroke below can outline the same rectangle.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
  for (size_t i = 0; i < rows.size(); ++i) {
    const double y = y0 + 12 + 16.0 * static_cast<double>(i);
    const double mx = x0 + 8;
    switch (rows[i].first) {
      case Marker::kLine:
        // The first three markers are drawn by the functions that draw the plot itself, so the
        // legend follows any change of their colour or size; only the red of the dot is repeated
        // here.
        polyline(cr, {{mx, y}, {mx + 22, y}});
        break;
      case Marker::kDot:
        dot(cr, mx + 11, y, 0.85, 0.1, 0.1);
        break;
      case Marker::kDiamond:
        diamond(cr, mx + 11, y);
        break;
      case Marker::kDashed:
      case Marker::kDotted:
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
        cairo_set_line_width(cr, 1.0);
        if (rows[i].first == Marker::kDashed) {
          set_dash(cr, 4, 3);
        } else {
          set_dash(cr, 1.5, 2.5);
        }
        cairo_move_to(cr, mx, y);
        cairo_line_to(cr, mx + 22, y);
        cairo_stroke(cr);
        // Back to solid lines before the next row, whose marker may be the plain line of the
        // curve.
        cairo_set_dash(cr, nullptr, 0, 0);
        break;
    }
    // Every marker leaves its own colour in the context, so black is set again for the text of
    // each row.
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, mx + 30, y + 4, rows[i].second, 10);
  }
}

// Ticks and labels of a rate axis along x (below the frame) or y (left of
// it), the band's "0" and the break between band and scale.
void rate_axis_x(cairo_t *cr, const Frame &f, const RateAxis &a) {
  const std::vector<double> ticks = rate_ticks(a.lo, a.hi);
  // Beyond nine ticks the labels would run into each other, so only decades and the two ends keep
  // theirs. From 0.0002 to 0.5 there are eleven ticks, and the labels are 0.02%, 0.1%, 1%, 10% and
  // 50%.
  const bool crowded = ticks.size() > 9;
  for (double v : ticks) {
    const double x = f.left + a.at(v);
    // The exact comparison with lo works because smallest_tick took that value from rate_ticks,
    // where the same product is formed again.
    const bool label = !crowded || is_decade(v) || v == a.hi || v == a.lo;
    tick_x(cr, f, x, label, true);
    if (label) text_centred(cr, x, f.top + f.height + 19, percent_label(v), 10);
  }
  // The band of rate 0, shaded, and the break of the axis after it.
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
  // An opaque fill over the whole height of the frame. The axes must therefore be drawn before the
  // curve and the markers, or the points at rate 0 would vanish beneath it.
  cairo_rectangle(cr, f.left, f.top, a.band, f.height);
  cairo_fill(cr);
  const double xb = f.left + a.band + RateAxis::kGap / 2;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.0);
  // Two short parallel slanted strokes, 4 pixels apart, across the lower edge of the frame in the
  // middle of the gap: the sign that the axis is not continuous there.
  for (double dx : {-2.0, 2.0}) {
    cairo_move_to(cr, xb + dx - 3, f.top + f.height + 5);
    cairo_line_to(cr, xb + dx + 3, f.top + f.height - 5);
  }
  cairo_stroke(cr);
  tick_x(cr, f, f.left + a.at(0), true, false);
  text_centred(cr, f.left + a.at(0), f.top + f.height + 19, "0", 10);
}

void rate_axis_y(cairo_t *cr, const Frame &f, const RateAxis &a) {
  // The mirror of rate_axis_x for the vertical direction, with positions subtracted from the lower
  // edge since y grows downwards. Every tick has a label here; there is no rule for crowding.
  const std::vector<double> ticks = rate_ticks(a.lo, a.hi);
  for (double v : ticks) {
    const double y = f.top + f.height - a.at(v);
    tick_y(cr, f, y, true, true);
    label_y(cr, f, y, percent_label(v));
  }
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
  cairo_rectangle(cr, f.left, f.top + f.height - a.band, f.width, a.band);
  cairo_fill(cr);
  const double yb = f.top + f.height - a.band - RateAxis::kGap / 2;
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.0);
  for (double dy : {-2.0, 2.0}) {
    cairo_move_to(cr, f.left - 5, yb + dy + 3);
    cairo_line_to(cr, f.left + 5, yb + dy - 3);
  }
  cairo_stroke(cr);
  tick_y(cr, f, f.top + f.height - a.at(0), true, false);
  label_y(cr, f, f.top + f.height - a.at(0), "0");
}

// The legends of the DET and ROC plots spell out "1% and 0.1%" as plain text, so a change of these
// values has to be repeated there.
constexpr double kTargets[] = {0.01, 0.001};

void fmr_targets(cairo_t *cr, const Frame &f, const RateAxis &x) {
  for (double t : kTargets) {
    // Without this test a target below the range would be clamped by at() and drawn at the start
    // of the scale, as a line at the wrong rate. With lo = 0.005 only the 1% target appears.
    if (t < x.lo || t > x.hi) continue;
    const double px = f.left + x.at(t);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr, 1.0);
    set_dash(cr, 1.5, 2.5);
    cairo_move_to(cr, px, f.top);
    cairo_line_to(cr, px, f.top + f.height);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    text(cr, px + 3, f.top + 12, "FMR " + percent_label(t), 9);
  }
}

// Keeps a fixed number of decimals, unlike percent_label, for the figures in legends and
// subtitles: 0.01234 with two decimals gives "1.23%".
std::string pct(double rate, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f%%", decimals, 100.0 * rate);
  return buf;
}

std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A picture as a size and a function that draws it on any cairo context. The files and the inline
// SVG both come from the same object, so they cannot show different pictures.
struct Plot {
  int width, height;
  Drawing draw;
};

Plot det_plot(const ErrorCurves &c) {
  const int width = 700, height = 600;
  const Frame f{96, 52, 570, 470};
  // The range of each axis follows from its own kind of pairs: FMR is measured over the impostors,
  // FNMR over the genuine pairs. 300 genuine pairs make the vertical scale begin at 0.002.
  const RateAxis x{smallest_tick(c.impostor.size()), 0.5, true, 0, f.width};
  const RateAxis y{smallest_tick(c.genuine.size()), 0.5, true, 0, f.height};
  const auto px = [=](double r) { return f.left + x.at(r); };
  const auto py = [=](double r) { return f.top + f.height - y.at(r); };
  // The function captures by value and so holds its own copy of the curves, the frame and the
  // axes. The Plot stays valid after this function returns and the caller's curves are gone.
  return {width, height, [=](cairo_t *cr) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            rate_axis_x(cr, f, x);
            rate_axis_y(cr, f, y);
            // The clip keeps lines and markers inside the frame; the restore below lifts it again,
            // so that the axis box and the titles are not cut.
            cairo_save(cr);
            cairo_rectangle(cr, f.left, f.top, f.width, f.height);
            cairo_clip(cr);
            // FMR = FNMR, where the EER lies.
            cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
            cairo_set_line_width(cr, 1.0);
            set_dash(cr, 4, 3);
            // Both axes are linear in the probit, so equal rates form a straight line and two
            // points suffice. It starts at the larger of the two lower ends: below that, one axis
            // would clamp and bend the line away from equality.
            const double lo = std::max(x.lo, y.lo);
            cairo_move_to(cr, px(lo), py(lo));
            cairo_line_to(cr, px(0.5), py(0.5));
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            fmr_targets(cr, f, x);
            std::vector<std::pair<double, double>> points;
            // A rate of 0 lands in the shaded band, so the curve crosses the break instead of
            // ending at it.
            for (const fveval::DetPoint &p : c.curve) points.emplace_back(px(p.fmr), py(p.fnmr));
            polyline(cr, points);
            if (c.eer_resolved) diamond(cr, px(c.eer), py(c.eer));
            // Drawn after the curve and the diamond, so the operating point stays visible where
            // they coincide.
            dot(cr, px(c.operating_fmr), py(c.operating_fnmr), 0.85, 0.1, 0.1);
            cairo_restore(cr);
            axes_box(cr, f);
            char line[240];
            std::snprintf(line, sizeof line,
                          "%zu genuine and %zu impostor pairs: the smallest FNMR measurable is "
                          "%s, the smallest FMR %s",
                          c.genuine.size(), c.impostor.size(),
                          pct(1.0 / static_cast<double>(c.genuine.size()), 2).c_str(),
                          pct(1.0 / static_cast<double>(c.impostor.size()), 4).c_str());
            legend(
                cr, f,
                {{Marker::kLine, "DET curve"},
                 {Marker::kDot, "threshold " + fixed(c.threshold, 2) + ": FMR " +
                                    pct(c.operating_fmr, 3) + ", FNMR " + pct(c.operating_fnmr, 2)},
                 {Marker::kDiamond, c.eer_resolved ? "EER " + pct(c.eer, 2) + " at distance " +
                                                         fixed(c.eer_threshold, 3)
                                                   : std::string("EER n/a")},
                 {Marker::kDashed, "FMR = FNMR"},
                 {Marker::kDotted, "FMR targets 1% and 0.1%"}});
            cairo_set_source_rgb(cr, 0, 0, 0);
            // Black is set just before because the legend may leave another colour behind; the
            // titles use whatever colour is current.
            text(cr, f.left, 20, "DET curve on normal-deviate axes", 14);
            text(cr, f.left, 38, line, 10);
            axis_titles(cr, f, height, 16,
                        "false match rate, FMR (% of impostor pairs; 0 left of the break)", 11,
                        "false non-match rate, FNMR (% of genuine pairs; 0 below the break)");
          }};
}

Plot roc_plot(const ErrorCurves &c) {
  const int width = 700, height = 560;
  const Frame f{86, 52, 580, 430};
  // The scale runs to 1 here, not to 0.5 as in the DET plot, since the ROC curve covers the whole
  // range of FMR. Only this axis has a band for 0; the vertical one is linear.
  const RateAxis x{smallest_tick(c.impostor.size()), 1.0, false, 0, f.width};
  const auto px = [=](double r) { return f.left + x.at(r); };
  const auto py = [=](double tmr) { return f.top + f.height - tmr * f.height; };
  return {width, height, [=](cairo_t *cr) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            rate_axis_x(cr, f, x);
            // A tick every 10% and a label every 20%. Counting in whole numbers and dividing by 10
            // keeps rounding errors from adding up.
            for (int k = 0; k <= 10; ++k) {
              tick_y(cr, f, py(k / 10.0), k % 2 == 0, k % 2 == 0);
              if (k % 2 == 0) label_y(cr, f, py(k / 10.0), std::to_string(10 * k) + "%");
            }
            cairo_save(cr);
            cairo_rectangle(cr, f.left, f.top, f.width, f.height);
            cairo_clip(cr);
            fmr_targets(cr, f, x);
            std::vector<std::pair<double, double>> points;
            // The same points as the DET curve, with FNMR turned into the true match rate.
            for (const fveval::DetPoint &p : c.curve)
              points.emplace_back(px(p.fmr), py(1.0 - p.fnmr));
            polyline(cr, points);
            // At the EER both error rates are equal, so the marker's height is 1 - EER: an EER of
            // 2% lies at 98%.
            if (c.eer_resolved) diamond(cr, px(c.eer), py(1.0 - c.eer));
            dot(cr, px(c.operating_fmr), py(1.0 - c.operating_fnmr), 0.85, 0.1, 0.1);
            cairo_restore(cr);
            axes_box(cr, f);
            // The last argument puts the box at the bottom right, away from the curve, which
            // approaches the top of the frame as FMR nears 1.
            legend(cr, f,
                   {{Marker::kLine, "ROC curve (threshold moving over the decision distance)"},
                    {Marker::kDot, "library's threshold: FMR " + pct(c.operating_fmr, 3) +
                                       ", true match rate " + pct(1 - c.operating_fnmr, 2)},
                    {Marker::kDiamond, c.eer_resolved ? "EER " + pct(c.eer, 2) : "EER n/a"},
                    {Marker::kDotted, "FMR targets 1% and 0.1%"}},
                   true);
            char line[200];
            std::snprintf(
                line, sizeof line,
                "%zu genuine, %zu impostor pairs; the smallest FMR measurable is 1 / "
                "%zu = %s",
                c.genuine.size(), c.impostor.size(), c.impostor.size(),
                pct(1.0 / static_cast<double>(std::max<size_t>(1, c.impostor.size())), 4).c_str());
            cairo_set_source_rgb(cr, 0, 0, 0);
            text(cr, f.left, 20, "ROC curve", 14);
            text(cr, f.left, 38, line, 10);
            axis_titles(cr, f, height, 16,
                        "false match rate, FMR (% of impostor pairs, log scale; 0 left of the "
                        "break)",
                        11, "true match rate, 1 - FNMR (% of genuine pairs)");
          }};
}

Plot histogram_plot(const ErrorCurves &c) {
  const int width = 680, height = 440;
  const Frame f{76, 46, 574, 320};
  // The range starts from the threshold, so its dashed line lies within the axis even if all
  // distances fall on one side of it or there are none.
  double lo = c.threshold, hi = c.threshold;
  for (double d : c.genuine) lo = std::min(lo, d), hi = std::max(hi, d);
  for (double d : c.impostor) lo = std::min(lo, d), hi = std::max(hi, d);
  // Rounded outwards to tenths, which the ticks below depend on: distances from 0.93 to 4.28 give
  // an axis from 0.9 to 4.3.
  lo = std::floor(lo * 10) / 10;
  hi = std::ceil(hi * 10) / 10;
  // If everything coincides on one multiple of 0.1, the range would be empty, and the bins and px
  // would divide by zero.
  if (hi <= lo) hi = lo + 1;
  const int bins = 60;
  auto histogram = [&](const std::vector<double> &v) {
    std::vector<double> h(bins, 0.0);
    for (double d : v) {
      // A distance equal to hi computes to bin 60, one past the end, and the clamp puts it into
      // the last bin. From 1.0 to 4.0, a distance of 2.5 falls into bin 30.
      const int b = static_cast<int>((d - lo) / (hi - lo) * bins);
      h[static_cast<size_t>(std::min(std::max(b, 0), bins - 1))] += 1.0;
    }
    if (!v.empty())
      for (double &x : h) x /= static_cast<double>(v.size());
    return h;
  };
  const std::vector<double> hg = histogram(c.genuine), him = histogram(c.impostor);
  double top = 0.0;
  for (int b = 0; b < bins; ++b)
    top = std::max(top, std::max(hg[static_cast<size_t>(b)], him[static_cast<size_t>(b)]));
  // With no pairs of either kind the bars are all zero; a top of 1 keeps py from dividing by zero.
  if (top <= 0) top = 1;
  // A round top for the fraction axis: the next multiple of its step.
  const double step = top > 0.5 ? 0.1 : top > 0.2 ? 0.05 : top > 0.1 ? 0.02 : 0.01;
  // A tallest bar of 0.13 has the step 0.02 and gives a top of 0.14. The small subtraction keeps a
  // quotient such as 6.0000000001 from being rounded up to a further step.
  top = std::ceil(top / step - 1e-9) * step;
  // px and py copy lo, hi and top at this point, so the rounding above has to be finished before
  // they are defined.
  const auto px = [=](double d) { return f.left + (d - lo) / (hi - lo) * f.width; };
  const auto py = [=](double frac) { return f.top + f.height - frac / top * f.height; };
  return {width, height, [=](cairo_t *cr) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            // Ticks every 0.1 (lo and hi are multiples of it), labelled every
            // 0.2 or 0.5.
            const int tenths = static_cast<int>(std::lround((hi - lo) * 10));
            // Positions are counted in whole tenths so that the test for a label is exact. From
            // 0.9 to 4.3 there are 34 tenths beginning at 9; labels then come every 5, the first
            // at 10, which is 1.0.
            const int first = static_cast<int>(std::lround(lo * 10));
            const int every = tenths > 20 ? 5 : 2;
            for (int i = 0; i <= tenths; ++i) {
              const int k = first + i;
              const bool labelled = k % every == 0;
              tick_x(cr, f, px(k / 10.0), labelled, false);
              if (!labelled) continue;
              char label[32];
              std::snprintf(label, sizeof label, "%.1f", k / 10.0);
              text_centred(cr, px(k / 10.0), f.top + f.height + 19, label, 11);
            }
            // The tolerance lets the topmost tick through when k * step comes out slightly above
            // top.
            for (int k = 0; k * step <= top + 1e-12; ++k) {
              const double frac = k * step;
              tick_y(cr, f, py(frac), true, true);
              label_y(cr, f, py(frac), percent_label(frac));
            }
            const double bw = f.width / bins;
            // The fill is partly transparent, so where the kinds overlap the green of the genuine
            // bars shows through the red drawn over them. All bars of one kind form a single path
            // with one fill.
            auto bars = [&](const std::vector<double> &h, double r, double g, double b) {
              cairo_set_source_rgba(cr, r, g, b, 0.55);
              for (int i = 0; i < bins; ++i) {
                const double bh = h[static_cast<size_t>(i)] / top * f.height;
                cairo_rectangle(cr, f.left + i * bw, f.top + f.height - bh, bw, bh);
              }
              cairo_fill(cr);
            };
            bars(hg, 0.1, 0.6, 0.2);
            bars(him, 0.85, 0.2, 0.1);
            // The threshold is drawn after the bars so that they do not cover it.
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, 1.5);
            set_dash(cr, 5, 3);
            cairo_move_to(cr, px(c.threshold), f.top);
            cairo_line_to(cr, px(c.threshold), f.top + f.height);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            char label[64];
            std::snprintf(label, sizeof label, "threshold %.2f: match at or below", c.threshold);
            text(cr, px(c.threshold) + 4, f.top + 12, label, 10);
            axes_box(cr, f);
            char title[200];
            std::snprintf(title, sizeof title,
                          "decision distances: genuine (green, %zu pairs), impostor (red, %zu "
                          "pairs)",
                          c.genuine.size(), c.impostor.size());
            text(cr, f.left, 20, title, 13);
            text(cr, f.left, 36,
                 "scale: the decision distance, smaller is more alike; the score file's score "
                 "is its negative",
                 10);
            // The two weights are plain text in this title, not taken from the curves, so they do
            // not follow a change of the distance's formula.
            axis_titles(cr, f, height, 20,
                        "decision distance: 0.27 skeleton distance (px) + 0.73 direction distance "
                        "(code steps)",
                        11, "pairs per bin (% of their kind)");
          }};
}

Plot discard_plot(const ErrorCurves &c) {
  const int width = 700, height = 460;
  const Frame f{96, 52, 570, 330};
  double top = 0.0;
  // Each entry of discard is a pair of the fraction discarded and the FNMR of what is left, so the
  // second member sets the height of the axis.
  for (const auto &p : c.discard) top = std::max(top, p.second);
  const double step = top > 0.5    ? 0.1
                      : top > 0.2  ? 0.05
                      : top > 0.1  ? 0.02
                      : top > 0.05 ? 0.01
                                   : 0.005;
  // The lower bound of one step covers an FNMR of 0 throughout: top becomes 0.005 and py does not
  // divide by zero. A largest FNMR of 0.034 gives 0.035.
  top = std::max(step, std::ceil(top / step - 1e-9) * step);
  const double right = 0.25;  // the axis runs to a quarter of the pairs discarded
  // No clip is set in this plot, so a fraction above 0.25 would be drawn beyond the right edge of
  // the frame.
  const auto px = [=](double x) { return f.left + x / right * f.width; };
  const auto py = [=](double r) { return f.top + f.height - r / top * f.height; };
  return {width, height, [=](cairo_t *cr) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            for (int k = 0; k <= 5; ++k) {
              const double x = k * 0.05;
              tick_x(cr, f, px(x), true, false);
              text_centred(cr, px(x), f.top + f.height + 19, percent_label(x), 11);
            }
            for (int k = 0; k * step <= top + 1e-12; ++k) {
              tick_y(cr, f, py(k * step), true, true);
              label_y(cr, f, py(k * step), percent_label(k * step));
            }
            std::vector<std::pair<double, double>> points;
            for (const auto &p : c.discard) points.emplace_back(px(p.first), py(p.second));
            // front() needs an entry, hence the test. The line is level at the first entry's FNMR,
            // because discarding pairs at random leaves the expected rate as it was.
            if (!c.discard.empty()) {
              // The curve a score that predicts nothing gives.
              cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
              cairo_set_line_width(cr, 1.0);
              set_dash(cr, 4, 3);
              cairo_move_to(cr, px(0), py(c.discard.front().second));
              cairo_line_to(cr, px(right), py(c.discard.front().second));
              cairo_stroke(cr);
              cairo_set_dash(cr, nullptr, 0, 0);
            }
            polyline(cr, points);
            // The dots mark the fractions that were computed; the line between them only joins
            // them.
            for (const auto &p : points) dot(cr, p.first, p.second, 0.1, 0.3, 0.8);
            axes_box(cr, f);
            char title[200];
            std::snprintf(title, sizeof title,
                          "error versus discard: FNMR at %.2f, %zu genuine pairs, lowest quality "
                          "first",
                          c.threshold, c.genuine.size());
            text(cr, f.left, 20, title, 13);
            text(cr, f.left, 36,
                 "a pair's quality is the lower of its probe's and its record's; grey: a score "
                 "that predicts nothing",
                 10);
            axis_titles(cr, f, height, 20, "genuine pairs discarded", 11, "FNMR of the rest");
          }};
}

// Produces the PNG and, under the same name with another extension, the SVG, both from one drawing
// function.
void write_plot(const Plot &p, const std::string &png_path, Naming naming) {
  render(p.width, p.height, p.draw, png_path, replace_extension(png_path, ".svg"), naming);
}

}  // namespace

// The only one of the four that passes Naming::kGiven. The other three pass kDerived, in keeping
// with plot_files, which takes the DET name as it is and derives the rest from it.
void write_det_plot(const ErrorCurves &c, const std::string &png_path) {
  write_plot(det_plot(c), png_path, Naming::kGiven);
}
// Builds the plot afresh and returns its SVG as text without touching a file; write_eval_html puts
// it into the page through inline_svg.
std::string det_plot_svg(const ErrorCurves &c) {
  const Plot p = det_plot(c);
  return render_svg(p.width, p.height, p.draw);
}
void write_roc_plot(const ErrorCurves &c, const std::string &png_path) {
  write_plot(roc_plot(c), png_path, Naming::kDerived);
}
std::string roc_plot_svg(const ErrorCurves &c) {
  const Plot p = roc_plot(c);
  return render_svg(p.width, p.height, p.draw);
}
void write_histogram(const ErrorCurves &c, const std::string &png_path) {
  write_plot(histogram_plot(c), png_path, Naming::kDerived);
}
std::string histogram_svg(const ErrorCurves &c) {
  const Plot p = histogram_plot(c);
  return render_svg(p.width, p.height, p.draw);
}

// Like the other write functions, it takes the final PNG path and adds no suffix of its own.
void write_discard_plot(const ErrorCurves &c, const std::string &png_path) {
  write_plot(discard_plot(c), png_path, Naming::kDerived);
}
std::string discard_plot_svg(const ErrorCurves &c) {
  const Plot p = discard_plot(c);
  return render_svg(p.width, p.height, p.draw);
}

// Lists eight names, each PNG followed by its SVG: from "eval.png" come eval.png, eval.svg,
// eval_roc.png, eval_roc.svg and so on. Nothing is written here, and the write functions do not
// consult the list, so the paths given to them must match these suffixes.
std::vector<std::string> plot_files(const std::string &det_png) {
  const std::string stem = replace_extension(det_png, "");
  const std::string roc = stem + "_roc.png", hist = stem + "_hist.png",
                    discard = stem + "_discard.png";
  return {det_png, replace_extension(det_png, ".svg"), roc, replace_extension(roc, ".svg"),
          hist,    replace_extension(hist, ".svg"),    discard, replace_extension(discard, ".svg")};
}

}  // namespace fvtool
