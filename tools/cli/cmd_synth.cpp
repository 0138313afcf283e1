// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `fingervein synth`: writes a synthetic dataset of near-infrared finger
// captures (see synth/synth.hpp for the model and its parameters).
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dataset.hpp"
#include "cli/image_io.hpp"
#include "synth/synth.hpp"

namespace fvtool {

namespace {

struct SynthOptions {
  std::string out;
  int fingers = 10;
  int captures = 6;
  uint64_t seed = 1;
  int width = 320;
  int height = 128;
  std::string format = "png";
  fvsynth::SynthParams params;
  bool full_frame = false;
  fvsynth::FrameParams frame;
  std::string crops;   // with --full-frame: also write the finger-region captures here
  std::string sensor;  // a named sensor geometry (implies --full-frame)
  std::string variation = "calibrated";  // the model's named defaults (--variation)
  bool noise = false;                    // frames of uniform noise, no finger (--sensor noise)
};

// The named sensor geometry's values for every option not given.
void apply_sensor(SynthOptions &o, const CLI::App &sub) {
  const fvsynth::SensorGeometry *s = fvsynth::sensor_geometry(o.sensor);
  if (s == nullptr) throw ToolError("synth: unknown sensor geometry " + o.sensor);
  auto unset = [&sub](const char *name) { return sub.count(name) == 0; };
  if (unset("--width")) o.width = s->crop_width;
  if (unset("--height")) o.height = s->crop_height;
  if (unset("--frame-width")) o.frame.width = s->frame.width;
  if (unset("--frame-height")) o.frame.height = s->frame.height;
  if (unset("--tilt")) o.frame.tilt_deg = s->frame.tilt_deg;
  if (unset("--frame-shift")) o.frame.shift_across = s->frame.shift_across;
  if (unset("--tip-min")) o.frame.tip_min = s->frame.tip_min;
  if (unset("--tip-max")) o.frame.tip_max = s->frame.tip_max;
  if (unset("--along-height")) o.frame.along_height = s->frame.along_height;
  o.noise = s->noise;
  o.full_frame = true;
}

nlohmann::json params_json(const SynthOptions &o) {
  const fvsynth::SynthParams &p = o.params;
  return {{"seed", o.seed},
          {"variation", o.variation},
          {"fingers", o.fingers},
          {"captures", o.captures},
          {"width", o.width},
          {"height", o.height},
          {"format", o.format},
          {"finger_thickness", p.finger_thickness},
          {"thickness_spread", p.thickness_spread},
          {"taper", p.taper},
          {"joint_brightness", p.joint_brightness},
          {"texture", p.texture},
          {"main_veins_min", p.main_veins_min},
          {"main_veins_max", p.main_veins_max},
          {"branches_min", p.branches_min},
          {"branches_max", p.branches_max},
          {"vein_width_min", p.vein_width_min},
          {"vein_width_max", p.vein_width_max},
          {"vein_contrast", p.vein_contrast},
          {"scatter_blur", p.scatter_blur},
          {"vein_wander", p.vein_wander},
          {"shift_along", p.shift_along},
          {"shift_across", p.shift_across},
          {"rotation_deg", p.rotation_deg},
          {"roll_deg", p.roll_deg},
          {"scale_spread", p.scale_spread},
          {"bend", p.bend},
          {"gain_spread", p.gain_spread},
          {"gradient", p.gradient},
          {"contrast_spread", p.contrast_spread},
          {"focus_blur", p.focus_blur},
          {"noise_sigma", p.noise_sigma},
          {"misplaced_fraction", p.misplaced_fraction},
          {"misplaced_scale", p.misplaced_scale}};
}

// The sensor geometry's name, or null without --sensor.
nlohmann::json sensor_json(const SynthOptions &o) {
  return o.sensor.empty() ? nlohmann::json() : nlohmann::json(o.sensor);
}

nlohmann::json frame_params_json(const SynthOptions &o) {
  const fvsynth::FrameParams &fp = o.frame;
  int fw = 0, fh = 0;
  fvsynth::frame_size(o.width, o.height, fp, fw, fh);
  if (o.noise) return {{"frame_width", fw}, {"frame_height", fh}, {"sensor", sensor_json(o)}};
  return {{"frame_width", fw},
          {"frame_height", fh},
          {"sensor", sensor_json(o)},
          {"along_height", fp.along_height},
          {"tilt_deg", fp.tilt_deg},
          {"frame_shift", fp.shift_across},
          {"tip_min", fp.tip_min},
          {"tip_max", fp.tip_max},
          {"falloff_min", fp.falloff_min},
          {"falloff_max", fp.falloff_max},
          {"crops", o.crops}};
}

// Ground truth of one frame for frames.json; lengths rounded to 1/1000 px.
nlohmann::json geometry_json(const std::string &name, int finger, int capture,
                             const fvsynth::FrameGeometry &g) {
  auto r3 = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  nlohmann::json corners = nlohmann::json::array();
  for (const auto &c : g.corners) corners.push_back({r3(c[0]), r3(c[1])});
  nlohmann::json edges = nlohmann::json::array();
  for (const auto &e : g.edges) edges.push_back({e.x, r3(e.top), r3(e.bottom)});
  return {{"name", name},
          {"finger", finger},
          {"capture", capture},
          {"tilt_deg", r3(g.tilt_deg)},
          {"crop_x", g.crop_x},
          {"crop_y", g.crop_y},
          {"crop_centre", {r3(g.centre_x), r3(g.centre_y)}},
          {"crop_corners", corners},
          {"axis", {r3(g.axis_x), r3(g.axis_y)}},
          {"centre_offset", r3(g.axis_y - 0.5 * g.height)},
          {"tip", {r3(g.tip_x), r3(g.tip_y)}},
          {"tip_in_frame", g.tip_in_frame},
          {"edges", edges}};
}

// True when path lies inside (or is) dir, compared as absolute paths.
bool lies_within(const std::string &path, const std::string &dir) {
  const std::filesystem::path p = std::filesystem::absolute(path).lexically_normal();
  const std::filesystem::path d = std::filesystem::absolute(dir).lexically_normal();
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
    if (di->empty()) continue;  // the trailing "" of "dir/"
    if (pi == p.end() || *pi != *di) return false;
  }
  return true;
}

int run_synth(const Globals &g, const SynthOptions &o) {
  if (!o.crops.empty() && !o.full_frame) throw ToolError("synth: --crops needs --full-frame");
  if (!o.crops.empty() && (o.crops == o.out || file_identity(o.crops) == file_identity(o.out) ||
                           lies_within(o.crops, o.out) || lies_within(o.out, o.crops)))
    throw ToolError("synth: --crops must be a directory apart from the output directory");
  if (!o.crops.empty() && o.noise) throw ToolError("synth: noise frames have no finger region");
  const size_t total = static_cast<size_t>(o.fingers) * static_cast<size_t>(o.captures);
  int fw = o.width, fh = o.height;
  if (o.full_frame) fvsynth::frame_size(o.width, o.height, o.frame, fw, fh);
  // Reject bad parameters before writing anything.
  try {
    if (o.noise) {
      (void)fvsynth::render_noise_frame(o.seed, 0, 0, fw, fh);
    } else {
      (void)fvsynth::render_capture(o.seed, 0, 0, o.width, o.height, o.params);
    }
    if (o.full_frame && !o.noise)
      (void)fvsynth::render_frame(o.seed, 0, 0, o.width, o.height, o.params, o.frame);
  } catch (const std::invalid_argument &e) {
    throw ToolError(std::string("synth: ") + e.what());
  }
  // A dataset appears whole or not at all: it is written into a staging
  // directory renamed into place at the end, and an output directory that
  // already holds files is refused (images of two runs, or a manifest of
  // another run, must never mix).
  StagedDirectory out_dir(o.out);
  std::unique_ptr<StagedDirectory> crops_dir;
  if (!o.crops.empty()) crops_dir = std::make_unique<StagedDirectory>(o.crops);
  const std::string ext = o.format == "bmp8" ? "bmp" : o.format;
  std::vector<nlohmann::json> frames(o.full_frame ? total : 0);
  const double t0 = now_seconds();
  Progress progress("synthesising", total);
  parallel_for(
      total, thread_count(g.threads),
      [&](size_t i) {
        const int f = static_cast<int>(i / static_cast<size_t>(o.captures));
        const int c = static_cast<int>(i % static_cast<size_t>(o.captures));
        const std::string name = capture_name(f, c) + "." + ext;
        Grey img;
        if (o.noise) {
          img.width = fw;
          img.height = fh;
          img.pixels = fvsynth::render_noise_frame(o.seed, f, c, fw, fh);
          frames[i] = {{"name", name}, {"finger", f}, {"capture", c}, {"finger_present", false}};
        } else if (o.full_frame) {
          fvsynth::FrameCapture frame =
              fvsynth::render_frame(o.seed, f, c, o.width, o.height, o.params, o.frame);
          img.width = frame.geometry.width;
          img.height = frame.geometry.height;
          img.pixels = std::move(frame.pixels);
          frames[i] = geometry_json(name, f, c, frame.geometry);
          if (!o.crops.empty()) {
            Grey crop;
            crop.width = o.width;
            crop.height = o.height;
            crop.pixels = fvsynth::render_capture(o.seed, f, c, o.width, o.height, o.params);
            save_grey(join_path(crops_dir->path(), name), crop, o.format);
          }
        } else {
          img.width = o.width;
          img.height = o.height;
          img.pixels = fvsynth::render_capture(o.seed, f, c, o.width, o.height, o.params);
        }
        save_grey(join_path(out_dir.path(), name), img, o.format);
      },
      &progress);
  progress.finish();
  nlohmann::json params = params_json(o);
  if (o.full_frame) {
    params["full_frame"] = frame_params_json(o);
    nlohmann::json manifest = {
        {"frame_width", fw}, {"frame_height", fh}, {"sensor", sensor_json(o)}};
    if (o.noise) {
      manifest["finger_present"] = false;
    } else {
      manifest["crop_width"] = o.width;
      manifest["crop_height"] = o.height;
      manifest["along_height"] = o.frame.along_height;
      manifest["coordinates"] =
          std::string(o.frame.along_height
                          ? "of the frame turned a quarter anticlockwise (frame_height x "
                            "frame_width pixels, the finger along the width); "
                          : "") +
          "continuous: pixel (i, j) covers [i, i+1) x [j, j+1), rows grow downwards; a positive "
          "tilt turns the finger clockwise on screen; the fingertip is on the right";
    }
    // One line per capture, so that the manifest reads and greps easily.
    std::string text = manifest.dump(1);
    text.erase(text.size() - 2);  // "\n}"
    text += ",\n \"captures\": [";
    for (size_t i = 0; i < frames.size(); ++i) text += (i ? ",\n  " : "\n  ") + frames[i].dump();
    text += "\n ]\n}\n";
    write_file_atomic(join_path(out_dir.path(), "frames.json"), text);
  }
  write_file_atomic(join_path(out_dir.path(), "synth.json"), params.dump(2) + "\n");
  if (crops_dir) crops_dir->commit();
  out_dir.commit();
  say("wrote %zu %s (%d fingers x %d captures, %d x %d, seed %llu) to %s in %.1f s\n", total,
      o.noise ? "noise frames" : (o.full_frame ? "full frames" : "images"), o.fingers, o.captures,
      fw, fh, static_cast<unsigned long long>(o.seed), o.out.c_str(), now_seconds() - t0);
  return kOk;
}

}  // namespace

void register_synth(CLI::App &app, const Globals &globals, Registry &registry) {
  auto o = std::make_shared<SynthOptions>();
  CLI::App *sub = app.add_subcommand(
      "synth",
      "Write synthetic near-infrared finger-vein captures f0000_c0.png ... (fingers and "
      "captures counted from 0), and synth.json with the parameters.  Each finger has its "
      "own vein network; each capture varies in placement, rotation, roll, illumination, "
      "vein contrast, blur and noise.  Deterministic for a seed.  Pixel lengths refer to an "
      "image 128 pixels high and scale with --height.  With --full-frame each capture is "
      "the finger lying across a larger frame (--frame-width x --frame-height) as a "
      "full-frame sensor sees it, and frames.json holds the ground-truth geometry; the "
      "finger region is the capture written without --full-frame (same seed and options), "
      "which --crops DIR writes alongside.  --sensor NAME writes the full frames of a kind "
      "of sensor (its own region and frame sizes, finger and placement; options given "
      "explicitly still apply).");
  sub->add_option("-o,--output", o->out, "Output directory (created if needed)")->required();
  sub->add_option("--fingers", o->fingers, "Number of fingers")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  sub->add_option("--captures", o->captures, "Captures per finger")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  sub->add_option("--seed", o->seed, "Dataset seed")->capture_default_str();
  sub->add_option("--width", o->width, "Image width in pixels (along the finger)")
      ->check(CLI::Range(81, 4000))
      ->capture_default_str();
  sub->add_option("--height", o->height, "Image height in pixels (across the finger)")
      ->check(CLI::Range(33, 4000))
      ->capture_default_str();
  sub->add_option("--format", o->format,
                  "Image file format (bmp: 24-bit, bmp8: 8-bit grey palette; both .bmp)")
      ->check(CLI::IsMember({"png", "bmp", "bmp8", "jpg", "pgm"}))
      ->capture_default_str();
  const char *group = "Generator model";
  sub->add_option("--variation", o->variation,
                  "Named defaults of the model options below: calibrated (the finger's middle, "
                  "as the localisation crops it, with veins and captures that vary as real "
                  "captures of finger-guided sensors do: docs/calibration.md), faint (the "
                  "earlier calibration: the whole finger, fewer and fainter veins) or harsh (the "
                  "first defaults: the whole finger, wider placement changes, darker veins, more "
                  "noise); options given explicitly still apply")
      ->check(CLI::IsMember(fvsynth::variation_names()))
      ->capture_default_str()
      ->group(group);
  // Every model option, so that a preset sets those not given.
  auto fields = std::make_shared<
      std::vector<std::function<void(const CLI::App &, const fvsynth::SynthParams &)>>>();
  auto opt = [&](const char *name, double fvsynth::SynthParams::*field, const char *help) {
    sub->add_option(name, o->params.*field, help)->capture_default_str()->group(group);
    fields->push_back([o, name, field](const CLI::App &cmd, const fvsynth::SynthParams &preset) {
      if (cmd.count(name) == 0) o->params.*field = preset.*field;
    });
  };
  auto iopt = [&](const char *name, int fvsynth::SynthParams::*field, const char *help) {
    sub->add_option(name, o->params.*field, help)->capture_default_str()->group(group);
    fields->push_back([o, name, field](const CLI::App &cmd, const fvsynth::SynthParams &preset) {
      if (cmd.count(name) == 0) o->params.*field = preset.*field;
    });
  };
  opt("--finger-thickness", &fvsynth::SynthParams::finger_thickness,
      "Mean finger thickness, fraction of the height");
  opt("--thickness-spread", &fvsynth::SynthParams::thickness_spread,
      "Per-finger relative thickness variation (+-)");
  opt("--taper", &fvsynth::SynthParams::taper, "Relative thickness loss across the image width");
  opt("--joint-brightness", &fvsynth::SynthParams::joint_brightness,
      "Extra light through a knuckle, fraction");
  opt("--texture", &fvsynth::SynthParams::texture,
      "Low-frequency tissue inhomogeneity, fraction (+-)");
  iopt("--main-veins-min", &fvsynth::SynthParams::main_veins_min,
       "Fewest main veins along a finger");
  iopt("--main-veins-max", &fvsynth::SynthParams::main_veins_max, "Most main veins along a finger");
  iopt("--branches-min", &fvsynth::SynthParams::branches_min,
       "Fewest oblique branch veins per finger");
  iopt("--branches-max", &fvsynth::SynthParams::branches_max,
       "Most oblique branch veins per finger");
  opt("--vein-width-min", &fvsynth::SynthParams::vein_width_min,
      "Half-width of the thinnest main vein, px");
  opt("--vein-width-max", &fvsynth::SynthParams::vein_width_max,
      "Half-width of the widest main vein, px");
  opt("--vein-contrast", &fvsynth::SynthParams::vein_contrast,
      "Darkening at a main vein's centre, fraction");
  opt("--scatter-blur", &fvsynth::SynthParams::scatter_blur,
      "Sigma of light scattering in tissue, px");
  opt("--vein-wander", &fvsynth::SynthParams::vein_wander,
      "How far a main vein wanders round the finger, radians");
  opt("--shift-along", &fvsynth::SynthParams::shift_along,
      "Capture placement along the finger, +-px");
  opt("--shift-across", &fvsynth::SynthParams::shift_across,
      "Capture placement across the finger, +-px");
  opt("--rotation", &fvsynth::SynthParams::rotation_deg,
      "In-plane rotation per capture, +-degrees");
  opt("--roll", &fvsynth::SynthParams::roll_deg,
      "Roll about the finger's axis per capture, +-degrees");
  opt("--scale-spread", &fvsynth::SynthParams::scale_spread,
      "Relative scale change per capture (+-)");
  opt("--bend", &fvsynth::SynthParams::bend, "Change of the finger's bend at the image ends, +-px");
  opt("--gain-spread", &fvsynth::SynthParams::gain_spread,
      "Relative illumination change per capture (+-)");
  opt("--gradient", &fvsynth::SynthParams::gradient,
      "Illumination slope along the finger, relative (+-)");
  opt("--contrast-spread", &fvsynth::SynthParams::contrast_spread,
      "Relative vein contrast change per capture (+-)");
  opt("--focus-blur", &fvsynth::SynthParams::focus_blur,
      "Extra blur sigma per capture, uniform 0..this, px");
  opt("--noise", &fvsynth::SynthParams::noise_sigma, "Sensor noise sigma at mid-grey, grey levels");
  opt("--misplaced-fraction", &fvsynth::SynthParams::misplaced_fraction,
      "Fraction of the captures that are misplaced: their placement ranges (shift, rotation, "
      "roll, scale, bend) are --misplaced-scale times wider");
  opt("--misplaced-scale", &fvsynth::SynthParams::misplaced_scale,
      "Widening of a misplaced capture's placement ranges");
  fvsynth::FrameParams &fp = o->frame;
  const char *fgroup = "Full frame";
  sub->add_flag("--full-frame", o->full_frame,
                "Write full frames: the finger (--width x --height region) lying across a "
                "larger frame, with frames.json (ground-truth geometry)")
      ->group(fgroup);
  sub->add_option("--frame-width", fp.width, "Frame width in pixels (0: twice --width)")
      ->check(CLI::Range(0, 8000))
      ->capture_default_str()
      ->group(fgroup);
  sub->add_option("--frame-height", fp.height, "Frame height in pixels (0: 5/2 of --height)")
      ->check(CLI::Range(0, 8000))
      ->capture_default_str()
      ->group(fgroup);
  auto fopt = [&](const char *name, double &value, const char *help) {
    sub->add_option(name, value, help)->capture_default_str()->group(fgroup);
  };
  fopt("--tilt", fp.tilt_deg, "Tilt of the finger in the frame per capture, +-degrees");
  fopt("--frame-shift", fp.shift_across,
       "Vertical placement in the frame per capture, +-fraction of the free rows");
  fopt("--tip-min", fp.tip_min, "Shortest distance from the region's end to the fingertip, px");
  fopt("--tip-max", fp.tip_max, "Longest distance from the region's end to the fingertip, px");
  fopt("--falloff-min", fp.falloff_min,
       "Least illumination loss towards a frame end beyond the region, fraction");
  fopt("--falloff-max", fp.falloff_max,
       "Largest illumination loss towards a frame end beyond the region, fraction");
  sub->add_flag("--along-height", fp.along_height,
                "The finger runs along the frame's height, hand side at the top, fingertip "
                "towards the bottom (the frame along the width turned a quarter clockwise)")
      ->group(fgroup);
  std::vector<std::string> sensors;
  std::string sensor_help =
      "A kind of sensor: its full frames (implies --full-frame) with its own region size, "
      "frame size, finger thickness, tilt, placement and fingertip range:";
  for (const fvsynth::SensorGeometry &s : fvsynth::sensor_geometries()) {
    sensors.push_back(s.name);
    int w = 0, h = 0;
    fvsynth::frame_size(s.crop_width, s.crop_height, s.frame, w, h);
    sensor_help +=
        std::string(" ") + s.name + " (" + std::to_string(w) + " x " + std::to_string(h) + ")";
  }
  sub->add_option("--sensor", o->sensor, sensor_help)->check(CLI::IsMember(sensors))->group(fgroup);
  sub->add_option("--crops", o->crops,
                  "With --full-frame: also write each capture's finger region (exactly the "
                  "image written without --full-frame) to this directory")
      ->group(fgroup);
  const Globals *g = &globals;
  registry.push_back({sub, [g, o, sub, fields]() {
                        // The model: the named variation, or a sensor's own
                        // when no variation is named; options given win.
                        fvsynth::SynthParams model = fvsynth::variation(o->variation);
                        if (!o->sensor.empty()) {
                          const fvsynth::SensorGeometry *s = fvsynth::sensor_geometry(o->sensor);
                          if (s != nullptr) {
                            if (sub->count("--variation") == 0) model = s->params;
                            // The finger's thickness belongs to the sensor's
                            // geometry, whichever model draws its veins.
                            model.finger_thickness = s->params.finger_thickness;
                            model.thickness_spread = s->params.thickness_spread;
                          }
                          apply_sensor(*o, *sub);
                        }
                        for (const auto &set : *fields) set(*sub, model);
                        return run_synth(*g, *o);
                      }});
}

}  // namespace fvtool
