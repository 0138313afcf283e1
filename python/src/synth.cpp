// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// fingervein._synth: the deterministic synthetic finger-image generator
// (tools/synth), for tests, examples and benchmarks.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth/synth.hpp"

namespace py = pybind11;

namespace {

// Every generator parameter by name, so that keyword arguments can set them.
struct Field {
  const char *name;
  double fvsynth::SynthParams::*real;
  int fvsynth::SynthParams::*whole;
};

const Field kFields[] = {
    {"finger_thickness", &fvsynth::SynthParams::finger_thickness, nullptr},
    {"thickness_spread", &fvsynth::SynthParams::thickness_spread, nullptr},
    {"taper", &fvsynth::SynthParams::taper, nullptr},
    {"joint_brightness", &fvsynth::SynthParams::joint_brightness, nullptr},
    {"texture", &fvsynth::SynthParams::texture, nullptr},
    {"main_veins_min", nullptr, &fvsynth::SynthParams::main_veins_min},
    {"main_veins_max", nullptr, &fvsynth::SynthParams::main_veins_max},
    {"branches_min", nullptr, &fvsynth::SynthParams::branches_min},
    {"branches_max", nullptr, &fvsynth::SynthParams::branches_max},
    {"vein_width_min", &fvsynth::SynthParams::vein_width_min, nullptr},
    {"vein_width_max", &fvsynth::SynthParams::vein_width_max, nullptr},
    {"vein_contrast", &fvsynth::SynthParams::vein_contrast, nullptr},
    {"scatter_blur", &fvsynth::SynthParams::scatter_blur, nullptr},
    {"vein_wander", &fvsynth::SynthParams::vein_wander, nullptr},
    {"shift_along", &fvsynth::SynthParams::shift_along, nullptr},
    {"shift_across", &fvsynth::SynthParams::shift_across, nullptr},
    {"rotation_deg", &fvsynth::SynthParams::rotation_deg, nullptr},
    {"roll_deg", &fvsynth::SynthParams::roll_deg, nullptr},
    {"scale_spread", &fvsynth::SynthParams::scale_spread, nullptr},
    {"bend", &fvsynth::SynthParams::bend, nullptr},
    {"gain_spread", &fvsynth::SynthParams::gain_spread, nullptr},
    {"gradient", &fvsynth::SynthParams::gradient, nullptr},
    {"contrast_spread", &fvsynth::SynthParams::contrast_spread, nullptr},
    {"focus_blur", &fvsynth::SynthParams::focus_blur, nullptr},
    {"noise_sigma", &fvsynth::SynthParams::noise_sigma, nullptr},
    {"misplaced_fraction", &fvsynth::SynthParams::misplaced_fraction, nullptr},
    {"misplaced_scale", &fvsynth::SynthParams::misplaced_scale, nullptr},
};

py::array_t<uint8_t> render(uint64_t seed, int finger, int capture, int width, int height,
                            const py::kwargs &kwargs) {
  fvsynth::SynthParams params;
  // A named variation first, so that the other keywords change it.
  if (kwargs.contains("variation")) {
    try {
      params = fvsynth::variation(py::str(kwargs["variation"]));
    } catch (const std::invalid_argument &e) {
      throw py::value_error(e.what());
    }
  }
  for (const auto &item : kwargs) {
    const std::string key = py::str(item.first);
    if (key == "variation") continue;
    const Field *field = nullptr;
    for (const Field &f : kFields)
      if (key == f.name) field = &f;
    if (field == nullptr) throw py::value_error("unknown generator parameter: " + key);
    if (field->real != nullptr)
      params.*(field->real) = item.second.cast<double>();
    else
      params.*(field->whole) = item.second.cast<int>();
  }
  std::vector<uint8_t> pixels;
  std::string error;
  {
    py::gil_scoped_release release;
    try {
      pixels = fvsynth::render_capture(seed, finger, capture, width, height, params);
    } catch (const std::invalid_argument &e) {
      error = e.what();
    }
  }
  if (!error.empty()) throw py::value_error(error);
  py::array_t<uint8_t> out({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
  std::memcpy(out.mutable_data(), pixels.data(), pixels.size());
  return out;
}

}  // namespace

PYBIND11_MODULE(_synth, m) {
  m.doc() = "Deterministic synthetic near-infrared finger-vein captures";
  m.def("render_capture", &render, py::arg("seed"), py::arg("finger"), py::arg("capture"),
        py::arg("width") = 320, py::arg("height") = 128,
        "Capture `capture` of finger `finger` of dataset `seed` as a height x width uint8 "
        "array; keyword arguments set generator parameters.");
}
