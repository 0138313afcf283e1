// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Synthetic finger-vein captures; see synth.hpp for the model.
//
// Internal unit of length: the image height ("H units").  The finger frame
// has u along the finger (0 at the image centre) and theta, the angle of a
// point on the finger's cylinder (0 facing the camera); a vein point at
// angle theta projects to the relative position v = sin(theta + roll)
// across the finger, -1 and +1 being the edges.
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fvsynth {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRefHeight = 128.0;  // pixel lengths of SynthParams refer to this height
constexpr double kSpan = 2.4;         // the vein network covers u in [-kSpan, kSpan]
constexpr double kStep = 0.025;       // sampling step of a vein along u

// ---- deterministic random numbers ------------------------------------------

uint64_t splitmix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  double symmetric(double r) { return range(-r, r); }
  int irange(int lo, int hi) {  // inclusive
    return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // Approximately standard normal (Irwin-Hall sum of 12 uniforms).
  double normal() {
    double s = 0.0;
    for (int i = 0; i < 12; ++i) s += uniform();
    return s - 6.0;
  }

 private:
  uint64_t state_;
};

// Independent streams for one dataset, finger, capture and purpose.
uint64_t stream_seed(uint64_t seed, uint64_t finger, uint64_t capture, uint64_t purpose) {
  uint64_t h = splitmix(seed ^ 0x6A09E667F3BCC909ull);
  h = splitmix(h ^ (finger * 0x9E3779B97F4A7C15ull));
  h = splitmix(h ^ (capture * 0xC2B2AE3D27D4EB4Full));
  return splitmix(h ^ (purpose * 0x165667B19E3779F9ull));
}

enum Purpose : uint64_t {
  kFingerShape = 1,
  kVeinNetwork = 2,
  kTexture = 3,
  kPose = 4,
  kNoise = 5,
  kFramePose = 6,
  kFrameNoise = 7,
  kMisplaced = 8
};

// ---- arithmetic helpers (only + - * / and sqrt) ------------------------------

double clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

double cosine(double x) { return sine(x + kHalfPi); }

// Smooth compact bump: 1 at q = 0, 0 for |q| >= 1, Gaussian-like in between.
double bump(double q) {
  double a = q * q;
  if (a >= 1.0) return 0.0;
  double b = 1.0 - a;
  return b * b;
}

double smoothstep(double t) {
  t = clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// A smooth random wave: sum of three sinusoids with random frequencies.
struct Wave {
  double amp[3], freq[3], phase[3];
  void init(Rng &rng, double amplitude, double fmin, double fmax) {
    for (int k = 0; k < 3; ++k) {
      amp[k] = amplitude * rng.range(0.5, 1.0) / (k + 1);
      freq[k] = rng.range(fmin, fmax) * (k + 1);
      phase[k] = rng.range(0.0, kTwoPi);
    }
  }
  double at(double u) const {
    double s = 0.0;
    for (int k = 0; k < 3; ++k) s += amp[k] * sine(freq[k] * u + phase[k]);
    return s;
  }
};

// ---- the finger ------------------------------------------------------------

struct VeinPoint {
  double u, theta, width, dark;
};
using Vein = std::vector<VeinPoint>;

struct Finger {
  double thickness;  // H units
  double taper;      // relative thickness loss across the image width
  double centre;     // offset of the axis from the image centre, H units
  double bend;       // axis offset per u^2
  Wave outline;      // relative thickness wobble
  double joint_u[2];
  double joint_gain[2];
  double joint_width;
  int tex_cols, tex_rows;
  std::vector<double> tex;  // value-noise lattice over (u, v)
  std::vector<Vein> veins;
};

// theta of a main vein at u: a base angle and a slow wander.
struct MainPath {
  double theta0;
  Wave wander;
  Wave width_wave;
  Wave dark_wave;
  double width;
  double dark;
  double theta(double u) const { return clamp(theta0 + wander.at(u), -1.35, 1.35); }
};

Vein trace_main(const MainPath &m) {
  Vein v;
  const int steps = static_cast<int>(2.0 * kSpan / kStep + 0.5);
  for (int k = 0; k <= steps; ++k) {
    const double u = -kSpan + k * kStep;
    double w = m.width * (1.0 + m.width_wave.at(u));
    double d = m.dark * (1.0 + m.dark_wave.at(u));
    v.push_back({u, m.theta(u), w, clamp(d, 0.0, 0.9)});
  }
  return v;
}

Finger make_finger(uint64_t seed, int index, const SynthParams &p) {
  Finger f;
  Rng shape(stream_seed(seed, static_cast<uint64_t>(index), 0, kFingerShape));
  f.thickness = p.finger_thickness * (1.0 + shape.symmetric(p.thickness_spread));
  f.taper = p.taper;
  f.centre = shape.symmetric(0.03);
  f.bend = shape.symmetric(0.012);
  f.outline.init(shape, 0.025, 0.6, 1.6);
  f.joint_u[0] = shape.range(-1.05, -0.55);
  f.joint_u[1] = shape.range(0.55, 1.05);
  f.joint_gain[0] = p.joint_brightness * shape.range(0.6, 1.0);
  f.joint_gain[1] = p.joint_brightness * shape.range(0.6, 1.0);
  f.joint_width = shape.range(0.12, 0.2);

  Rng tex(stream_seed(seed, static_cast<uint64_t>(index), 0, kTexture));
  f.tex_cols = 26;  // lattice step 0.2 in u over [-2.6, 2.6]
  f.tex_rows = 9;   // lattice step 0.3 in v over [-1.2, 1.2]
  f.tex.resize(static_cast<size_t>(f.tex_cols * f.tex_rows));
  for (double &t : f.tex) t = tex.symmetric(1.0);

  Rng net(stream_seed(seed, static_cast<uint64_t>(index), 0, kVeinNetwork));
  const double wmin = p.vein_width_min / kRefHeight;
  const double wmax = p.vein_width_max / kRefHeight;
  const int mains = net.irange(p.main_veins_min, p.main_veins_max);
  std::vector<MainPath> paths(static_cast<size_t>(mains));
  for (int i = 0; i < mains; ++i) {
    MainPath &m = paths[static_cast<size_t>(i)];
    // Spread the main veins around the visible half of the finger.
    double slot = mains == 1 ? 0.0 : -0.7 + 1.4 * i / (mains - 1);
    m.theta0 = slot + net.symmetric(0.15);
    m.wander.init(net, p.vein_wander, 0.7, 2.2);
    m.width_wave.init(net, 0.22, 0.8, 2.5);
    m.dark_wave.init(net, 0.2, 0.6, 2.0);
    m.width = net.range(wmin, wmax);
    m.dark = p.vein_contrast * net.range(0.75, 1.15);
    f.veins.push_back(trace_main(m));
  }

  const int branches = net.irange(p.branches_min, p.branches_max);
  for (int b = 0; b < branches; ++b) {
    const MainPath &parent = paths[static_cast<size_t>(net.irange(0, mains - 1))];
    const double u0 = net.range(-1.9, 1.9);
    const double length = net.range(0.35, 1.2);
    const double dir = net.uniform() < 0.5 ? -1.0 : 1.0;
    const double u1 = u0 + dir * length;
    // Join a neighbouring main vein at u1, or wrap round towards an edge.
    double target;
    int join = net.irange(0, mains);  // mains = towards the edge
    if (join < mains && &paths[static_cast<size_t>(join)] != &parent) {
      target = paths[static_cast<size_t>(join)].theta(u1);
    } else {
      target = net.uniform() < 0.5 ? -1.5 : 1.5;
    }
    Wave wobble;
    wobble.init(net, 0.06, 2.0, 5.0);
    const double width = parent.width * net.range(0.45, 0.8);
    const double dark = parent.dark * net.range(0.55, 0.9);
    Vein v;
    const int steps = static_cast<int>(length / kStep) + 1;
    for (int k = 0; k <= steps; ++k) {
      double t = static_cast<double>(k) / steps;
      double u = u0 + dir * length * t;
      double s = smoothstep(t);
      double theta = parent.theta(u) * (1.0 - s) + target * s + wobble.at(u) * 4.0 * t * (1.0 - t);
      // Branches taper towards their free end.
      double taper = 1.0 - 0.35 * t;
      v.push_back({u, clamp(theta, -1.6, 1.6), width * taper, dark * taper});
    }
    f.veins.push_back(v);
  }
  return f;
}

// ---- one capture -----------------------------------------------------------

struct Pose {
  double dx, dy;        // shift, H units
  double cos_a, sin_a;  // in-plane rotation
  double roll;          // radians
  double scale;
  double bend;  // axis offset per u^2 added to the finger's own
  double gain, gradient;
  double contrast;
  double blur;  // total blur sigma, pixels
};

Pose make_pose(uint64_t seed, int finger, int capture, int height, const SynthParams &p) {
  Rng r(
      stream_seed(seed, static_cast<uint64_t>(finger), static_cast<uint64_t>(capture) + 1, kPose));
  // A misplaced capture: every placement range times misplaced_scale.  Its
  // own stream, so that the other draws stay those of a steady capture.
  double k = 1.0;
  if (p.misplaced_fraction > 0.0) {
    Rng m(stream_seed(seed, static_cast<uint64_t>(finger), static_cast<uint64_t>(capture) + 1,
                      kMisplaced));
    if (m.uniform() < p.misplaced_fraction) k = p.misplaced_scale;
  }
  Pose q;
  q.dx = r.symmetric(k * p.shift_along) / kRefHeight;
  q.dy = r.symmetric(k * p.shift_across) / kRefHeight;
  const double a = r.symmetric(k * p.rotation_deg) * kPi / 180.0;
  q.cos_a = cosine(a);
  q.sin_a = sine(a);
  q.roll = r.symmetric(k * p.roll_deg) * kPi / 180.0;
  q.scale = 1.0 + r.symmetric(k * p.scale_spread);
  q.bend = r.symmetric(k * p.bend) / kRefHeight / (1.25 * 1.25);
  q.gain = 1.0 + r.symmetric(p.gain_spread);
  q.gradient = r.symmetric(p.gradient);
  q.contrast = 1.0 + r.symmetric(p.contrast_spread);
  const double px = height / kRefHeight;
  q.blur = (p.scatter_blur + r.range(0.0, p.focus_blur)) * px;
  return q;
}

// Half-thickness and axis of the finger at u, under a pose.
struct Section {
  double centre, half;
};

Section section(const Finger &f, const Pose &q, double u, double aspect) {
  Section s;
  s.centre = f.centre + (f.bend + q.bend) * u * u;
  double rel = 1.0 + f.outline.at(u) - f.taper * u / aspect;
  s.half = 0.5 * f.thickness * rel;
  for (int j = 0; j < 2; ++j) s.half += 0.012 * bump((u - f.joint_u[j]) / f.joint_width);
  return s;
}

double texture_at(const Finger &f, double u, double v) {
  double gx = (u + 2.6) / 0.2;
  double gy = (v + 1.2) / 0.3;
  gx = clamp(gx, 0.0, f.tex_cols - 1.001);
  gy = clamp(gy, 0.0, f.tex_rows - 1.001);
  int ix = static_cast<int>(gx);
  int iy = static_cast<int>(gy);
  double fx = smoothstep(gx - ix);
  double fy = smoothstep(gy - iy);
  auto at = [&](int x, int y) { return f.tex[static_cast<size_t>(y * f.tex_cols + x)]; };
  double top = at(ix, iy) * (1.0 - fx) + at(ix + 1, iy) * fx;
  double bottom = at(ix, iy + 1) * (1.0 - fx) + at(ix + 1, iy + 1) * fx;
  return top * (1.0 - fy) + bottom * fy;
}

// Separable Gaussian blur with edge clamping.
void gaussian_blur(std::vector<double> &img, int w, int h, double sigma) {
  if (sigma <= 0.0) return;
  const int radius = static_cast<int>(3.0 * sigma) + 1;
  std::vector<double> k(static_cast<size_t>(2 * radius + 1));
  double sum = 0.0;
  for (int i = -radius; i <= radius; ++i) {
    double x = static_cast<double>(i) / sigma;
    double v = exp_neg(-0.5 * x * x);
    k[static_cast<size_t>(i + radius)] = v;
    sum += v;
  }
  for (double &v : k) v /= sum;
  std::vector<double> tmp(img.size());
  for (int y = 0; y < h; ++y) {
    const double *row = &img[static_cast<size_t>(y) * w];
    for (int x = 0; x < w; ++x) {
      double s = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        int xx = std::min(std::max(x + i, 0), w - 1);
        s += k[static_cast<size_t>(i + radius)] * row[xx];
      }
      tmp[static_cast<size_t>(y) * w + x] = s;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double s = 0.0;
      for (int i = -radius; i <= radius; ++i) {
        int yy = std::min(std::max(y + i, 0), h - 1);
        s += k[static_cast<size_t>(i + radius)] * tmp[static_cast<size_t>(yy) * w + x];
      }
      img[static_cast<size_t>(y) * w + x] = s;
    }
  }
}

void check(const SynthParams &p, int width, int height, int finger, int capture) {
  if (width < 16 || height < 16) throw std::invalid_argument("image size below 16 x 16");
  if (finger < 0 || capture < 0) throw std::invalid_argument("negative finger or capture index");
  if (p.main_veins_min < 1 || p.main_veins_max < p.main_veins_min || p.branches_min < 0 ||
      p.branches_max < p.branches_min)
    throw std::invalid_argument("inconsistent vein counts");
  if (!(p.finger_thickness > 0.05 && p.finger_thickness <= 1.5))
    throw std::invalid_argument("finger thickness out of range");
  if (!(p.vein_width_min > 0.0 && p.vein_width_max >= p.vein_width_min))
    throw std::invalid_argument("inconsistent vein widths");
  if (!(p.vein_wander >= 0.0 && p.vein_wander <= 1.5))
    throw std::invalid_argument("vein wander out of range");
  if (!(p.misplaced_fraction >= 0.0 && p.misplaced_fraction <= 1.0 && p.misplaced_scale >= 0.0 &&
        p.misplaced_scale <= 20.0))
    throw std::invalid_argument("misplaced captures out of range");
  if (p.scatter_blur < 0.0 || p.focus_blur < 0.0 || p.noise_sigma < 0.0 || p.scatter_blur > 20.0 ||
      p.focus_blur > 20.0)
    throw std::invalid_argument("blur or noise out of range");
}

// ---- where the rendered pixels lie -------------------------------------------
//
// The renderer works on a raster of output pixels and asks a view where each
// lies relative to the capture (crop) raster.  CropView is the capture
// itself; FrameView a larger frame holding the capture turned by the tilt,
// with the finger continued beyond it and ending in a rounded tip.

struct CropView {
  static constexpr bool kFrame = false;
  int width, height;  // the capture
  // Offset of pixel (x, y)'s centre from the capture's centre, H units.
  void position(int x, int y, double H, double &X, double &Y) const {
    X = (x + 0.5 - 0.5 * width) / H;
    Y = (y + 0.5 - 0.5 * height) / H;
  }
  // A point in capture pixel coordinates (pixel centres on integers) in
  // output pixel coordinates.
  void place(double cx, double cy, double &ox, double &oy) const {
    ox = cx;
    oy = cy;
  }
  // Position along the finger for the illumination slope, -0.5 .. 0.5 over
  // the capture.
  double along(int x, int /*y*/) const { return (x + 0.5) / width - 0.5; }
};

struct FrameView {
  static constexpr bool kFrame = true;
  int width, height;            // the frame
  int crop_width, crop_height;  // the capture
  double cx, cy;                // the capture's centre, frame coordinates
  double c, s;                  // cosine and sine of the tilt
  double u_end;                 // the fingertip's end on the finger axis, H units
  double cap;                   // length of the fingertip's rounding, H units
  double fall[2];               // illumination loss at the left and right frame end

  // Frame point (continuous coordinates) as an offset from the capture's
  // centre along and across the capture, pixels.
  void to_crop(double fx, double fy, double &dx, double &dy) const {
    const double ax = fx - cx, ay = fy - cy;
    dx = c * ax + s * ay;
    dy = c * ay - s * ax;
  }
  void position(int x, int y, double H, double &X, double &Y) const {
    double dx, dy;
    to_crop(x + 0.5, y + 0.5, dx, dy);
    X = dx / H;
    Y = dy / H;
  }
  void place(double px, double py, double &ox, double &oy) const {
    const double ax = px + 0.5 - 0.5 * crop_width, ay = py + 0.5 - 0.5 * crop_height;
    ox = cx + (c * ax - s * ay) - 0.5;
    oy = cy + (s * ax + c * ay) - 0.5;
  }
  // The capture's slope continues beyond it, limited to a frame of twice its
  // width.
  double along(int x, int y) const {
    double dx, dy;
    to_crop(x + 0.5, y + 0.5, dx, dy);
    return clamp(dx / crop_width, -1.0, 1.0);
  }
  // Beyond the capture the light falls off towards the frame ends, fully
  // half a capture width past its end.
  double falloff(int x, int y) const {
    double dx, dy;
    to_crop(x + 0.5, y + 0.5, dx, dy);
    const double half = 0.5 * crop_width;
    const double beyond = (dx < 0.0 ? -dx : dx) - half;
    if (beyond <= 0.0) return 1.0;
    return 1.0 - fall[dx < 0.0 ? 0 : 1] * smoothstep(beyond / half);
  }
  // Relative half-thickness at axis coordinate u: an elliptic rounding over
  // the last `cap` before the fingertip's end, nothing beyond.
  double tip(double u) const {
    const double t = (u - (u_end - cap)) / cap;
    if (t <= 0.0) return 1.0;
    if (t >= 1.0) return 0.0;
    return std::sqrt(1.0 - t * t);
  }
};

template <class View>
Section section_in(const Finger &f, const Pose &q, const View &view, double u, double aspect) {
  Section s = section(f, q, u, aspect);
  if constexpr (View::kFrame) s.half *= view.tip(u);
  return s;
}

// Renders a capture of finger f in pose q on the raster of `view`.  width x
// height is the capture's size (the pose and all lengths refer to it).
template <class View>
std::vector<uint8_t> render(const Finger &f, const Pose &q, const SynthParams &p, int width,
                            int height, const View &view, uint64_t noise_seed) {
  const double H = height;
  const double aspect = static_cast<double>(width) / height;
  const int ow = view.width, oh = view.height;
  const size_t n = static_cast<size_t>(ow) * static_cast<size_t>(oh);

  // 1. Tissue: transmitted light through the finger's cross-section.
  const double background = 14.0;
  const double edge = 55.0;
  const double middle = 175.0;
  std::vector<double> light(n);
  for (int y = 0; y < oh; ++y) {
    for (int x = 0; x < ow; ++x) {
      double X, Y;
      view.position(x, y, H, X, Y);
      X -= q.dx;
      Y -= q.dy;
      const double u = (q.cos_a * X + q.sin_a * Y) / q.scale;
      const double w = (-q.sin_a * X + q.cos_a * Y) / q.scale;
      const Section s = section_in(f, q, view, u, aspect);
      double value = background;
      if (!View::kFrame || s.half > 0.0) {
        const double v = (w - s.centre) / s.half;
        const double a = 1.0 - v * v;
        if (a > 0.0) {
          // Path length through a round finger: sqrt(1 - v^2); soft rim.
          const double path = std::sqrt(a);
          double tissue = edge + (middle - edge) * path;
          for (int j = 0; j < 2; ++j) {
            tissue *= 1.0 + f.joint_gain[j] * bump((u - f.joint_u[j]) / f.joint_width);
          }
          tissue *= 1.0 + p.texture * texture_at(f, u, v);
          const double rim = smoothstep(a / 0.12);
          value = background + (tissue - background) * rim;
        }
      }
      light[static_cast<size_t>(y) * ow + x] = value;
    }
  }

  // 2. Veins: each vein darkens the light by its absorption profile.  Within
  // one vein the strongest absorption of its segments counts, so joints of
  // consecutive segments do not darken twice; different veins multiply.
  std::vector<double> absorb(n, 0.0);
  for (const Vein &vein : f.veins) {
    int bx0 = ow, by0 = oh, bx1 = -1, by1 = -1;
    double px = 0.0, py = 0.0, pr = 0.0, pd = 0.0;
    bool have_prev = false;
    for (const VeinPoint &pt : vein) {
      const double ang = pt.theta + q.roll;
      const double facing = cosine(ang);
      bool hidden = ang <= -kHalfPi || ang >= kHalfPi || facing <= 0.05;
      if constexpr (View::kFrame) hidden = hidden || pt.u >= view.u_end;
      if (hidden) {
        have_prev = false;
        continue;
      }
      const Section s = section_in(f, q, view, pt.u, aspect);
      const double v = sine(ang);
      const double w = s.centre + v * s.half;
      const double X = q.scale * (q.cos_a * pt.u - q.sin_a * w) + q.dx;
      const double Y = q.scale * (q.sin_a * pt.u + q.cos_a * w) + q.dy;
      double cx, cy;
      view.place(X * H + 0.5 * width - 0.5, Y * H + 0.5 * height - 0.5, cx, cy);
      // Veins seen towards the edge lie under more tissue: fainter.
      const double r = pt.width * H * q.scale * (0.7 + 0.3 * facing);
      double d = pt.dark * q.contrast * std::sqrt(facing);
      // ... and they fade out in the fingertip.
      // The network ends at |u| = kSpan, which a frame may show: fade it out
      // there rather than cut it.
      if constexpr (View::kFrame) {
        d *= smoothstep((view.u_end - pt.u) / view.cap);
        d *= smoothstep((kSpan - (pt.u < 0.0 ? -pt.u : pt.u)) / 0.4);
      }
      if (have_prev) {
        const double rad = std::max(r, pr);
        const int x0 = std::max(0, static_cast<int>(std::min(px, cx) - rad) - 1);
        const int x1 = std::min(ow - 1, static_cast<int>(std::max(px, cx) + rad) + 1);
        const int y0 = std::max(0, static_cast<int>(std::min(py, cy) - rad) - 1);
        const int y1 = std::min(oh - 1, static_cast<int>(std::max(py, cy) + rad) + 1);
        const double ex = cx - px, ey = cy - py;
        const double len2 = ex * ex + ey * ey;
        for (int yy = y0; yy <= y1; ++yy) {
          for (int xx = x0; xx <= x1; ++xx) {
            double t = len2 > 0.0 ? ((xx - px) * ex + (yy - py) * ey) / len2 : 0.0;
            t = clamp(t, 0.0, 1.0);
            const double ddx = xx - (px + t * ex), ddy = yy - (py + t * ey);
            const double dist = std::sqrt(ddx * ddx + ddy * ddy);
            const double rr = pr + t * (r - pr);
            const double dk = pd + t * (d - pd);
            const double value = dk * bump(dist / rr);
            double &cell = absorb[static_cast<size_t>(yy) * ow + xx];
            if (value > cell) cell = value;
          }
        }
        if (x1 >= x0 && y1 >= y0) {
          bx0 = std::min(bx0, x0);
          by0 = std::min(by0, y0);
          bx1 = std::max(bx1, x1);
          by1 = std::max(by1, y1);
        }
      }
      px = cx;
      py = cy;
      pr = r;
      pd = d;
      have_prev = true;
    }
    for (int yy = by0; yy <= by1; ++yy) {
      for (int xx = bx0; xx <= bx1; ++xx) {
        double &cell = absorb[static_cast<size_t>(yy) * ow + xx];
        double &l = light[static_cast<size_t>(yy) * ow + xx];
        l = background + (l - background) * (1.0 - cell);
        cell = 0.0;
      }
    }
  }

  // 3. Scattering in tissue and focus blur.
  gaussian_blur(light, ow, oh, q.blur);

  // 4. Illumination and sensor: gain, slope along the finger, shot noise,
  // quantisation with saturation.
  Rng noise(noise_seed);
  std::vector<uint8_t> out(n);
  for (int y = 0; y < oh; ++y) {
    for (int x = 0; x < ow; ++x) {
      const double rel = view.along(x, y);
      double value = light[static_cast<size_t>(y) * ow + x] * q.gain * (1.0 + q.gradient * rel);
      if constexpr (View::kFrame) value *= view.falloff(x, y);
      const double sigma = p.noise_sigma * std::sqrt(0.25 + 0.75 * value / 128.0);
      value += sigma * noise.normal();
      value = clamp(value, 0.0, 255.0);
      const int level = static_cast<int>(value + 0.5);
      out[static_cast<size_t>(y) * ow + x] = static_cast<uint8_t>(level > 255 ? 255 : level);
    }
  }
  return out;
}

// The point of the finger's axis at u as an offset from the capture's centre,
// pixels.
void axis_point(const Finger &f, const Pose &q, double u, int width, int height, double &ax,
                double &ay) {
  const double H = height;
  const Section s = section(f, q, u, static_cast<double>(width) / height);
  ax = (q.scale * (q.cos_a * u - q.sin_a * s.centre) + q.dx) * H;
  ay = (q.scale * (q.sin_a * u + q.cos_a * s.centre) + q.dy) * H;
}

int round_half_away(double x) { return static_cast<int>(x >= 0.0 ? x + 0.5 : x - 0.5); }

void check_frame(const FrameParams &fp, int crop_width, int crop_height, int width, int height) {
  if (width < crop_width || height < crop_height)
    throw std::invalid_argument("frame smaller than the finger region");
  if (width > 8000 || height > 8000) throw std::invalid_argument("frame above 8000 pixels");
  if (!(fp.tilt_deg >= 0.0 && fp.tilt_deg <= 45.0))
    throw std::invalid_argument("tilt out of range (0 to 45 degrees)");
  if (!(fp.shift_across >= 0.0 && fp.shift_across <= 1.0))
    throw std::invalid_argument("frame shift out of range (0 to 1)");
  if (!(fp.tip_min >= 0.0 && fp.tip_max >= fp.tip_min && fp.tip_max <= 1e5))
    throw std::invalid_argument("inconsistent fingertip distances");
  if (!(fp.falloff_min >= 0.0 && fp.falloff_max >= fp.falloff_min && fp.falloff_max < 1.0))
    throw std::invalid_argument("inconsistent illumination falloff");
}

}  // namespace

double sine(double x) {
  // Reduce to [-pi, pi], then fold into [-pi/2, pi/2].
  double k = x / kTwoPi;
  double n = static_cast<double>(static_cast<int64_t>(k >= 0.0 ? k + 0.5 : k - 0.5));
  x -= n * kTwoPi;
  if (x > kHalfPi) x = kPi - x;
  if (x < -kHalfPi) x = -kPi - x;
  const double x2 = x * x;
  return x * (1.0 + x2 * (-1.0 / 6.0 +
                          x2 * (1.0 / 120.0 +
                                x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0 +
                                                            x2 * (-1.0 / 39916800.0 +
                                                                  x2 * (1.0 / 6227020800.0 -
                                                                        x2 / 1307674368000.0)))))));
}

double exp_neg(double x) {
  if (x >= 0.0) return 1.0;
  if (x < -40.0) return 0.0;
  // (1 + x / 2^16)^(2^16) by repeated squaring.
  double y = 1.0 + x / 65536.0;
  for (int i = 0; i < 16; ++i) y *= y;
  return y;
}

std::vector<uint8_t> render_capture(uint64_t seed, int finger, int capture, int width, int height,
                                    const SynthParams &p) {
  check(p, width, height, finger, capture);
  const Finger f = make_finger(seed, finger, p);
  const Pose q = make_pose(seed, finger, capture, height, p);
  return render(
      f, q, p, width, height, CropView{width, height},
      stream_seed(seed, static_cast<uint64_t>(finger), static_cast<uint64_t>(capture) + 1, kNoise));
}

void frame_size(int crop_width, int crop_height, const FrameParams &frame, int &width,
                int &height) {
  const int along = 2 * crop_width, across = (5 * crop_height) / 2;
  width = frame.width > 0 ? frame.width : (frame.along_height ? across : along);
  height = frame.height > 0 ? frame.height : (frame.along_height ? along : across);
}

FrameCapture render_frame(uint64_t seed, int finger, int capture, int crop_width, int crop_height,
                          const SynthParams &p, const FrameParams &fp, int edge_step) {
  check(p, crop_width, crop_height, finger, capture);
  int out_w, out_h;
  frame_size(crop_width, crop_height, fp, out_w, out_h);
  // The frame with the finger along the width; turned at the end when the
  // sensor delivers it along the height.
  const int fw = fp.along_height ? out_h : out_w;
  const int fh = fp.along_height ? out_w : out_h;
  check_frame(fp, crop_width, crop_height, fw, fh);
  const Finger f = make_finger(seed, finger, p);
  const Pose q = make_pose(seed, finger, capture, crop_height, p);
  const double H = crop_height;

  // Placement of this capture in the frame, from a stream of its own so that
  // the capture's pose stays that of render_capture().
  Rng r(stream_seed(seed, static_cast<uint64_t>(finger), static_cast<uint64_t>(capture) + 1,
                    kFramePose));
  const double tilt = r.symmetric(fp.tilt_deg);
  const int free_rows = (fh - crop_height) / 2;
  const int shift = round_half_away(r.symmetric(fp.shift_across * free_rows));
  const double tip_gap = r.range(fp.tip_min, fp.tip_max) / kRefHeight;
  const double fall_left = r.range(fp.falloff_min, fp.falloff_max);
  const double fall_right = r.range(fp.falloff_min, fp.falloff_max);

  FrameView view;
  view.width = fw;
  view.height = fh;
  view.crop_width = crop_width;
  view.crop_height = crop_height;
  const int crop_x = (fw - crop_width) / 2;
  const int crop_y = free_rows + shift;
  view.cx = crop_x + 0.5 * crop_width;
  view.cy = crop_y + 0.5 * crop_height;
  view.s = sine(tilt * kPi / 180.0);
  view.c = std::sqrt(1.0 - view.s * view.s);  // exactly 1 without tilt
  view.u_end = 0.5 * crop_width / H + tip_gap;
  view.cap = 0.6 * f.thickness;
  view.fall[0] = fall_left;
  view.fall[1] = fall_right;

  FrameCapture out;
  out.pixels = render(f, q, p, crop_width, crop_height, view,
                      stream_seed(seed, static_cast<uint64_t>(finger),
                                  static_cast<uint64_t>(capture) + 1, kFrameNoise));

  FrameGeometry &g = out.geometry;
  g.width = out_w;
  g.height = out_h;
  g.along_height = fp.along_height;
  g.crop_x = crop_x;
  g.crop_y = crop_y;
  g.crop_width = crop_width;
  g.crop_height = crop_height;
  g.tilt_deg = tilt;
  g.centre_x = view.cx;
  g.centre_y = view.cy;
  auto to_frame = [&](double ax, double ay, double &fx, double &fy) {
    fx = view.cx + (view.c * ax - view.s * ay);
    fy = view.cy + (view.s * ax + view.c * ay);
  };
  const double corner[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  for (int k = 0; k < 4; ++k) {
    to_frame(corner[k][0] * crop_width, corner[k][1] * crop_height, g.corners[k][0],
             g.corners[k][1]);
  }
  // The axis crosses the capture's middle column at the u where its offset
  // along the capture is 0; a few fixed-point steps find it (the rotation
  // is small).
  double u = -q.dx / q.scale;
  double ax = 0.0, ay = 0.0;
  for (int k = 0; k < 6; ++k) {
    axis_point(f, q, u, crop_width, crop_height, ax, ay);
    u -= ax / H / (q.scale * q.cos_a);
  }
  axis_point(f, q, u, crop_width, crop_height, ax, ay);
  to_frame(0.0, ay, g.axis_x, g.axis_y);
  axis_point(f, q, view.u_end, crop_width, crop_height, ax, ay);
  to_frame(ax, ay, g.tip_x, g.tip_y);
  g.tip_in_frame = g.tip_x >= 0.0 && g.tip_x < fw && g.tip_y >= 0.0 && g.tip_y < fh;

  // Edges: the finger is where the tissue model sees |v| < 1.
  const double aspect = static_cast<double>(crop_width) / crop_height;
  auto inside = [&](double fx, double fy) {
    double dx, dy;
    view.to_crop(fx, fy, dx, dy);
    const double X = dx / H - q.dx, Y = dy / H - q.dy;
    const double uu = (q.cos_a * X + q.sin_a * Y) / q.scale;
    const double w = (-q.sin_a * X + q.cos_a * Y) / q.scale;
    const Section s = section_in(f, q, view, uu, aspect);
    if (!(s.half > 0.0)) return false;
    const double v = (w - s.centre) / s.half;
    return 1.0 - v * v > 0.0;
  };
  for (int x = 0; edge_step > 0 && x < fw; x += edge_step) {
    FrameGeometry::Edge e{x, -1.0, -1.0};
    for (int k = 0; k < 4 * fh; ++k) {
      const double fy = 0.125 + 0.25 * k;
      if (inside(x + 0.5, fy)) {
        if (e.top < 0.0) e.top = fy;
        e.bottom = fy;
      }
    }
    g.edges.push_back(e);
  }
  if (fp.along_height) {
    // A quarter clockwise: the left (hand) side comes to the top, the tip
    // towards the bottom.  Delivered pixel (x, y) is pixel (y, fh - 1 - x)
    // of the frame along the width.
    std::vector<uint8_t> turned(out.pixels.size());
    for (int y = 0; y < out_h; ++y) {
      for (int x = 0; x < out_w; ++x) {
        turned[static_cast<size_t>(y) * out_w + x] =
            out.pixels[static_cast<size_t>(fh - 1 - x) * fw + y];
      }
    }
    out.pixels = std::move(turned);
  }
  return out;
}

std::vector<uint8_t> render_noise_frame(uint64_t seed, int finger, int capture, int width,
                                        int height) {
  if (width < 16 || height < 16) throw std::invalid_argument("image size below 16 x 16");
  if (width > 8000 || height > 8000) throw std::invalid_argument("frame above 8000 pixels");
  if (finger < 0 || capture < 0) throw std::invalid_argument("negative finger or capture index");
  Rng r(stream_seed(seed, static_cast<uint64_t>(finger), static_cast<uint64_t>(capture) + 1,
                    kFrameNoise));
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (uint8_t &v : out) v = static_cast<uint8_t>(r.next() >> 56);
  return out;
}

namespace {

// A frame of width x height with the given tilt and fingertip range (pixel
// lengths of a 128-high image), the other FrameParams at their defaults.
FrameParams frame_of(int width, int height, double tilt, double tip_min, double tip_max) {
  FrameParams f;
  f.width = width;
  f.height = height;
  f.tilt_deg = tilt;
  f.tip_min = tip_min;
  f.tip_max = tip_max;
  return f;
}

std::vector<SensorGeometry> make_sensor_geometries() {
  std::vector<SensorGeometry> all;
  const SynthParams model = variation("harsh");
  all.push_back({"along-width", 320, 128, model, FrameParams(), false});
  // 640 x 480 delivered: 480 along the finger, 640 across it.  The finger
  // (138 px thick) lies near the middle, nearly upright; its tip ends 22 to
  // 67 px beyond the region, inside the frame.
  all.push_back({"along-height", 320, 192, model, frame_of(640, 480, 3.0, 15.0, 45.0), false});
  all.back().frame.along_height = true;
  all.back().frame.shift_across = 0.15;
  // 320 x 240: a 115 px thick finger, out of both ends (its rounding starts
  // beyond the frame).
  all.push_back({"low-res", 256, 160, model, frame_of(320, 240, 4.0, 96.0, 160.0), false});
  // 665 x 250: the region is the frame's height, and the finger 1.08 to 1.16
  // times as thick (a little less towards the tip), so that its edges lie at
  // or beyond the border along most of its length; nearly level, out of both
  // ends.
  all.push_back({"fills-frame", 560, 250, model, frame_of(665, 250, 1.5, 110.0, 200.0), false});
  all.back().params.finger_thickness = 1.12;
  all.back().params.thickness_spread = 0.04;
  all.push_back({"noise", 320, 128, model, frame_of(2048, 1024, 0.0, 0.0, 0.0), true});
  return all;
}

}  // namespace

SynthParams variation(const std::string &name) {
  SynthParams p;
  if (name == "calibrated") return p;
  if (name != "faint" && name != "harsh") throw std::invalid_argument("unknown variation " + name);
  // faint: the whole finger in the image, a sparse network of thin, faint
  // veins that hardly wander, on a quiet sensor.
  p.finger_thickness = 0.72;
  p.branches_min = 4;
  p.branches_max = 6;
  p.vein_contrast = 0.15;
  p.vein_wander = 0.08;
  p.rotation_deg = 0.8;
  p.roll_deg = 2.5;
  p.noise_sigma = 1.0;
  p.misplaced_fraction = 0.1;
  if (name == "faint") return p;
  p.branches_min = 3;
  p.branches_max = 7;
  p.vein_width_min = 3.0;
  p.vein_width_max = 6.5;
  p.vein_contrast = 0.32;
  p.vein_wander = 0.32;
  p.shift_along = 10.0;
  p.shift_across = 5.0;
  p.rotation_deg = 2.0;
  p.roll_deg = 5.0;
  p.scale_spread = 0.02;
  p.bend = 2.0;
  p.noise_sigma = 2.5;
  p.misplaced_fraction = 0.0;
  p.misplaced_scale = 1.0;
  return p;
}

const std::vector<std::string> &variation_names() {
  static const std::vector<std::string> names = {"calibrated", "faint", "harsh"};
  return names;
}

const std::vector<SensorGeometry> &sensor_geometries() {
  static const std::vector<SensorGeometry> all = make_sensor_geometries();
  return all;
}

const SensorGeometry *sensor_geometry(const std::string &name) {
  for (const SensorGeometry &g : sensor_geometries())
    if (name == g.name) return &g;
  return nullptr;
}

}  // namespace fvsynth
