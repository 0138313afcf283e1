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

enum Purpose : uint64_t { kFingerShape = 1, kVeinNetwork = 2, kTexture = 3, kPose = 4, kNoise = 5 };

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
    m.wander.init(net, 0.32, 0.7, 2.2);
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
  Pose q;
  q.dx = r.symmetric(p.shift_along) / kRefHeight;
  q.dy = r.symmetric(p.shift_across) / kRefHeight;
  const double a = r.symmetric(p.rotation_deg) * kPi / 180.0;
  q.cos_a = cosine(a);
  q.sin_a = sine(a);
  q.roll = r.symmetric(p.roll_deg) * kPi / 180.0;
  q.scale = 1.0 + r.symmetric(p.scale_spread);
  q.bend = r.symmetric(p.bend) / kRefHeight / (1.25 * 1.25);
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
  if (p.scatter_blur < 0.0 || p.focus_blur < 0.0 || p.noise_sigma < 0.0 || p.scatter_blur > 20.0 ||
      p.focus_blur > 20.0)
    throw std::invalid_argument("blur or noise out of range");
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
  const double H = height;
  const double aspect = static_cast<double>(width) / height;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);

  // 1. Tissue: transmitted light through the finger's cross-section.
  const double background = 14.0;
  const double edge = 55.0;
  const double middle = 175.0;
  std::vector<double> light(n);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double X = (x + 0.5 - 0.5 * width) / H - q.dx;
      const double Y = (y + 0.5 - 0.5 * height) / H - q.dy;
      const double u = (q.cos_a * X + q.sin_a * Y) / q.scale;
      const double w = (-q.sin_a * X + q.cos_a * Y) / q.scale;
      const Section s = section(f, q, u, aspect);
      const double v = (w - s.centre) / s.half;
      double value = background;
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
      light[static_cast<size_t>(y) * width + x] = value;
    }
  }

  // 2. Veins: each vein darkens the light by its absorption profile.  Within
  // one vein the strongest absorption of its segments counts, so joints of
  // consecutive segments do not darken twice; different veins multiply.
  std::vector<double> absorb(n, 0.0);
  for (const Vein &vein : f.veins) {
    int bx0 = width, by0 = height, bx1 = -1, by1 = -1;
    double px = 0.0, py = 0.0, pr = 0.0, pd = 0.0;
    bool have_prev = false;
    for (const VeinPoint &pt : vein) {
      const double ang = pt.theta + q.roll;
      const double facing = cosine(ang);
      if (ang <= -kHalfPi || ang >= kHalfPi || facing <= 0.05) {
        have_prev = false;
        continue;
      }
      const Section s = section(f, q, pt.u, aspect);
      const double v = sine(ang);
      const double w = s.centre + v * s.half;
      const double X = q.scale * (q.cos_a * pt.u - q.sin_a * w) + q.dx;
      const double Y = q.scale * (q.sin_a * pt.u + q.cos_a * w) + q.dy;
      const double cx = X * H + 0.5 * width - 0.5;
      const double cy = Y * H + 0.5 * height - 0.5;
      // Veins seen towards the edge lie under more tissue: fainter.
      const double r = pt.width * H * q.scale * (0.7 + 0.3 * facing);
      const double d = pt.dark * q.contrast * std::sqrt(facing);
      if (have_prev) {
        const double rad = std::max(r, pr);
        const int x0 = std::max(0, static_cast<int>(std::min(px, cx) - rad) - 1);
        const int x1 = std::min(width - 1, static_cast<int>(std::max(px, cx) + rad) + 1);
        const int y0 = std::max(0, static_cast<int>(std::min(py, cy) - rad) - 1);
        const int y1 = std::min(height - 1, static_cast<int>(std::max(py, cy) + rad) + 1);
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
            double &cell = absorb[static_cast<size_t>(yy) * width + xx];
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
        double &cell = absorb[static_cast<size_t>(yy) * width + xx];
        double &l = light[static_cast<size_t>(yy) * width + xx];
        l = background + (l - background) * (1.0 - cell);
        cell = 0.0;
      }
    }
  }

  // 3. Scattering in tissue and focus blur.
  gaussian_blur(light, width, height, q.blur);

  // 4. Illumination and sensor: gain, slope along the finger, shot noise,
  // quantisation with saturation.
  Rng noise(
      stream_seed(seed, static_cast<uint64_t>(finger), static_cast<uint64_t>(capture) + 1, kNoise));
  std::vector<uint8_t> out(n);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double rel = (x + 0.5) / width - 0.5;
      double value = light[static_cast<size_t>(y) * width + x] * q.gain * (1.0 + q.gradient * rel);
      const double sigma = p.noise_sigma * std::sqrt(0.25 + 0.75 * value / 128.0);
      value += sigma * noise.normal();
      value = clamp(value, 0.0, 255.0);
      const int level = static_cast<int>(value + 0.5);
      out[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(level > 255 ? 255 : level);
    }
  }
  return out;
}

}  // namespace fvsynth
