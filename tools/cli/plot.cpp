// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/plot.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "cli/common.hpp"
#include "cli/drawing.hpp"
#include "cli/files.hpp"

#ifdef FV_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace fvtool {

namespace {

// Colours of the eight direction codes (k names the line direction at
// -22.5 k degrees): a hue circle over 180 degrees of line direction.
void direction_colour(int code, double &r, double &g, double &b) {
  // Components run from 0 to 1, the range cairo_set_source_rgb takes, so callers can dim or scale
  // them directly.
  static const double kColours[8][3] = {{0.90, 0.20, 0.20}, {0.90, 0.55, 0.10}, {0.85, 0.85, 0.15},
                                        {0.35, 0.80, 0.25}, {0.15, 0.75, 0.75}, {0.20, 0.45, 0.90},
                                        {0.50, 0.30, 0.85}, {0.85, 0.30, 0.70}};
  // The mask keeps the low three bits, so any int picks one of the eight entries: 7 stays 7 and 8
  // wraps to 0.
  r = kColours[code & 7][0];
  g = kColours[code & 7][1];
  b = kColours[code & 7][2];
}

}  // namespace

namespace {

// Where output sample i of n falls on an input axis of length size: the two
// input samples either side and the weight of the second (pixel centres
// aligned, clamped at the ends).
struct AxisSample {
  int first;
  int second;
  double weight;
};

// The input axis must hold at least one sample. With size 0 the upper clamp would be -1 and the
// returned index negative.
AxisSample axis_sample(int i, int n, int size) {
  // The half-pixel terms line up pixel centres. Halving 320 samples to 160, output 0 falls at 0.5
  // * 320 / 160 - 0.5 = 0.5, midway between inputs 0 and 1. Doubling 160 to 320, it falls at
  // -0.25, which the next line clamps to 0.
  double s = (i + 0.5) * size / n - 0.5;
  s = std::min(std::max(s, 0.0), size - 1.0);
  const int first = static_cast<int>(s);
  // At the far end second stops at the last sample; s is then size - 1, so the weight is 0 and the
  // repeated sample does no harm.
  return {first, std::min(first + 1, size - 1), s - first};
}

}  // namespace

// Bilinear: each output pixel blends the four input pixels around its centre. There is no
// averaging over a larger area, so a strong reduction skips input pixels. The image must be
// non-empty in both directions, with width * height pixels.
Grey resample(const Grey &image, int width, int height) {
  Grey out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  auto at = [&](int xx, int yy) {
    return static_cast<double>(image.pixels[static_cast<size_t>(yy) * image.width + xx]);
  };
  for (int y = 0; y < height; ++y) {
    // The vertical position is the same for a whole output row, so it is worked out once per row.
    const AxisSample sy = axis_sample(y, height, image.height);
    for (int x = 0; x < width; ++x) {
      const AxisSample sx = axis_sample(x, width, image.width);
      const double fx = sx.weight;
      // Blends along x on the two neighbouring rows first, then blends those two results along y.
      const double v =
          (at(sx.first, sy.first) * (1 - fx) + at(sx.second, sy.first) * fx) * (1 - sy.weight) +
          (at(sx.first, sy.second) * (1 - fx) + at(sx.second, sy.second) * fx) * sy.weight;
      // Adding 0.5 before the cast rounds to nearest. The weights add up to 1, so v stays within
      // 0..255 and the cast cannot overflow.
      out.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v + 0.5);
    }
  }
  return out;
}

void write_template_view(const Planes &planes, const Grey *source, int scale,
                         const std::string &png_path) {
  // Plane row r, column c shows image column width-1-r of line c (the
  // library turns the image a quarter turn anticlockwise); drawn in the
  // image's orientation the plane is 160 wide and 64 high, at x = 159 - r.
  const int pw = FV_PLANE_ROWS, ph = FV_PLANE_COLS;
  const int margin = 10, title = 20;
  // Room for the 8 pixel gap above the legend plus 18 pixels per row of swatches, one row or two.
  // The test on scale must stay the same as the one for per_row below, or the second row runs off
  // the page.
  const int legend = scale >= 4 ? 28 : 46;
  const int panels = source != nullptr ? 2 : 1;
  const int width = pw * scale + 2 * margin;
  // With scale 4 and a source the page is 660 wide and 2 * (256 + 20) + 28 + 20 = 600 high.
  const int height = panels * (ph * scale + title) + legend + 2 * margin;
  Grey small;
  // Resampled to the plane's own grid, so one source pixel and one plane cell cover the same
  // square and the skeleton fits over both panels.
  if (source != nullptr) small = resample(*source, pw, ph);
  // Collects every vein cell into one path and fills it once, which works because they share a
  // colour. y0 is the top of the panel below its title.
  auto skeleton = [&](cairo_t *cr, double y0, double r, double g, double b) {
    cairo_set_source_rgb(cr, r, g, b);
    for (int row = 0; row < pw; ++row) {
      for (int c = 0; c < ph; ++c) {
        if (planes.vein[static_cast<size_t>(row * ph + c)] != 0) {
          // Rows run from right to left: row 0 lands in the rightmost cell, row 159 at the margin.
          const double x = margin + (pw - 1 - row) * scale;
          cairo_rectangle(cr, x, y0 + c * scale, scale, scale);
        }
      }
    }
    cairo_fill(cr);
  };
  render(
      width, height,
      [&](cairo_t *cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // y0 is the running top edge: each title and panel moves it down by its own height, so the
        // steps here must add up to the page height computed above.
        double y0 = margin;
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, margin, y0 + 14, "direction map (dimmed) and skeleton");
        y0 += title;
        for (int row = 0; row < pw; ++row) {
          for (int c = 0; c < ph; ++c) {
            double r, g, b;
            direction_colour(planes.direction[static_cast<size_t>(row * ph + c)], r, g, b);
            // Squeezes each component from 0..1 into 0.35..0.75 (0.90 becomes 0.71), so the black
            // skeleton drawn over the map stands out.
            cairo_set_source_rgb(cr, 0.35 + 0.4 * r, 0.35 + 0.4 * g, 0.35 + 0.4 * b);
            cairo_rectangle(cr, margin + (pw - 1 - row) * scale, y0 + c * scale, scale, scale);
            // Filled cell by cell, since a path takes the one source colour in force when it is
            // filled.
            cairo_fill(cr);
          }
        }
        skeleton(cr, y0, 0, 0, 0);
        y0 += ph * scale;
        if (source != nullptr) {
          cairo_set_source_rgb(cr, 0, 0, 0);
          text(cr, margin, y0 + 14, "source image resampled to 160 x 64, skeleton in red");
          y0 += title;
          for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
              const double v = small.pixels[static_cast<size_t>(y * pw + x)] / 255.0;
              cairo_set_source_rgb(cr, v, v, v);
              cairo_rectangle(cr, margin + x * scale, y0 + y * scale, scale, scale);
              cairo_fill(cr);
            }
          }
          skeleton(cr, y0, 0.95, 0.1, 0.1);
          y0 += ph * scale;
        }
        // Legend: one swatch per direction code (line direction in degrees),
        // in one row when there is room, else in two.
        y0 += 8;
        const int per_row = scale >= 4 ? 8 : 4;
        // The swatch spacing comes to 80 pixels both at scale 4 (640 / 8) and at scale 2 (320 /
        // 4).
        const double step = (width - 2.0 * margin) / per_row;
        for (int k = 0; k < 8; ++k) {
          // Swatches fill row by row: with four per row, code 5 goes to column 1 of the second
          // row.
          const double x = margin + (k % per_row) * step;
          const double y = y0 + (k / per_row) * 18;
          double r, g, b;
          direction_colour(k, r, g, b);
          cairo_set_source_rgb(cr, r, g, b);
          cairo_rectangle(cr, x, y, 14, 14);
          cairo_fill(cr);
          cairo_set_source_rgb(cr, 0, 0, 0);
          char label[32];
          std::snprintf(label, sizeof label, "%d: %.1f\u00B0", k, k * 22.5);
          text(cr, x + 18, y + 12, label, 10);
        }
      },
      png_path, "");
}

// Draws at the frame's own size, one unit per pixel. The region's coordinates count from pixel
// centres while cairo counts from pixel corners, hence the 0.5 added to lines and corners below.
void write_roi_overlay(const Grey &frame, const fvroi::RoiResult &r, const std::string &png_path) {
  const int w = frame.width, h = frame.height;
  if (w < 1 || h < 1) throw ToolError(png_path + ": the frame is empty: no overlay");
  // Fixed point with 16 fraction bits: 98304 becomes 1.5.
  auto q16 = [](int64_t v) { return static_cast<double>(v) / 65536.0; };
  // The frame as a cairo image (grey in all three colour channels).
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
  // The stride is in bytes and may include padding, so rows are stride / 4 words apart, not w.
  // Cairo draws from this buffer without copying it, so it must outlive the surface.
  std::vector<uint32_t> rgb(static_cast<size_t>(stride / 4) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t v =
          frame.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      rgb[static_cast<size_t>(y) * static_cast<size_t>(stride / 4) + static_cast<size_t>(x)] =
          (v << 16) | (v << 8) | v;
    }
  }
  cairo_surface_t *grey_surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(rgb.data()), CAIRO_FORMAT_RGB24, w, h, stride);
  // Destroys the surface on every way out, including an exception from render. Declared after rgb,
  // it is destroyed first, while the pixels still exist.
  struct SurfaceGuard {
    cairo_surface_t *s;
    ~SurfaceGuard() { cairo_surface_destroy(s); }
  } guard{grey_surface};
  render(
      w, h,
      [&](cairo_t *cr) {
        cairo_set_source_surface(cr, grey_surface, 0, 0);
        cairo_paint(cr);
        // Edge points: the boundary lies half a pixel above the first
        // finger row and the first background row.
        for (const fvroi::RoiColumn &c : r.columns) {
          if (c.kept) {
            cairo_set_source_rgb(cr, 0.1, 0.9, 0.2);
          } else {
            cairo_set_source_rgb(cr, 0.95, 0.15, 0.1);
          }
          // Each mark covers the single pixel just above its boundary: a top of 40 paints the
          // pixel in row 39.
          cairo_rectangle(cr, c.x, c.top - 1, 1, 1);
          cairo_rectangle(cr, c.x, c.bottom - 1, 1, 1);
          cairo_fill(cr);
        }
        // Without a fit there are no lines or crop to show, but the edge points already drawn
        // remain, so the picture still shows what was measured.
        if (!r.fitted) return;
        const double x0 = r.first_column, x1 = r.last_column;
        cairo_set_line_width(cr, 1.0);
        // Two end points are enough for a straight line: its height is evaluated at the first and
        // last column and shifted to pixel centres.
        auto line = [&](const fvroi::RoiLine &l) {
          cairo_move_to(cr, x0 + 0.5, q16(l.at_q16(r.first_column)) + 0.5);
          cairo_line_to(cr, x1 + 0.5, q16(l.at_q16(r.last_column)) + 0.5);
          cairo_stroke(cr);
        };
        cairo_set_source_rgb(cr, 0.1, 0.85, 0.95);
        line(r.upper);
        line(r.lower);
        cairo_set_source_rgb(cr, 1.0, 0.9, 0.1);
        line(r.midline);
        if (r.width > 0 && r.height > 0) {
          // Crop corners: pixel centres of the crop's corner pixels pushed
          // out by half a pixel.
          const int32_t us[4] = {0, r.width - 1, r.width - 1, 0};
          const int32_t vs[4] = {0, 0, r.height - 1, r.height - 1};
          const double du[4] = {-0.5, 0.5, 0.5, -0.5}, dv[4] = {-0.5, -0.5, 0.5, 0.5};
          const double c = r.cos_q16 / 65536.0, s = r.sin_q16 / 65536.0;
          cairo_set_source_rgb(cr, 1.0, 0.55, 0.1);
          for (int k = 0; k < 4; ++k) {
            int64_t xq = 0, yq = 0;
            r.crop_to_frame_q16(us[k], vs[k], xq, yq);
            // The half-pixel push is given along the crop's own axes, so it is rotated into the
            // frame before being added. With no rotation, corner 0 gets -0.5 + 0.5 and lands
            // exactly on the outer corner of its pixel.
            const double x = q16(xq) + du[k] * c - dv[k] * s + 0.5;
            const double y = q16(yq) + du[k] * s + dv[k] * c + 0.5;
            if (k == 0) {
              cairo_move_to(cr, x, y);
            } else {
              cairo_line_to(cr, x, y);
            }
          }
          cairo_close_path(cr);
          cairo_stroke(cr);
        }
      },
      png_path, "");
}

// Turns a plane of any kind into 8-bit grey in the image's orientation: plane rows become x,
// mirrored, and plane columns become y. Each kind has its own scaling, and the final clamp catches
// what falls outside 0..255.
Grey plane_image(const fvexplain::Plane &plane) {
  Grey g;
  g.width = plane.rows;
  g.height = plane.cols;
  g.pixels.resize(static_cast<size_t>(plane.rows) * static_cast<size_t>(plane.cols));
  // The curvature plane is stretched to its 99th percentile: a few sharp
  // peaks would leave the rest black.
  uint64_t top = 0;
  if (plane.kind == fvexplain::PlaneKind::kEnhanced && !plane.words.empty()) {
    // Sorted as a copy, because nth_element reorders its input and the plane's words are still
    // needed in place.
    std::vector<uint32_t> sorted = plane.words;
    // For 10240 words this is index 10137. The division rounds down, so the index stays below the
    // size even for a single word.
    const size_t k = sorted.size() * 99 / 100;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(k), sorted.end());
    top = sorted[k];
  }
  for (int32_t r = 0; r < plane.rows; ++r) {
    for (int32_t c = 0; c < plane.cols; ++c) {
      const uint32_t v = plane.at(r, c);
      int64_t grey = 0;
      switch (plane.kind) {
        case fvexplain::PlaneKind::kGrey8:
          grey = v;
          break;
        case fvexplain::PlaneKind::kGreyQ22:
          grey = v >> 22;
          // The shift leaves ten bits, up to 1023; values above 255 end up white through the clamp
          // below.
          break;
        case fvexplain::PlaneKind::kGreyQ16:
          // These words hold signed values, so they are reinterpreted before the division;
          // negative ones come out black after the clamp.
          grey = static_cast<int64_t>(static_cast<int32_t>(v)) / 65536;
          break;
        case fvexplain::PlaneKind::kWordsQ16:
          grey = v >> 16;
          break;
        case fvexplain::PlaneKind::kEnhanced:
          // The product is formed in 64 bits, as v * 255 can exceed 32. Values above the
          // percentile pass 255 and are clamped to white. When top is 0 a division is impossible,
          // so the few words that are not zero are shown white.
          grey = top == 0 ? (v != 0 ? 255 : 0) : static_cast<int64_t>(uint64_t{v} * 255 / top);
          break;
        case fvexplain::PlaneKind::kCodes:
          // Spreads codes 0 to 7 evenly over greys 16 to 240; a larger code is shown as 7.
          grey = 32 * std::min<int64_t>(v, 7) + 16;
          break;
        case fvexplain::PlaneKind::kBinary:
        case fvexplain::PlaneKind::kComplemented:
          grey = v != 0 ? 255 : 0;
          break;
      }
      // Cell (r, c) goes to x = rows - 1 - r, y = c, the same quarter turn as in
      // write_template_view.
      g.pixels[static_cast<size_t>(c) * static_cast<size_t>(g.width) +
               static_cast<size_t>(plane.rows - 1 - r)] =
          static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(grey, 0), 255));
    }
  }
  return g;
}

namespace {

// An RGB image for cairo: grey, or the direction colours of a code plane.
struct Picture {
  int width = 0, height = 0, stride = 0;
  std::vector<uint32_t> rgb;
  Picture(int w, int h) : width(w), height(h) {
    stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    rgb.assign(static_cast<size_t>(stride / 4) * static_cast<size_t>(h), 0);
  }
  void set(int x, int y, double r, double g, double b) {
    // Only the upper end is clamped, so components must not be negative: a negative one would wrap
    // and spill into the other channels.
    auto q = [](double v) { return static_cast<uint32_t>(std::lround(255 * std::min(1.0, v))); };
    rgb[static_cast<size_t>(y) * static_cast<size_t>(stride / 4) + static_cast<size_t>(x)] =
        (q(r) << 16) | (q(g) << 8) | q(b);
  }
  // Paints the picture at (x, y), each pixel as a scale x scale square.
  void paint(cairo_t *cr, double x, double y, double scale) {
    // The surface borrows rgb, so it is created for this one painting and released before
    // returning.
    cairo_surface_t *s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(rgb.data()), CAIRO_FORMAT_RGB24, width, height, stride);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale, scale);
    // Cairo fixes a source to the transformation in force when it is set, so the translation and
    // scaling have to come first.
    cairo_set_source_surface(cr, s, 0, 0);
    // The filter belongs to the current source pattern and must be set after it. Nearest keeps
    // enlarged pixels as sharp squares instead of blurring them.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
  }
};

Picture plane_picture(const fvexplain::Plane &plane) {
  const Grey g = plane_image(plane);
  Picture p(g.width, g.height);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      if (plane.kind == fvexplain::PlaneKind::kCodes) {
        double r, gr, b;
        // Undoes the turn made by plane_image to find the code behind pixel (x, y), since the
        // colour needs the code itself and not its grey.
        direction_colour(static_cast<int>(plane.at(plane.rows - 1 - x, y)), r, gr, b);
        p.set(x, y, r, gr, b);
      } else {
        const double v = g.pixels[static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                  static_cast<size_t>(x)] /
                         255.0;
        p.set(x, y, v, v, v);
      }
    }
  }
  return p;
}

}  // namespace

void write_contact_sheet(const fvexplain::Extraction &e, const std::string &source,
                         const std::string &png_path) {
  // Two columns of panels 320 pixels wide; every plane is drawn at the
  // width of a 160 x 64 plane enlarged twice.
  const double panel_w = 320, title_h = 18, gap = 12, margin = 12, head = 28;
  const size_t n = e.planes.size();
  std::vector<double> heights(n);
  for (size_t i = 0; i < n; ++i) {
    const fvexplain::Plane &p = e.planes[i];
    // Keeps the plane's proportions: 160 rows by 64 columns gives 320 * 64 / 160 = 128. The lower
    // bound of 1 avoids dividing by zero for a plane without rows.
    heights[i] = panel_w * p.cols / std::max(1, p.rows);
  }
  // Rounded up, so an odd last plane gets a row of its own: five planes need three rows.
  const size_t rows = (n + 1) / 2;
  std::vector<double> row_h(rows, 0.0);
  // Both panels of a row share the taller one's height, so the next row starts clear of either.
  for (size_t i = 0; i < n; ++i) row_h[i / 2] = std::max(row_h[i / 2], heights[i]);
  double height = head + margin;
  for (double h : row_h) height += title_h + h + gap;
  const int width = static_cast<int>(2 * panel_w + gap + 2 * margin);
  render(
      width, static_cast<int>(height + margin),
      [&](cairo_t *cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        char line[512];
        // A long source name is cut off at the end of the buffer, not written past it.
        std::snprintf(line, sizeof line, "extraction of %s, stage by stage (average grey %d)",
                      source.c_str(), e.average_grey);
        text(cr, margin, 18, line, 13);
        double y = head + margin;
        for (size_t i = 0; i < n; ++i) {
          const fvexplain::Plane &p = e.planes[i];
          const double x = margin + static_cast<double>(i % 2) * (panel_w + gap);
          cairo_set_source_rgb(cr, 0, 0, 0);
          std::string label = std::to_string(i + 1) + " " + p.name + " (" + p.function + ")";
          if (p.binary()) label += ": " + std::to_string(p.vein_pixels()) + " vein";
          text(cr, x, y + 13, label, 11);
          Picture pic = plane_picture(p);
          // Scales by width alone, so a plane of 320 rows is drawn at scale 1 and one of 160 at
          // scale 2.
          pic.paint(cr, x, y + title_h, panel_w / std::max(1, p.rows));
          // Moves down only after the right-hand panel, or after a last panel standing alone on
          // the left.
          if (i % 2 == 1 || i + 1 == n) y += title_h + row_h[i / 2] + gap;
        }
      },
      png_path, "", Naming::kDerived);
}

// Stacks one panel per record template, each with the probe moved by that template's own
// alignment, above a colour key.
std::vector<uint8_t> alignment_picture_png(const fvexplain::PairExplanation &x) {
  const int scale = 3, margin = 12, title = 20, legend = 24;
  const int pw = FV_PLANE_ROWS * scale, ph = FV_PLANE_COLS * scale;
  const int width = pw + 2 * margin, height = 3 * (title + ph + 8) + legend + 2 * margin;
  return render_png(
      width, height,
      [&](cairo_t *cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        double y0 = margin;
        for (size_t k = 0; k < 3; ++k) {
          const fvexplain::TemplateComparison &t = x.templates[k];
          const int s = t.alignment.rowShift, u = t.alignment.columnShift;
          Picture pic(FV_PLANE_ROWS, FV_PLANE_COLS);
          for (int r = 0; r < FV_PLANE_ROWS; ++r) {
            for (int c = 0; c < FV_PLANE_COLS; ++c) {
              // The probe's [r - s][c - u] lies over the record's [r][c].
              const int pr = r - s, pc = c - u;
              // The shifted position can fall outside the probe plane, so the range test must come
              // before the lookup. With a row shift of 2, record row 0 would need probe row -2,
              // and the probe counts as empty there.
              const bool probe = pr >= 0 && pr < FV_PLANE_ROWS && pc >= 0 && pc < FV_PLANE_COLS &&
                                 x.probe_vein[static_cast<size_t>(pr * FV_PLANE_COLS + pc)] != 0;
              const bool record = x.record_vein[k][static_cast<size_t>(r * FV_PLANE_COLS + c)] != 0;
              const int px = FV_PLANE_ROWS - 1 - r;
              if (probe && record) {
                pic.set(px, c, 0.1, 0.1, 0.1);
              } else if (probe) {
                pic.set(px, c, 0.9, 0.15, 0.1);
              } else if (record) {
                pic.set(px, c, 0.15, 0.4, 0.95);
              } else {
                pic.set(px, c, 0.97, 0.97, 0.97);
              }
            }
          }
          cairo_set_source_rgb(cr, 0, 0, 0);
          char line[256];
          // The skeleton and direction parts are fixed point with 24 fraction bits, so 8388608
          // prints as 0.500.
          std::snprintf(line, sizeof line,
                        "template %zu, plane rows %+d, columns %+d: %.3f (skeleton %.3f px, "
                        "direction %.3f)%s",
                        k + 1, s, u, fv_distance_value(t.decision), t.skeleton / 16777216.0,
                        t.direction / 16777216.0, t.compared ? "" : ", not compared");
          text(cr, margin, y0 + 14, line, 11);
          pic.paint(cr, margin, y0 + title, scale);
          y0 += title + ph + 8;
        }
        // The names and the colours below share one order, and the colours repeat those set for
        // the pixels above; change them together.
        const char *names[] = {"probe only", "record only", "both"};
        const double colours[3][3] = {{0.9, 0.15, 0.1}, {0.15, 0.4, 0.95}, {0.1, 0.1, 0.1}};
        for (int i = 0; i < 3; ++i) {
          const double lx = margin + i * 150.0;
          cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
          cairo_rectangle(cr, lx, y0 + 4, 14, 14);
          cairo_fill(cr);
          cairo_set_source_rgb(cr, 0, 0, 0);
          text(cr, lx + 20, y0 + 16, names[i], 11);
        }
      },
      "alignment picture");
}

// The PNG is complete in memory before the file is written.
void write_alignment_picture(const fvexplain::PairExplanation &x, const std::string &png_path) {
  const std::vector<uint8_t> png = alignment_picture_png(x);
  write_file_atomic(png_path, png.data(), png.size(), Access::kShared, Naming::kDerived);
}

// Call this only when drawing is finished and no cairo object is alive, since cairo's shared state
// is torn down.
void release_drawing_caches() {
  cairo_debug_reset_static_data();
#ifdef FV_HAVE_FONTCONFIG
  // Comes after the cairo reset, because cairo's font caches may still hold fontconfig objects
  // until then.
  FcFini();
#endif
}

}  // namespace fvtool
