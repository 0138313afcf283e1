// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/drawing.hpp"

#include <cairo-svg.h>

#include "cli/common.hpp"
#include "cli/files.hpp"

namespace fvtool {

namespace {

// Draws through cairo into memory and then writes whole files, so one drawing function can give
// PNG bytes, SVG text or both. This callback gets cairo's output in pieces and appends them to the
// byte vector passed as closure, which must outlive the stream. The text and axis helpers use
// canvas units with y growing downwards, and leave their font, colour and line width set in the
// context.
cairo_status_t append_stream(void *closure, const unsigned char *data, unsigned int length) {
  auto *out = static_cast<std::vector<uint8_t> *>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// cairo clears a new RGB24 surface to zero, which is black, so draw has to paint its own
// background. An unusable surface, as from a negative size, shows up in the status of the PNG
// write.
std::vector<uint8_t> render_png(int width, int height, const Drawing &draw,
                                const std::string &what) {
  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t *cr = cairo_create(img);
  draw(cr);
  cairo_destroy(cr);
  std::vector<uint8_t> png;
  const cairo_status_t st = cairo_surface_write_to_png_stream(img, append_stream, &png);
  cairo_surface_destroy(img);
  if (st != CAIRO_STATUS_SUCCESS) throw ToolError(what + ": PNG encoding failed");
  return png;
}

std::string render_svg(int width, int height, const Drawing &draw) {
  std::vector<uint8_t> svg;
  cairo_surface_t *vec = cairo_svg_surface_create_for_stream(append_stream, &svg, width, height);
  cairo_t *vc = cairo_create(vec);
  draw(vc);
  cairo_destroy(vc);
  // Finishing the surface sends the end of the document to the stream, so svg is complete only
  // after this.
  cairo_surface_finish(vec);
  cairo_surface_destroy(vec);
  return std::string(svg.begin(), svg.end());
}

void render(int width, int height, const Drawing &draw, const std::string &png_path,
            const std::string &svg_path, Naming png_naming) {
  // draw runs again for the SVG, so it must give the same picture each time. Encoding the PNG
  // first means that a failed encoding leaves both files untouched.
  const std::vector<uint8_t> png = render_png(width, height, draw, png_path);
  if (!svg_path.empty()) {
    const std::string svg = render_svg(width, height, draw);
    write_file_atomic(svg_path, svg.data(), svg.size(), Access::kShared, Naming::kDerived);
  }
  write_file_atomic(png_path, png.data(), png.size(), Access::kShared, png_naming);
}

void text(cairo_t *cr, double x, double y, const std::string &s, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

void text_centred(cairo_t *cr, double x, double y, const std::string &s, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // Centres the ink, not the advance: with x = 100, a width of 40 and a bearing of 2, the pen
  // starts at 78 and the ink spans 80 to 120.
  cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y);
  cairo_show_text(cr, s.c_str());
}

double text_width(cairo_t *cr, const std::string &s, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

void axis_titles(cairo_t *cr, const Frame &f, int height, double x_title,
                 const std::string &x_label, double x_size, const std::string &y_label) {
  text_centred(cr, f.left + f.width / 2, height - 16, x_label, x_size);
  cairo_save(cr);
  // Moving the origin before turning lets the title be centred at 0, 0 and read upwards; save and
  // restore keep the turn out of later drawing.
  cairo_translate(cr, x_title, f.top + f.height / 2);
  cairo_rotate(cr, -kPi / 2);
  text_centred(cr, 0, 0, y_label, 12);
  cairo_restore(cr);
}

void axes_box(cairo_t *cr, const Frame &f) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, f.left, f.top, f.width, f.height);
  cairo_stroke(cr);
}

// Belongs before the curves when grid is set, since the grid line crosses the whole frame and
// would cover them. The mark points outwards, below the frame.
void tick_x(cairo_t *cr, const Frame &f, double x, bool major, bool grid) {
  if (grid) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, x, f.top);
    cairo_line_to(cr, x, f.top + f.height);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, x, f.top + f.height);
  cairo_line_to(cr, x, f.top + f.height + (major ? 6 : 3));
  cairo_stroke(cr);
}

void tick_y(cairo_t *cr, const Frame &f, double y, bool major, bool grid) {
  if (grid) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, f.left, y);
    cairo_line_to(cr, f.left + f.width, y);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, f.left, y);
  cairo_line_to(cr, f.left - (major ? 6 : 3), y);
  cairo_stroke(cr);
}

void label_y(cairo_t *cr, const Frame &f, double y, const std::string &label) {
  cairo_text_extents_t e;
  cairo_set_font_size(cr, 11);
  cairo_text_extents(cr, label.c_str(), &e);
  // With f.left = 60, a width of 20 and a bearing of 1, the pen starts at 30 and the ink ends at
  // 51, 3 units clear of a major tick. Adding 4 to y lowers the baseline so the label sits about
  // level with its tick.
  text(cr, f.left - 9 - e.width - e.x_bearing, y + 4, label, 11);
}

}  // namespace fvtool
