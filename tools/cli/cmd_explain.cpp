// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `fingervein explain`: what the library does with an image (every plane of
// extraction) or with a probe and a record (every stage of the cascade),
// rebuilt from the exported stage functions (explain/explain.hpp).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/commands.hpp"
#include "cli/gallery_db.hpp"
#include "cli/image_io.hpp"
#include "cli/plot.hpp"
#include "cli/templates.hpp"
#include "explain/explain.hpp"

namespace fvtool {

namespace {

struct ExplainOptions {
  std::vector<std::string> inputs;
  std::string out;
  bool json = false;
  bool roi = false;
  int number = 0;
  std::string name;
  std::string key;
};

constexpr double kQ24 = 16777216.0;  // 2^24
constexpr double kQ20 = 1048576.0;   // 2^20

const char *kind_name(fvexplain::PlaneKind k) {
  switch (k) {
    case fvexplain::PlaneKind::kGrey8:
      return "grey";
    case fvexplain::PlaneKind::kGreyQ22:
      return "grey x 2^22";
    case fvexplain::PlaneKind::kGreyQ16:
      return "grey x 2^16";
    case fvexplain::PlaneKind::kWordsQ16:
      return "grey x 2^16, unsigned words";
    case fvexplain::PlaneKind::kEnhanced:
      return "curvature-weighted grey x 2^16";
    case fvexplain::PlaneKind::kCodes:
      return "direction codes";
    case fvexplain::PlaneKind::kBinary:
      return "binary, vein = 1";
    case fvexplain::PlaneKind::kComplemented:
      return "binary, vein = 0";
  }
  return "?";
}

// Statistics of one plane, in the plane's own terms (grey levels, codes,
// vein pixels).
nlohmann::json plane_stats(const fvexplain::Plane &p) {
  nlohmann::json j = nlohmann::json::object();
  const size_t n = static_cast<size_t>(p.rows) * static_cast<size_t>(p.cols);
  if (p.kind == fvexplain::PlaneKind::kCodes) {
    std::vector<int> histogram(8, 0);
    for (size_t i = 0; i < n; ++i) histogram[std::min<uint32_t>(p.bytes[i], 7)]++;
    j["codes"] = histogram;
  } else if (p.binary()) {
    j["vein_pixels"] = p.vein_pixels();
    j["pixels_set"] = p.kind == fvexplain::PlaneKind::kComplemented
                          ? static_cast<int>(n) - p.vein_pixels()
                          : p.vein_pixels();
  } else {
    double scale = 1.0;
    if (p.kind == fvexplain::PlaneKind::kGreyQ22) scale = 4194304.0;
    if (p.kind == fvexplain::PlaneKind::kGreyQ16 || p.kind == fvexplain::PlaneKind::kWordsQ16 ||
        p.kind == fvexplain::PlaneKind::kEnhanced)
      scale = 65536.0;
    const bool is_signed = p.kind == fvexplain::PlaneKind::kGreyQ16;
    double lo = 0, hi = 0, sum = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t w = p.words.empty() ? p.bytes[i] : p.words[i];
      const double v =
          (is_signed ? static_cast<double>(static_cast<int32_t>(w)) : static_cast<double>(w)) /
          scale;
      lo = i == 0 ? v : std::min(lo, v);
      hi = i == 0 ? v : std::max(hi, v);
      sum += v;
    }
    j["min"] = lo;
    j["max"] = hi;
    j["mean"] = n == 0 ? 0.0 : sum / static_cast<double>(n);
  }
  return j;
}

std::string plane_file(size_t index, const fvexplain::Plane &p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02zu_%s.png", index + 1, p.name.c_str());
  return buf;
}

int explain_image(const ExplainOptions &o) {
  const std::string &path = o.inputs[0];
  if (o.out.empty()) throw ToolError("explain IMAGE needs -o DIR for its planes");
  Grey image = load_grey(path);
  nlohmann::json crop = nullptr;
  if (o.roi) {
    image = locate_finger(image, path);
    crop = {{"width", image.width}, {"height", image.height}};
  }
  fvexplain::Extraction e;
  const std::string why =
      fvexplain::ExplainExtraction(image.pixels.data(), image.width, image.height, e);
  if (!why.empty()) throw ToolError(path + ": " + why);
  // Before anything is written: none of the files explain names in DIR may
  // be the image (DIR/contact_sheet.png of an earlier run, say).
  std::vector<std::string> outputs;
  for (size_t i = 0; i < e.planes.size(); ++i)
    outputs.push_back(join_path(o.out, plane_file(i, e.planes[i])));
  const std::string sheet = join_path(o.out, "contact_sheet.png");
  const std::string stages_file = join_path(o.out, "stages.json");
  outputs.push_back(sheet);
  outputs.push_back(stages_file);
  check_outputs(outputs, {path});
  prepare_output_directory(o.out);
  nlohmann::json stages = nlohmann::json::array();
  for (size_t i = 0; i < e.planes.size(); ++i) {
    const fvexplain::Plane &p = e.planes[i];
    const std::string file = plane_file(i, p);
    save_png_grey(join_path(o.out, file), plane_image(p), Naming::kDerived);
    nlohmann::json s = {{"index", i + 1},
                        {"name", p.name},
                        {"title", p.title},
                        {"function", p.function},
                        {"kind", kind_name(p.kind)},
                        {"rows", p.rows},
                        {"cols", p.cols},
                        {"file", file}};
    s.update(plane_stats(p));
    stages.push_back(s);
  }
  write_contact_sheet(e, path, sheet);
  const fvexplain::Plane &final_map = e.planes.back();
  nlohmann::json doc = {
      {"image", path},
      {"width", image.width},
      {"height", image.height},
      {"finger_crop", crop},
      {"average_grey", e.average_grey},
      {"stages", stages},
      {"skeleton_pixels", final_map.vein_pixels()},
      {"emptied_by", e.emptied_by < 0
                         ? nlohmann::json(nullptr)
                         : nlohmann::json(e.planes[static_cast<size_t>(e.emptied_by)].name)},
      {"contact_sheet", "contact_sheet.png"}};
  write_file_atomic(stages_file, doc.dump(2) + "\n", Access::kShared, Naming::kDerived);
  if (o.json) {
    say("%s\n", doc.dump(2).c_str());
    return kOk;
  }
  say("explain %s (%d x %d%s), average grey %d\n", path.c_str(), image.width, image.height,
      o.roi ? ", finger crop" : "", e.average_grey);
  for (size_t i = 0; i < e.planes.size(); ++i) {
    const fvexplain::Plane &p = e.planes[i];
    const nlohmann::json &s = stages[i];
    char what[160];
    if (p.kind == fvexplain::PlaneKind::kCodes) {
      std::string h;
      for (int k = 0; k < 8; ++k)
        h += " " + std::to_string(k) + ":" +
             std::to_string(s["codes"][static_cast<size_t>(k)].get<int>());
      std::snprintf(what, sizeof what, "codes%s", h.c_str());
    } else if (p.binary()) {
      std::snprintf(what, sizeof what, "%d vein pixels%s", p.vein_pixels(),
                    p.kind == fvexplain::PlaneKind::kComplemented ? " (stored complemented)" : "");
    } else {
      std::snprintf(what, sizeof what, "%s %.1f .. %.1f, mean %.1f",
                    p.kind == fvexplain::PlaneKind::kEnhanced ? "weighted grey" : "grey",
                    s["min"].get<double>(), s["max"].get<double>(), s["mean"].get<double>());
    }
    say("  %02zu %-18s %-22s %3d x %-3d %s\n", i + 1, p.name.c_str(), p.function.c_str(), p.rows,
        p.cols, what);
  }
  if (e.emptied_by >= 0) {
    const fvexplain::Plane &p = e.planes[static_cast<size_t>(e.emptied_by)];
    say("skeleton: empty; stage %d (%s, %s) left no vein pixel\n", e.emptied_by + 1, p.name.c_str(),
        p.function.c_str());
  } else {
    say("skeleton: %d vein pixels after spur clearing\n", final_map.vein_pixels());
  }
  say("wrote %zu planes (NN_name.png), contact_sheet.png and stages.json to %s\n", e.planes.size(),
      o.out.c_str());
  return kOk;
}

nlohmann::json alignment_json(const Alignment &a) {
  return {{"rows", a.rowShift}, {"columns", a.columnShift}};
}

nlohmann::json comparison_json(size_t k, const fvexplain::TemplateComparison &t) {
  return {{"template", k + 1},
          {"compared", t.compared},
          {"first_stage",
           {{"alignment", alignment_json(t.first_alignment)},
            {"score", t.first_score},
            {"mean_code_difference", t.first_score / kQ24}}},
          {"second_stage",
           {{"alignment", alignment_json(t.alignment)},
            {"score", t.second_score},
            {"mean_code_difference", t.second_score / kQ24}}},
          {"skeleton_distance", t.skeleton},
          {"skeleton_pixels", t.skeleton / kQ24},
          {"direction_distance", t.direction},
          {"direction_steps", t.direction / kQ24},
          {"direction_window", {t.window.firstColumn, t.window.lastColumn}},
          {"probe_points", t.probe_points},
          {"record_points", t.record_points},
          {"decision", t.decision},
          {"decision_distance", fv_distance_value(t.decision)},
          {"consistent", t.consistent}};
}

int explain_pair(const ExplainOptions &o) {
  const std::string &probe_path = o.inputs[0], &record_path = o.inputs[1];
  const KeySetting key = key_setting(o.key);
  const std::string cascade_file = join_path(o.out, "cascade.json");
  const std::string picture = join_path(o.out, "alignment.png");
  if (!o.out.empty()) {
    FileUse use{{cascade_file, picture}, {probe_path, record_path}, {}};
    if (key.given()) use.inputs.push_back(key.path);
    if (is_database_file(record_path)) use.galleries.push_back(record_path);
    check_files(use);
  }
  // The probe and the record pass the checks of `verify`: a damaged one is
  // an error, never a "match" or "no match".
  const Template probe = load_probe(probe_path, o.roi);
  check_probe(probe, probe_path);
  size_t count = 0;
  const Record record =
      load_gallery_record(record_path, key, static_cast<size_t>(o.number), o.name, count);
  const size_t k = o.number > 0 ? static_cast<size_t>(o.number - 1) : 0;
  fvexplain::PairExplanation x;
  const std::string why = fvexplain::ExplainPair(probe.data(), record.data(), x);
  if (!why.empty()) throw ToolError(why);
  const double gate = fv_distance_value(kGateDistance);
  const double threshold = fv_distance_value(kAcceptDistance);
  nlohmann::json templates = nlohmann::json::array();
  for (size_t t = 0; t < 3; ++t) templates.push_back(comparison_json(t, x.templates[t]));
  nlohmann::json doc = {
      {"probe", probe_path},
      {"record", record_path},
      {"record_number", k + 1},
      {"probe_blank", x.probe_blank},
      {"coarse",
       {{"score", x.coarse.score},
        {"mean_code_difference", x.coarse.score / kQ20},
        {"best_shift", {{"rows", x.coarse.row_shift}, {"columns", x.coarse.column_shift}}},
        {"best_shift_found", x.coarse.shift_found}}},
      {"templates", templates},
      {"gate", gate},
      {"threshold", threshold},
      {"decision", x.probe_blank ? nlohmann::json(nullptr) : nlohmann::json(x.decision)},
      {"decision_distance",
       x.probe_blank ? nlohmann::json(nullptr) : nlohmann::json(fv_distance_value(x.decision))},
      {"deciding_template", x.deciding},
      {"match", x.match}};
  if (!o.out.empty()) {
    prepare_output_directory(o.out);
    write_file_atomic(cascade_file, doc.dump(2) + "\n", Access::kShared, Naming::kDerived);
    write_alignment_picture(x, picture);
    doc["picture"] = picture;
  }
  if (o.json) {
    say("%s\n", doc.dump(2).c_str());
    return x.match ? kOk : kNegative;
  }
  const auto row = [](const std::string &label, const std::string &value) {
    say("  %-44s %s\n", label.c_str(), value.c_str());
  };
  char buf[320];
  say("explain %s against %s (record %zu)\n", probe_path.c_str(), record_path.c_str(), k + 1);
  if (x.probe_blank)
    say("  the probe has no vein pixel: the cascade refuses it before any stage (no match)\n");
  std::snprintf(buf, sizeof buf,
                "%.4f mean code difference (raw %u); best at SmallFeature rows %+d, columns %+d%s",
                x.coarse.score / kQ20, x.coarse.score, x.coarse.row_shift, x.coarse.column_shift,
                x.coarse.shift_found ? "" : " (grid point; sub-position not reproduced)");
  row("coarse search (CompareZero, template 1)", buf);
  row("", "one record: the cascade keeps it whatever its coarse score");
  for (size_t t = 0; t < 3; ++t) {
    const fvexplain::TemplateComparison &c = x.templates[t];
    say("template %zu%s\n", t + 1,
        t == 0       ? ""
        : c.compared ? ""
                     : " (not compared by the cascade: template 1 above the gate)");
    std::snprintf(buf, sizeof buf, "rows %+d, columns %+d; score %.4f", c.first_alignment.rowShift,
                  c.first_alignment.columnShift, c.first_score / kQ24);
    row("first stage (CompareFirst)", buf);
    std::snprintf(buf, sizeof buf, "rows %+d, columns %+d; score %.4f", c.alignment.rowShift,
                  c.alignment.columnShift, c.second_score / kQ24);
    row("second stage (CompareSecond)", buf);
    if (c.skeleton == 404) {
      std::snprintf(buf, sizeof buf, "404 (no probe point left under the alignment)");
    } else {
      std::snprintf(buf, sizeof buf, "%.4f px (%d probe points, %d record points)",
                    c.skeleton / kQ24, c.probe_points, c.record_points);
    }
    row("skeleton distance (VeinThinDiffThird)", buf);
    std::snprintf(buf, sizeof buf, "%.4f code steps (last window columns %d - %d)",
                  c.direction / kQ24, c.window.firstColumn, c.window.lastColumn);
    row("direction distance (VeinDirectionDiffThird)", buf);
    std::snprintf(buf, sizeof buf, "%.6f = 0.27 skeleton + 0.73 direction (raw %llu)%s",
                  fv_distance_value(c.decision), static_cast<unsigned long long>(c.decision),
                  c.consistent ? "" : " (differs from its two parts)");
    row("decision distance (CompareThird)", buf);
    if (t == 0 && !x.probe_blank) {
      std::snprintf(buf, sizeof buf, "%s %.2f: %s",
                    c.decision > kGateDistance ? "above" : "at or below", gate,
                    c.decision > kGateDistance ? "no match, templates 2 and 3 not compared"
                                               : "templates 2 and 3 compared");
      row("gate", buf);
    }
  }
  if (!x.probe_blank) {
    std::snprintf(buf, sizeof buf, "%.6f (template %d) %s %.2f: %s", fv_distance_value(x.decision),
                  x.deciding, x.match ? "<=" : ">", threshold, x.match ? "match" : "no match");
    say("decision\n");
    row("smallest compared distance", buf);
  }
  if (!o.out.empty()) row("picture", join_path(o.out, "alignment.png"));
  return x.match ? kOk : kNegative;
}

int run_explain(const ExplainOptions &o) {
  if (o.inputs.size() == 1) return explain_image(o);
  if (o.inputs.size() == 2) return explain_pair(o);
  throw ToolError("explain takes IMAGE, or PROBE and RECORD");
}

}  // namespace

void register_explain(CLI::App &app, const Globals &, Registry &registry) {
  auto o = std::make_shared<ExplainOptions>();
  CLI::App *sub = app.add_subcommand(
      "explain",
      "Show what the library does, stage by stage.  With IMAGE: every plane of extraction "
      "(rotation, both resamplings, guided filter, SmallFeature, smoothing, curvature, "
      "directions, Niblack map, dilation, median, both area filters, thinning, spur clearing) "
      "as a PNG in DIR, a contact sheet of all of them and stages.json with their statistics "
      "and the stage that emptied the skeleton, if one did.  With PROBE RECORD: every stage of "
      "the cascade for that pair (coarse score and shift, both alignment stages, skeleton and "
      "direction distance of each template, the decision), and with -o DIR cascade.json and a "
      "picture of the probe's skeleton over the record's.  Exit code 1 for a pair that does "
      "not match.");
  sub->add_option("inputs", o->inputs, "IMAGE, or PROBE (image or template) and RECORD")
      ->required()
      ->expected(1, 2);
  sub->add_option("-o,--output", o->out, "Directory for the planes, the picture and the JSON");
  sub->add_flag("--json", o->json, "Print the explanation as JSON");
  sub->add_flag("--roi", o->roi,
                "The image (or probe image) is a full frame: explain its finger crop");
  sub->add_option("-n,--number", o->number, "Record number within a gallery (from 1)")
      ->check(CLI::PositiveNumber);
  sub->add_option("--name", o->name, "Finger name within a gallery database");
  sub->add_option(
      "--key", o->key,
      std::string("Key file of a sealed gallery database (default: $") + kKeyEnvironment + ")");
  registry.push_back({sub, [o]() { return run_explain(*o); }});
}

}  // namespace fvtool
