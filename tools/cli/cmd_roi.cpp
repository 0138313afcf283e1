// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `fingervein roi`: the finger crop of a full-frame capture, and optionally a
// picture of what localisation found in the frame.
#include <cstdio>
#include <memory>

#include "cli/commands.hpp"
#include "cli/image_io.hpp"
#include "cli/plot.hpp"
#include "roi/roi.hpp"

namespace fvtool {

namespace {

struct RoiOptions {
  std::string image;
  std::string out;
  std::string overlay;
};

const char *turn_name(fvroi::RoiTurn turn) {
  switch (turn) {
    case fvroi::RoiTurn::kNone:
      return "along the width, not turned";
    case fvroi::RoiTurn::kQuarterAnticlockwise:
      return "along the height, turned a quarter anticlockwise";
    case fvroi::RoiTurn::kQuarterClockwise:
      return "along the height, turned a quarter clockwise";
  }
  return "?";
}

const char *tip_name(fvroi::RoiTip tip) {
  switch (tip) {
    case fvroi::RoiTip::kNone:
      return "not in the frame";
    case fvroi::RoiTip::kLeft:
      return "on the left";
    case fvroi::RoiTip::kRight:
      return "on the right";
  }
  return "?";
}

const char *anchor_name(fvroi::RoiAnchor anchor) {
  switch (anchor) {
    case fvroi::RoiAnchor::kFrameMiddle:
      return "at the frame's middle";
    case fvroi::RoiAnchor::kSpanStart:
      return "moved to the finger's left end";
    case fvroi::RoiAnchor::kSpanEnd:
      return "moved to the finger's right end";
    case fvroi::RoiAnchor::kSpanMiddle:
      return "at the middle of the finger's short span";
  }
  return "?";
}

int run_roi(const Globals &g, const RoiOptions &o) {
  if (o.overlay.empty()) {
    check_outputs({o.out}, {o.image});
  } else {
    check_outputs({o.out, o.overlay}, {o.image});
  }
  // With the crop on standard output ("-"), the notes go to stderr.
  FILE *notes = writes_to_stdout(o.out) ? stderr : out();
  const Grey frame = load_grey(o.image);
  const fvroi::RoiResult r = fvroi::LocateFinger(frame.pixels.data(), frame.width, frame.height);
  // The overlay is written on failure too: it shows why.  It is drawn on the
  // frame as the edge search saw it, turned so that the finger runs along
  // the width.
  if (!o.overlay.empty() && frame.width > 0 && frame.height > 0) {
    Grey turned;
    turned.pixels = fvroi::TurnFrame(frame.pixels.data(), frame.width, frame.height, r.turn,
                                     turned.width, turned.height);
    write_roi_overlay(turned, r, o.overlay);
  }
  if (g.verbose && r.status != fvroi::RoiStatus::kInvalidArgument) {
    std::fprintf(notes, "  finger %s; %zu columns with edges", turn_name(r.turn), r.columns.size());
    if (r.fitted) {
      const double slope = static_cast<double>(r.midline.slope_q16) / 65536.0;
      std::fprintf(notes,
                   "; present span: columns %d to %d; finger width %d px (vertical)%s%s; midline "
                   "slope %.4f; fingertip %s",
                   r.first_column, r.last_column, r.finger_width,
                   r.upper_at_border ? ", upper edge at the border" : "",
                   r.lower_at_border ? ", lower edge at the border" : "", slope, tip_name(r.tip));
    }
    if (r.status == fvroi::RoiStatus::kOk) {
      std::fprintf(notes, "; finger %d px across; crop centre (%.1f, %.1f), %s; confidence %d%%",
                   r.finger_across, static_cast<double>(r.centre_x_q16) / 65536.0,
                   static_cast<double>(r.centre_y_q16) / 65536.0, anchor_name(r.anchor),
                   r.confidence);
    }
    std::fputc('\n', notes);
  }
  if (r.status != fvroi::RoiStatus::kOk)
    throw ToolError(o.image + ": " + fvroi::RoiStatusMessage(r.status));
  Grey crop;
  crop.width = r.width;
  crop.height = r.height;
  crop.pixels = r.crop;
  save_png_grey(o.out, crop);
  std::fprintf(notes, "%s: finger crop %d x %d -> %s\n", o.image.c_str(), r.width, r.height,
               writes_to_stdout(o.out) ? "standard output" : o.out.c_str());
  if (!o.overlay.empty()) std::fprintf(notes, "overlay: %s\n", o.overlay.c_str());
  return kOk;
}

}  // namespace

void register_roi(CLI::App &app, const Globals &globals, Registry &registry) {
  auto o = std::make_shared<RoiOptions>();
  CLI::App *sub = app.add_subcommand(
      "roi",
      "Locate the finger in a full-frame capture (finger along the width or the height, dark "
      "background beside it, tilted by a few degrees, fingertip perhaps inside the frame, "
      "perhaps filling the frame across) and write its crop, straightened with the finger "
      "along the width, at the sensor's resolution: 3/4 of the finger's width high and 5/2 of "
      "it long where the finger and the frame allow (the frame's height where the finger "
      "fills it), centred on the frame's middle where the finger allows.  Exit code 2, "
      "and no crop, when the localisation is not sure: no finger found, finger too small, "
      "finger fills the frame, or edges inconsistent.");
  sub->add_option("image", o->image, "Full-frame image")->required();
  sub->add_option("-o,--output", o->out, "Crop (PNG)")->required();
  sub->add_option("--overlay", o->overlay,
                  "Also draw the frame (turned so that the finger runs along the width) with the "
                  "detected edges, the midline and the crop outline (PNG; written on failure "
                  "too)");
  const Globals *g = &globals;
  registry.push_back({sub, [g, o]() { return run_roi(*g, *o); }});
}

}  // namespace fvtool
