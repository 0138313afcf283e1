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
#include <vector>

namespace fvsynth {

struct SynthParams {
  // --- finger -------------------------------------------------------------
  double finger_thickness = 0.72;  // mean finger thickness, fraction of the image height
  double thickness_spread = 0.06;  // per-finger relative variation of the thickness (+-)
  double taper = 0.10;             // relative loss of thickness across the image width
  double joint_brightness = 0.12;  // extra transmission at a knuckle (joint gap), fraction
  double texture = 0.06;           // low-frequency tissue inhomogeneity, fraction (+-)
  // --- veins --------------------------------------------------------------
  int main_veins_min = 3;       // main veins along the finger, at least
  int main_veins_max = 5;       // ... and at most
  int branches_min = 3;         // oblique branch veins per finger, at least
  int branches_max = 7;         // ... and at most
  double vein_width_min = 3.0;  // px, half-width of the thinnest main vein
  double vein_width_max = 6.5;  // px, half-width of the widest main vein
  double vein_contrast = 0.32;  // darkening at the centre of a main vein, fraction
  double scatter_blur = 1.6;    // px, sigma of the light scattering in tissue
  // --- capture-to-capture variation (uniform in +-range unless noted) -----
  double shift_along = 10.0;      // px, placement along the finger
  double shift_across = 5.0;      // px, placement across the finger
  double rotation_deg = 2.0;      // degrees, in-plane rotation
  double roll_deg = 5.0;          // degrees, roll about the finger's long axis
  double scale_spread = 0.02;     // relative change of scale (distance to the sensor)
  double bend = 2.0;              // px, change of the finger's bend at the image ends
  double gain_spread = 0.15;      // relative change of the illumination
  double gradient = 0.12;         // relative illumination slope along the finger
  double contrast_spread = 0.15;  // relative change of the vein contrast
  double focus_blur = 0.6;        // px, extra blur sigma, uniform in [0, focus_blur]
  double noise_sigma = 2.5;       // grey levels, sensor noise at mid-grey (shot noise)
};

// Renders capture `capture` of finger `finger` of the dataset `seed` as
// width x height 8-bit grey pixels, line after line (pixel (x, y) at
// y * width + x).  Throws std::invalid_argument for a size below 16 x 16,
// negative indices or inconsistent parameters.
std::vector<uint8_t> render_capture(uint64_t seed, int finger, int capture, int width, int height,
                                    const SynthParams &params = SynthParams());

// The deterministic sine and exponential the generator uses (exposed for
// tests): |error| below 1e-9 for sine; relative error below 1e-3 for
// exp(x) with -10 <= x <= 0.
double sine(double x);
double exp_neg(double x);

}  // namespace fvsynth

#endif
