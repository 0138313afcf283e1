// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Synthetic near-infrared finger-vein captures.
//
// The generator models a transmission sensor: near-infrared light passes
// through the finger and the camera sees the finger bright in the middle
// (short path through tissue) and dark at the edges, with the veins as dark,
// blurred lines because haemoglobin absorbs the light and tissue scatters it.
// The finger lies along the image width.
//
// A finger is a fixed random vein network on a cylinder: a few main veins
// run along the finger and wander around it, branches leave them obliquely
// and either join a neighbour or wrap round towards the edge.  A capture
// places that finger in front of the sensor with a random shift, a small
// in-plane rotation, a roll about the long axis (veins move across the
// finger non-uniformly, and those near the edge fade), a small change of
// scale and bend, and random illumination, vein contrast, focus blur and
// sensor noise.
//
// Everything is deterministic for (seed, finger, capture, size, params) and
// bit-identical across platforms: an own 64-bit integer generator, double
// arithmetic limited to + - * / and sqrt (sine and exponential are own
// polynomials of those), no contraction into fused multiply-add, and
// quantisation to 8-bit at the end.
//
// Lengths: all lengths below are in pixels of an image 128 pixels high and
// scale with the image height (a 256-high image has veins twice as wide).
// The vein network of a finger does not depend on the image size.
#ifndef FINGERVEIN_TOOLS_SYNTH_HPP
#define FINGERVEIN_TOOLS_SYNTH_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace fvsynth {

// The defaults are the calibrated variation: with them the default dataset
// (50 fingers x 6 captures, seed 7, 320 x 128) gives genuine and impostor
// decision distances, failures to enrol and false non-matches inside the 95 %
// intervals measured on real captures of finger-guided sensors, located in
// their frames, and impostor distances as far apart as theirs (the procedure
// is scripts/calibrate.sh, docs/calibration.md).  A capture is then what the
// finger localisation crops from a real frame: the middle of the finger (its
// width is 4/3 of the image height), so the finger's outline lies outside the
// image, and a dense, wandering vein network that differs from finger to
// finger.  variation() gives them by name, and the earlier variations.
struct SynthParams {
  // --- finger -------------------------------------------------------------
  double finger_thickness = 1.33;  // mean finger thickness, fraction of the image height
  double thickness_spread = 0.06;  // per-finger relative variation of the thickness (+-)
  double taper = 0.10;             // relative loss of thickness across the image width
  double joint_brightness = 0.12;  // extra transmission at a knuckle (joint gap), fraction
  double texture = 0.06;           // low-frequency tissue inhomogeneity, fraction (+-)
  // --- veins --------------------------------------------------------------
  int main_veins_min = 3;       // main veins along the finger, at least
  int main_veins_max = 5;       // ... and at most
  int branches_min = 10;        // oblique branch veins per finger, at least
  int branches_max = 16;        // ... and at most
  double vein_width_min = 2.0;  // px, half-width of the thinnest main vein
  double vein_width_max = 4.0;  // px, half-width of the widest main vein
  double vein_contrast = 0.28;  // darkening at the centre of a main vein, fraction
  double scatter_blur = 1.6;    // px, sigma of the light scattering in tissue
  double vein_wander = 0.32;    // radians, how far a main vein wanders round the finger
  // --- capture-to-capture variation (uniform in +-range unless noted) -----
  double shift_along = 4.0;       // px, placement along the finger
  double shift_across = 2.0;      // px, placement across the finger
  double rotation_deg = 2.0;      // degrees, in-plane rotation
  double roll_deg = 5.0;          // degrees, roll about the finger's long axis
  double scale_spread = 0.01;     // relative change of scale (distance to the sensor)
  double bend = 1.0;              // px, change of the finger's bend at the image ends
  double gain_spread = 0.15;      // relative change of the illumination
  double gradient = 0.12;         // relative illumination slope along the finger
  double contrast_spread = 0.15;  // relative change of the vein contrast
  double focus_blur = 0.6;        // px, extra blur sigma, uniform in [0, focus_blur]
  double noise_sigma = 2.0;       // grey levels, sensor noise at mid-grey (shot noise)
  // A fraction of the captures is misplaced: for those every placement
  // range above (shift, rotation, roll, scale, bend) is this many times
  // wider.
  double misplaced_fraction = 0.02;
  double misplaced_scale = 6.0;
};

// A named model: "calibrated" (SynthParams()); "faint" (the defaults
// calibrated against the earlier finger localisation: the whole finger with
// its outline in the image, fewer, fainter veins that hardly wander, steadier
// placement with a tenth of the captures misplaced, less noise); "harsh" (the
// first defaults: the whole finger, wider placement changes, rotation +-2 and
// roll +-5 degrees, no misplaced captures, wider and darker veins, more
// noise).  std::invalid_argument for another name.
SynthParams variation(const std::string &name);
const std::vector<std::string> &variation_names();

// Renders capture `capture` of finger `finger` of the dataset `seed` as
// width x height 8-bit grey pixels, line after line (pixel (x, y) at
// y * width + x).  Throws std::invalid_argument for a size below 16 x 16,
// negative indices or inconsistent parameters.
std::vector<uint8_t> render_capture(uint64_t seed, int finger, int capture, int width, int height,
                                    const SynthParams &params = SynthParams());

// ---- full-frame captures ----------------------------------------------------
//
// A full-frame sensor sees more than the finger region: the finger lies
// across a larger frame with dark background above and below it, at a
// height and tilt that change from capture to capture, reaching out of the
// frame on the hand side and, for some captures, ending inside the frame in
// a rounded fingertip.  The illumination falls off towards the frame ends.
//
// The finger region of a frame is the capture render_capture() gives for the
// same seed, finger, capture, crop size and SynthParams: the same finger and
// the same pose (shift, rotation, roll, scale, bend, illumination, contrast,
// blur), continued along the finger and rendered directly in the frame, so
// only the sensor noise differs (and, within the blur's reach of the
// region's border, what lies beyond it; where the fingertip ends less than
// its rounding, 0.6 finger thicknesses, beyond the region, the rounding
// reaches into it).  With the default model the finger is 4/3 of the
// region's height thick, so the frame shows its outline above and below the
// region.  The crop rectangle is placed with its top-left corner on whole
// pixels and turned by the tilt about its centre.
//
// Frame coordinates are continuous: pixel (i, j) covers [i, i + 1) x
// [j, j + 1), rows grow downwards.  A positive tilt turns the finger
// clockwise on screen, so that it descends towards the fingertip (the
// fingertip is on the right, where the finger thins).
//
// A sensor may deliver the finger along the frame's height instead
// (along_height): the frame is rendered as above, with the finger along the
// width, and turned a quarter clockwise, so that the hand side is at the top
// and the fingertip towards the bottom.  Its geometry is given in the frame
// before the turn (the delivered frame turned back a quarter anticlockwise).
struct FrameParams {
  int width = 0;   // frame width in pixels; 0: twice the crop width (along the height:
                   // 5/2 of the crop height)
  int height = 0;  // frame height in pixels; 0: 5/2 of the crop height (along the height:
                   // twice the crop width)
  bool along_height = false;  // the finger runs along the frame's height, tip towards the bottom
  double tilt_deg = 8.0;      // degrees, tilt of the finger in the frame (+-)
  double shift_across = 0.3;  // vertical placement, fraction of the free rows (+-)
  double tip_min = 25.0;      // px, shortest distance from the crop's end to the fingertip
  double tip_max = 256.0;     // px, longest distance (pixel lengths as in SynthParams)
  double falloff_min = 0.15;  // least illumination loss at a frame end beyond the crop
  double falloff_max = 0.45;  // largest loss
};

// Ground truth of one full frame, in frame coordinates: of the delivered
// frame, or with along_height of that frame turned back a quarter
// anticlockwise (height x width pixels, the finger along the width and its
// tip on the right).
struct FrameGeometry {
  int width = 0, height = 0;              // delivered frame size
  bool along_height = false;              // delivered turned a quarter clockwise
  int crop_x = 0, crop_y = 0;             // top-left corner of the crop rectangle before the tilt
  int crop_width = 0, crop_height = 0;    // crop size
  double tilt_deg = 0.0;                  // tilt about the crop rectangle's centre
  double centre_x = 0.0, centre_y = 0.0;  // crop rectangle's centre
  double corners[4][2] = {};  // crop corners: top-left, top-right, bottom-right, bottom-left
  double axis_x = 0.0, axis_y = 0.0;  // the finger's axis where it crosses the crop's middle column
  double tip_x = 0.0, tip_y = 0.0;    // the fingertip's end on the axis (may lie outside)
  bool tip_in_frame = false;
  // Finger edges in sampled columns: the first and last finger row (0.25 px
  // steps) in column x (its centre x + 0.5); top = bottom = -1 where the
  // column holds no finger.
  struct Edge {
    int x;
    double top, bottom;
  };
  std::vector<Edge> edges;
};

struct FrameCapture {
  std::vector<uint8_t> pixels;  // geometry.width x geometry.height, line after line
  FrameGeometry geometry;
};

// Resolves the frame size for a crop size (the defaults of FrameParams).
void frame_size(int crop_width, int crop_height, const FrameParams &frame, int &width, int &height);

// Renders capture `capture` of finger `finger` as a full frame whose finger
// region is the crop_width x crop_height capture of render_capture() (see
// above).  Edges are sampled every `edge_step` columns (0: none).  Throws
// std::invalid_argument as render_capture() does, and for a frame smaller
// than the crop or inconsistent frame parameters.
FrameCapture render_frame(uint64_t seed, int finger, int capture, int crop_width, int crop_height,
                          const SynthParams &params = SynthParams(),
                          const FrameParams &frame = FrameParams(), int edge_step = 8);

// A frame of uniform noise, every pixel independent and equally likely to
// take any grey level: no finger at all.  Deterministic for (seed, finger,
// capture, size).  Throws std::invalid_argument for a size below 16 x 16 or
// above 8000, or negative indices.
std::vector<uint8_t> render_noise_frame(uint64_t seed, int finger, int capture, int width,
                                        int height);

// ---- sensor geometries ------------------------------------------------------
//
// Full frames as some kinds of sensor deliver them, each a finger region
// size, model changes and frame parameters (the names are those of
// `synth --sensor`):
//   along-width   640 x 320, the finger along the width (the FrameParams
//                 defaults for a 320 x 128 region);
//   along-height  640 x 480, the finger along the height, hand side at the
//                 top, fingertip inside the frame towards the bottom;
//   low-res       320 x 240, the finger along the width across half the
//                 frame's height and out of both ends;
//   fills-frame   665 x 250, a finger 1.08 to 1.16 times as thick as the
//                 frame is high, so that both edges lie at or beyond the
//                 frame's border along most of its length, out of both ends;
//   noise         2048 x 1024 frames of uniform noise, no finger.
// Their model is the harsh variation, which they were made for.
struct SensorGeometry {
  const char *name;
  int crop_width, crop_height;  // the finger region (no meaning for noise)
  SynthParams params;           // the model: variation("harsh") with this geometry's changes
  FrameParams frame;
  bool noise;  // frames of uniform noise (render_noise_frame), no finger
};

// The geometry of that name, or nullptr.
const SensorGeometry *sensor_geometry(const std::string &name);
// All geometries, in the order above.
const std::vector<SensorGeometry> &sensor_geometries();

// The deterministic sine and exponential the generator uses (exposed for
// tests): |error| below 1e-9 for sine; relative error below 1e-3 for
// exp(x) with -10 <= x <= 0.
double sine(double x);
double exp_neg(double x);

}  // namespace fvsynth

#endif
