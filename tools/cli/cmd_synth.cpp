// `fingervein synth`: writes a synthetic dataset of near-infrared finger
// captures (see synth/synth.hpp for the model and its parameters).
#include <nlohmann/json.hpp>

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
};

nlohmann::json params_json(const SynthOptions &o) {
  const fvsynth::SynthParams &p = o.params;
  return {{"seed", o.seed},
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
          {"noise_sigma", p.noise_sigma}};
}

int run_synth(const Globals &g, const SynthOptions &o) {
  make_directories(o.out);
  const size_t total = static_cast<size_t>(o.fingers) * static_cast<size_t>(o.captures);
  // Reject bad parameters before writing anything.
  try {
    (void)fvsynth::render_capture(o.seed, 0, 0, o.width, o.height, o.params);
  } catch (const std::invalid_argument &e) {
    throw ToolError(std::string("synth: ") + e.what());
  }
  const double t0 = now_seconds();
  Progress progress("synthesising", total);
  parallel_for(
      total, thread_count(g.threads),
      [&](size_t i) {
        const int f = static_cast<int>(i / static_cast<size_t>(o.captures));
        const int c = static_cast<int>(i % static_cast<size_t>(o.captures));
        Grey img;
        img.width = o.width;
        img.height = o.height;
        img.pixels = fvsynth::render_capture(o.seed, f, c, o.width, o.height, o.params);
        const std::string ext = o.format == "bmp8" ? "bmp" : o.format;
        save_grey(join_path(o.out, capture_name(f, c) + "." + ext), img, o.format);
      },
      &progress);
  progress.finish();
  write_file_atomic(join_path(o.out, "synth.json"), params_json(o).dump(2) + "\n");
  say("wrote %zu images (%d fingers x %d captures, %d x %d, seed %llu) to %s in %.1f s\n", total,
      o.fingers, o.captures, o.width, o.height, static_cast<unsigned long long>(o.seed),
      o.out.c_str(), now_seconds() - t0);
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
      "image 128 pixels high and scale with --height.");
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
  fvsynth::SynthParams &p = o->params;
  const char *group = "Generator model";
  auto opt = [&](const char *name, double &value, const char *help) {
    sub->add_option(name, value, help)->capture_default_str()->group(group);
  };
  auto iopt = [&](const char *name, int &value, const char *help) {
    sub->add_option(name, value, help)->capture_default_str()->group(group);
  };
  opt("--finger-thickness", p.finger_thickness, "Mean finger thickness, fraction of the height");
  opt("--thickness-spread", p.thickness_spread, "Per-finger relative thickness variation (+-)");
  opt("--taper", p.taper, "Relative thickness loss across the image width");
  opt("--joint-brightness", p.joint_brightness, "Extra light through a knuckle, fraction");
  opt("--texture", p.texture, "Low-frequency tissue inhomogeneity, fraction (+-)");
  iopt("--main-veins-min", p.main_veins_min, "Fewest main veins along a finger");
  iopt("--main-veins-max", p.main_veins_max, "Most main veins along a finger");
  iopt("--branches-min", p.branches_min, "Fewest oblique branch veins per finger");
  iopt("--branches-max", p.branches_max, "Most oblique branch veins per finger");
  opt("--vein-width-min", p.vein_width_min, "Half-width of the thinnest main vein, px");
  opt("--vein-width-max", p.vein_width_max, "Half-width of the widest main vein, px");
  opt("--vein-contrast", p.vein_contrast, "Darkening at a main vein's centre, fraction");
  opt("--scatter-blur", p.scatter_blur, "Sigma of light scattering in tissue, px");
  opt("--shift-along", p.shift_along, "Capture placement along the finger, +-px");
  opt("--shift-across", p.shift_across, "Capture placement across the finger, +-px");
  opt("--rotation", p.rotation_deg, "In-plane rotation per capture, +-degrees");
  opt("--roll", p.roll_deg, "Roll about the finger's axis per capture, +-degrees");
  opt("--scale-spread", p.scale_spread, "Relative scale change per capture (+-)");
  opt("--bend", p.bend, "Change of the finger's bend at the image ends, +-px");
  opt("--gain-spread", p.gain_spread, "Relative illumination change per capture (+-)");
  opt("--gradient", p.gradient, "Illumination slope along the finger, relative (+-)");
  opt("--contrast-spread", p.contrast_spread, "Relative vein contrast change per capture (+-)");
  opt("--focus-blur", p.focus_blur, "Extra blur sigma per capture, uniform 0..this, px");
  opt("--noise", p.noise_sigma, "Sensor noise sigma at mid-grey, grey levels");
  const Globals *g = &globals;
  registry.push_back({sub, [g, o]() { return run_synth(*g, *o); }});
}

}  // namespace fvtool
