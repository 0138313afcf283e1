// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Pictures drawn with cairo: the template view of `show`, the DET curve,
// ROC curve and score histograms of `eval` (PNG and SVG; cli/eval_plots.cpp),
// the planes and alignments of `explain`.
#ifndef FINGERVEIN_TOOLS_PLOT_HPP
#define FINGERVEIN_TOOLS_PLOT_HPP

#include <string>
#include <vector>

#include "cli/image_io.hpp"
#include "cli/templates.hpp"
#include "eval/scores.hpp"
#include "explain/explain.hpp"
#include "roi/roi.hpp"

namespace fvtool {

// The direction map (a colour per direction code, dimmed) with the skeleton
// on top, in the image's orientation (finger along the width), enlarged by
// scale; with a source image, a second panel shows the image resampled to
// the 160 x 64 plane with the skeleton over it.  Writes a PNG atomically.
void write_template_view(const Planes &planes, const Grey *source, int scale,
                         const std::string &png_path);

// Bilinear resampling of an image to width x height (pixel centres aligned).
Grey resample(const Grey &image, int width, int height);

// The error curves of an evaluation: the DET curve's points, the decision
// distances and the figures marked on the plots.
struct ErrorCurves {
  std::vector<fveval::DetPoint> curve;               // from (0, 1) below every distance
  std::vector<double> genuine, impostor;             // decision distances
  double threshold = 0.0;                            // the library's
  double operating_fmr = 0.0, operating_fnmr = 0.0;  // at that threshold
  bool eer_resolved = false;
  double eer = 0.0, eer_threshold = 0.0;
  // Error versus discard: (fraction of the genuine pairs discarded, FNMR of
  // the rest) from 0 on, for the lowest quality first.
  std::vector<std::pair<double, double>> discard;
};

// DET curve: FNMR against FMR on normal-deviate (probit) axes, ticks in
// percent, down to the smallest rate the pairs can measure; points with a
// rate of 0 in a strip of their own beyond a break of the axis.  The
// library's threshold, the EER point and the FMR targets (1 %, 0.1 %) are
// marked, with a legend.  Writes png_path and the same name with .svg; the
// _svg form gives the SVG text alone.
void write_det_plot(const ErrorCurves &c, const std::string &png_path);
std::string det_plot_svg(const ErrorCurves &c);
// ROC curve: true match rate (1 - FNMR, linear) against FMR (logarithmic,
// down to the smallest measurable FMR; FMR 0 in a strip of its own), the
// threshold being the decision distance.
void write_roc_plot(const ErrorCurves &c, const std::string &png_path);
std::string roc_plot_svg(const ErrorCurves &c);
// Genuine and impostor decision-distance histograms with the threshold, on
// the decision distance (the score file's score is its negative).  The ROC
// curve and the histograms are written under names derived from the DET
// curve's (plot_files), never through a symbolic link.
void write_histogram(const ErrorCurves &c, const std::string &png_path);
std::string histogram_svg(const ErrorCurves &c);

// Error versus discard (ISO/IEC 29794-1): FNMR at the threshold against
// the fraction of genuine pairs discarded, those of the lowest quality
// first; a quality score that predicts nothing gives a flat curve.
void write_discard_plot(const ErrorCurves &c, const std::string &png_path);
std::string discard_plot_svg(const ErrorCurves &c);

// The files of the plots of `eval --plot DET.png`: the DET curve, the ROC
// curve (DET_roc.png), the histograms (DET_hist.png) and the
// error-versus-discard curve (DET_discard.png), each as PNG and SVG, in
// that order.
std::vector<std::string> plot_files(const std::string &det_png);

// A full frame with what finger localisation found in it: the upper and
// lower edge points of the kept columns (green), strong columns rejected as
// outliers or outside the present span (red), the fitted edges (cyan) and
// midline (yellow) over the span, and the outline of the crop (orange).
// Drawn as far as the analysis got, so that a failure shows why.  Writes a
// PNG atomically.
void write_roi_overlay(const Grey &frame, const fvroi::RoiResult &result,
                       const std::string &png_path);

// A plane of extraction as an 8-bit grey image in the image's orientation
// (plane element [r][c] at x = rows - 1 - r, y = c; the rotated image thus
// comes back as the source image).  Grey planes show grey levels (clipped
// to 0..255; the unsigned words after the guided filter, whose negative
// values read as large ones, show white there), the curvature plane is
// stretched to its 99th percentile, direction codes k show as 32 k + 16, binary
// planes as 0 and 255 as stored.
Grey plane_image(const fvexplain::Plane &plane);

// Every plane of an extraction on one sheet, enlarged, titled, direction
// codes in colour.  Writes a PNG atomically, never through a symbolic link
// (the name is explain's own, in its output directory).
void write_contact_sheet(const fvexplain::Extraction &e, const std::string &source,
                         const std::string &png_path);

// The probe's skeleton over each of the record's three templates at the
// alignment the stages found, one panel per template.  Writes a PNG
// atomically, never through a symbolic link (the name is explain's own);
// the _png form gives its bytes.
void write_alignment_picture(const fvexplain::PairExplanation &x, const std::string &png_path);
std::vector<uint8_t> alignment_picture_png(const fvexplain::PairExplanation &x);

// Releases the font caches of the drawing library (call once, at exit).
void release_drawing_caches();

}  // namespace fvtool

#endif
