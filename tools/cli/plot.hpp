// Pictures drawn with cairo: the template view of `show`, and the DET curve
// ROC curve and score histograms of `eval` (PNG and SVG), the planes and
// alignments of `explain`.
#ifndef FINGERVEIN_TOOLS_PLOT_HPP
#define FINGERVEIN_TOOLS_PLOT_HPP

#include <string>
#include <vector>

#include "cli/image_io.hpp"
#include "cli/templates.hpp"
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

// DET curve: FNMR against FMR on logarithmic axes, the library's operating
// point marked.  Writes png_path and the same name with .svg.
struct DetPoint {
  double fmr;
  double fnmr;
};
void write_det_plot(const std::vector<DetPoint> &curve, const DetPoint &operating, double eer,
                    const std::string &png_path);
// ROC curve: true match rate (1 - FNMR, linear) against FMR (logarithmic),
// with the operating point and the smallest FMR that impostor_pairs can
// measure.  Writes png_path and the same name with .svg.
void write_roc_plot(const std::vector<DetPoint> &curve, const DetPoint &operating,
                    size_t impostor_pairs, const std::string &png_path);

// Genuine and impostor decision-distance histograms with the threshold.
// Writes png_path and the same name with .svg.  The ROC curve and the
// histograms are written under names derived from the DET curve's
// (plot_files), never through a symbolic link.
void write_histogram(const std::vector<double> &genuine, const std::vector<double> &impostor,
                     double threshold, const std::string &png_path);

// The files of the plots of `eval --plot DET.png`: the DET curve, the ROC
// curve (DET_roc.png) and the histograms (DET_hist.png), each as PNG and
// SVG, in that order.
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
// atomically, never through a symbolic link (the name is explain's own).
void write_alignment_picture(const fvexplain::PairExplanation &x, const std::string &png_path);

// Releases the font caches of the drawing library (call once, at exit).
void release_drawing_caches();

}  // namespace fvtool

#endif
