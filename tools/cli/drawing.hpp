// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Drawing helpers of the tool's pictures (cairo): a canvas rendered to PNG
// bytes, to SVG text or to both files, text, and the frame, ticks and axis
// titles of a plot.
#ifndef FINGERVEIN_TOOLS_DRAWING_HPP
#define FINGERVEIN_TOOLS_DRAWING_HPP

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/files.hpp"

namespace fvtool {

constexpr double kPi = 3.14159265358979323846;

using Drawing = std::function<void(cairo_t *)>;

// What `draw` draws on a width x height canvas, as PNG bytes (ToolError
// naming `what` when encoding fails) or as SVG text.
std::vector<uint8_t> render_png(int width, int height, const Drawing &draw,
                                const std::string &what);
std::string render_svg(int width, int height, const Drawing &draw);
// Writes it as PNG, and as SVG too when svg_path is not empty; both files
// are replaced atomically.  The SVG's name is derived from the PNG's, so it
// is never written through a symbolic link; neither is the PNG when its
// name is the command's own (Naming::kDerived).
void render(int width, int height, const Drawing &draw, const std::string &png_path,
            const std::string &svg_path, Naming png_naming = Naming::kGiven);

void text(cairo_t *cr, double x, double y, const std::string &s, double size = 12.0);
void text_centred(cairo_t *cr, double x, double y, const std::string &s, double size = 12.0);
double text_width(cairo_t *cr, const std::string &s, double size);

struct Frame {
  double left, top, width, height;
};

// The horizontal axis title under the frame and the vertical one, turned a
// quarter, at x_title from the left edge.
void axis_titles(cairo_t *cr, const Frame &f, int height, double x_title,
                 const std::string &x_label, double x_size, const std::string &y_label);
void axes_box(cairo_t *cr, const Frame &f);
// Grid line and tick mark at one position of the horizontal (x) or
// vertical (y) axis; major ticks are longer.
void tick_x(cairo_t *cr, const Frame &f, double x, bool major, bool grid);
void tick_y(cairo_t *cr, const Frame &f, double y, bool major, bool grid);
// A tick label right-aligned left of the vertical axis at height y.
void label_y(cairo_t *cr, const Frame &f, double y, const std::string &label);

}  // namespace fvtool

#endif
