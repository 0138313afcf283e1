// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `fingervein assess`: the quality of captures and what the person should
// do about each (libfingervein_capture).
#include <cstdio>
#include <memory>

#include "cli/capture_calls.hpp"
#include "cli/commands.hpp"
#include "cli/image_io.hpp"

namespace fvtool {

namespace {

// The option parser fills these fields through the references bound in register_capture, and
// run_assess reads them afterwards.
struct AssessOptions {
  std::vector<std::string> images;
  bool json = false;
  bool crop = false;
  bool stream = false;
};

// Images are rated in command-line order. The exit code covers the whole set: one capture with a
// reason other than FVC_REASON_OK makes it kNegative, yet the images after it are still rated and
// printed.
int run_assess(const Globals &g, const AssessOptions &o) {
  nlohmann::json all = nlohmann::json::array();
  bool retake = false;
  fvc_quality previous{};
  for (size_t i = 0; i < o.images.size(); ++i) {
    const std::string &path = o.images[i];
    const Grey image = load_grey(path);
    const fvc_quality q =
        assess_image(image, o.crop, o.stream && i > 0 ? &previous : nullptr, nullptr, path);
    // Stored before the JSON branch can continue, so the next frame has its predecessor in both
    // output forms. With --stream and three frames, the first is rated with a null pointer, the
    // second against the first and the third against the second.
    previous = q;
    retake = retake || q.reason != FVC_REASON_OK;
    if (o.json) {
      nlohmann::json j = quality_json(q);
      j["image"] = path;
      all.push_back(j);
      continue;
    }
    say("%s: %s\n", path.c_str(), quality_line(q).c_str());
    if (g.verbose) {
      const nlohmann::json j = quality_json(q);
      say("  %s\n", j.dump().c_str());
    }
  }
  // One image prints as a bare object, several as an array. The images option is required, so
  // all[0] exists here.
  if (o.json) say("%s\n", (o.images.size() == 1 ? all[0] : all).dump(2).c_str());
  return retake ? kNegative : kOk;
}

}  // namespace

void register_capture(CLI::App &app, const Globals &globals, Registry &registry) {
  auto o = std::make_shared<AssessOptions>();
  CLI::App *sub = app.add_subcommand(
      "assess",
      "Rate captures from 0 to 100 and say what to do about each: \"good capture\", or \"place "
      "the finger again\", \"finger not fully on the sensor\", \"too dark\", \"too bright\", "
      "\"hold the finger still\", \"press less hard\", \"no finger\".  Each image is a full "
      "frame (the finger is located first) unless --crop.  Exit code 1 when a capture is to be "
      "taken again.");
  sub->add_option("images", o->images, "Captures (PNG, JPEG, BMP or PGM)")->required();
  sub->add_flag("--json", o->json, "Every measure and mark as JSON (an array for several images)");
  sub->add_flag("--crop", o->crop, "The images are finger crops already: not located");
  sub->add_flag("--stream", o->stream,
                "The images are consecutive frames of one placement: each is also rated on how "
                "far the finger moved since the one before");
  // The callback outlives this function: the shared pointer keeps the options alive, while the
  // globals are only pointed at and must outlive the registry.
  const Globals *g = &globals;
  registry.push_back({sub, [g, o]() { return run_assess(*g, *o); }});
}

}  // namespace fvtool
