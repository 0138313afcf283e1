// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Commands on single files: extract, enrol, gallery build, identify, verify,
// info and show.
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "cli/commands.hpp"
#include "cli/gallery_db.hpp"
#include "cli/image_io.hpp"
#include "cli/limits.hpp"
#include "cli/plot.hpp"
#include "cli/templates.hpp"

namespace fvtool {

namespace {

double scaled(uint64_t distance) { return fv_distance_value(distance); }

constexpr const char *kRoiHelp =
    "Images are full frames: locate the finger and extract from its crop (as `roi` makes it)";
constexpr const char *kKeyHelp =
    "Key file of a sealed gallery database (default: $FINGERVEIN_GALLERY_KEY)";

// Where the lines that report a written file go: the tool's standard output,
// or stderr when the file itself goes to standard output ("-").
void report(const std::string &output, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void report(const std::string &output, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(writes_to_stdout(output) ? stderr : out(), format, args);
  va_end(args);
}

// ---- extract ----------------------------------------------------------------

struct ExtractOptions {
  std::vector<std::string> images;
  std::string out;
  bool roi = false;
};

int run_extract(const Globals &g, const ExtractOptions &o) {
  // "-" is standard output, even where a directory of that name exists.
  if (is_stdout_name(o.out) && o.images.size() > 1)
    throw ToolError("-o -: standard output takes one template; several images need a directory");
  const bool to_dir =
      !is_stdout_name(o.out) && (o.images.size() > 1 || is_directory(o.out) || o.out.back() == '/');
  std::vector<std::string> outputs;
  for (const std::string &image : o.images)
    outputs.push_back(to_dir ? join_path(o.out, file_stem(image) + ".fvt") : o.out);
  // Two images of the same name in different directories would give one
  // template file: refused before anything is extracted.
  for (size_t i = 0; i < outputs.size(); ++i)
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (outputs[i] == outputs[j])
        throw ToolError(o.images[i] + " and " + o.images[j] + " would both be written to " +
                        outputs[i] + ": extract them into separate directories");
  check_outputs(outputs, o.images);
  std::vector<Template> templates(o.images.size());
  Progress progress("extracting", o.images.size());
  parallel_for(
      o.images.size(), thread_count(g.threads),
      [&](size_t i) { templates[i] = extract(load_grey(o.images[i]), o.images[i], o.roi); },
      &progress);
  progress.finish();
  if (to_dir) prepare_output_directory(o.out);
  for (size_t i = 0; i < o.images.size(); ++i) {
    // In a directory the names are the tool's own (NAME.fvt of each image).
    write_file_atomic(outputs[i], templates[i].data(), templates[i].size(), Access::kOwnerOnly,
                      to_dir ? Naming::kDerived : Naming::kGiven);
    if (g.verbose || !to_dir)
      report(o.out, "%s -> %s\n", o.images[i].c_str(),
             writes_to_stdout(outputs[i]) ? "standard output" : outputs[i].c_str());
  }
  if (to_dir) say("wrote %zu templates to %s\n", templates.size(), o.out.c_str());
  return kOk;
}

// ---- enrol ------------------------------------------------------------------

struct EnrolOptions {
  std::vector<std::string> inputs;
  std::string out;
  bool roi = false;
};

int run_enrol(const Globals &g, const EnrolOptions &o) {
  if (o.inputs.size() != 3) throw ToolError("enrol needs exactly three captures");
  check_outputs({o.out}, o.inputs);
  refuse_same_capture_files(o.inputs, "three separate captures");
  std::vector<Template> t(3);
  parallel_for(3, thread_count(g.threads),
               [&](size_t i) { t[i] = load_probe(o.inputs[i], o.roi); });
  refuse_identical_templates(t, "three separate captures");
  Record record;
  fv_fusion_result r;
  const fv_status status = fuse_explained(t[0], t[1], t[2], record, r);
  if (status == FV_BLANK_CAPTURE) {
    std::fprintf(stderr, "fingervein: enrolment rejected: capture %d has no vein pixel\n",
                 r.blank_capture);
    return kNegative;
  }
  if (status != FV_OK) {
    std::fprintf(stderr,
                 "fingervein: enrolment rejected: the three captures do not agree "
                 "(pairwise distances 1-2 %.3f, 1-3 %.3f, 2-3 %.3f; two of them must be "
                 "below 1.49, or all three below 1.50)\n",
                 scaled(r.d12), scaled(r.d13), scaled(r.d23));
    return kNegative;
  }
  write_file_atomic(o.out, record.data(), record.size(), Access::kOwnerOnly);
  report(o.out, "enrolled: %s (pairwise distances 1-2 %.3f, 1-3 %.3f, 2-3 %.3f)\n",
         writes_to_stdout(o.out) ? "standard output" : o.out.c_str(), scaled(r.d12), scaled(r.d13),
         scaled(r.d23));
  return kOk;
}

// ---- identify -------------------------------------------------------------------

struct IdentifyOptions {
  std::string probe;
  std::string gallery;
  bool roi = false;
  std::string key;
  bool json = false;
};

// A decision distance in JSON: the weighted mean (raw / (100 x 2^24)) and
// the raw value.
nlohmann::json distance_json(uint64_t raw) { return {{"distance", scaled(raw)}, {"raw", raw}}; }

// The decision distances computed for a record, template by template.
nlohmann::json templates_json(const uint64_t (&distance)[3], int compared) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < compared; ++i) {
    nlohmann::json t = distance_json(distance[i]);
    t["template"] = i + 1;
    list.push_back(t);
  }
  return list;
}

int run_identify(const Globals &g, const IdentifyOptions &o) {
  const Template probe = load_probe(o.probe, o.roi);
  check_probe(probe, o.probe);
  fv_match_result r;
  fv_status status;
  size_t count = 0;
  std::string name;  // of the record that reached the last stage: the match, or the nearest one
  if (is_database_file(o.gallery)) {
    // A database is searched through its index: the records of the
    // candidates alone are read.
    const IndexedMatch m =
        identify_in_database(o.gallery, key_setting(o.key), probe.data(), thread_count(g.threads));
    status = m.status;
    r = m.match.result;
    count = static_cast<size_t>(m.match.count);
    name = m.match.number >= 1 ? m.match.name : "";
  } else {
    const GalleryRecords gallery = load_gallery(o.gallery, key_setting(o.key));
    count = gallery.count();
    status = identify_explained(probe.data(), gallery.data(), count, thread_count(g.threads), r);
    if (r.record >= 1) name = gallery.name(static_cast<size_t>(r.record));
  }
  if (o.json) {
    nlohmann::json j = {
        {"match", status == FV_OK},
        {"record", status == FV_OK ? nlohmann::json(r.record) : nlohmann::json()},
        {"finger", status == FV_OK && !name.empty() ? nlohmann::json(name) : nlohmann::json()},
        {"blank_probe", status == FV_BLANK_CAPTURE},
        {"records", count},
        {"candidates", r.candidates}};
    if (r.decisions > 0) {
      j["nearest_record"] = r.record;
      j["nearest_finger"] = name.empty() ? nlohmann::json() : nlohmann::json(name);
      j["decision_distance"] = scaled(r.distance);
      j["decision_raw"] = r.distance;
      j["templates"] = templates_json(r.decision, r.decisions);
      j["coarse_score"] = r.coarse_score;
    } else {
      j["decision_distance"] = nullptr;
    }
    say("%s\n", j.dump(2).c_str());
    return status == FV_OK ? kOk : kNegative;
  }
  if (status == FV_BLANK_CAPTURE) {
    say("no match (the probe has no vein pixel)\n");
    return kNegative;
  }
  if (r.record < 1) {  // an empty gallery, or no record reached the last stage
    say("no match\n");
    return kNegative;
  }
  const std::string who = name.empty()
                              ? "record " + std::to_string(r.record)
                              : shown_name(name) + " (record " + std::to_string(r.record) + ")";
  if (status != FV_OK) {
    say("no match (nearest: %s, decision distance %.6f)\n", who.c_str(), scaled(r.distance));
    return kNegative;
  }
  say("match: %s, decision distance %.6f\n", who.c_str(), scaled(r.distance));
  return kOk;
}

// ---- verify -----------------------------------------------------------------------

struct VerifyOptions {
  std::string probe;
  std::string record;
  int number = 0;
  bool roi = false;
  std::string name;
  std::string key;
  bool json = false;
};

int run_verify(const Globals &, const VerifyOptions &o) {
  const Template probe = load_probe(o.probe, o.roi);
  check_probe(probe, o.probe);
  // Only the one record compared is read, whatever the gallery's size.
  size_t count = 0;
  const Record record = load_gallery_record(
      o.record, key_setting(o.key), static_cast<size_t>(std::max(o.number, 0)), o.name, count);
  const Decision d = verify(probe.data(), record.data());
  if (o.json) {
    nlohmann::json j = {{"match", d.match},
                        {"blank_probe", d.compared == 0},
                        {"templates", templates_json(d.distance, d.compared)},
                        {"match_limit", scaled(kAcceptDistance)},
                        {"template_1_limit", scaled(kGateDistance)}};
    j["decision_distance"] = d.compared > 0 ? nlohmann::json(scaled(d.decision)) : nlohmann::json();
    j["decision_raw"] = d.compared > 0 ? nlohmann::json(d.decision) : nlohmann::json();
    say("%s\n", j.dump(2).c_str());
    return d.match ? kOk : kNegative;
  }
  if (d.compared == 0) {
    say("decision distance: none (the probe has no vein pixel)\ndecision: no match\n");
    return kNegative;
  }
  say("decision distance: %.6f (raw %llu)\n", scaled(d.decision),
      static_cast<unsigned long long>(d.decision));
  for (int i = 0; i < 3; ++i) {
    if (i < d.compared) {
      say("  template %d: %.6f (raw %llu)\n", i + 1, scaled(d.distance[i]),
          static_cast<unsigned long long>(d.distance[i]));
    } else {
      say("  template %d: not compared (template 1 above %.2f)\n", i + 1, scaled(kGateDistance));
    }
  }
  say("decision: %s (match at or below %.2f)\n", d.match ? "match" : "no match",
      scaled(kAcceptDistance));
  return d.match ? kOk : kNegative;
}

// ---- info ---------------------------------------------------------------------------

struct InfoOptions {
  std::string path;
  std::string key;
};

void print_histogram(const char *label, const std::array<int, 8> &h) {
  say("  %-22s", label);
  for (int k = 0; k < 8; ++k) say(" %d:%-5d", k, h[static_cast<size_t>(k)]);
  say("\n");
}

int run_info(const Globals &, const InfoOptions &o) {
  if (is_database_file(o.path)) return describe_database(o.path, key_setting(o.key));
  const InputFile file(o.path);
  size_t n = 0;
  if (file.size() == kTemplateSize) {
    n = 1;
  } else if (file.size() == kRecordSize) {
    n = 3;
  } else if (file.size() > 0 && file.size() % kRecordSize == 0) {
    return describe_record_array(o.path);
  } else {
    throw ToolError(o.path + ": wrong-sized file: " + std::to_string(file.size()) +
                    " bytes (a template has " + std::to_string(kTemplateSize) + ", a record " +
                    std::to_string(kRecordSize) + ", a gallery of records a multiple of it)");
  }
  const std::vector<uint8_t> bytes = file.read_all();
  say("%s: %s\n", o.path.c_str(), n == 1 ? "template" : "enrolment record (3 templates)");
  bool all_ok = true;
  for (size_t i = 0; i < n; ++i) {
    const TemplateInfo info = inspect(bytes.data() + i * kTemplateSize);
    all_ok = all_ok && info.ok();
    if (n > 1) say("template %zu:\n", i + 1);
    say("  markers                head %s, tail %s\n", info.head_ok ? "ok" : "BAD",
        info.tail_ok ? "ok" : "BAD");
    if (info.crc_stored == info.crc_computed) {
      say("  CRC-16                 ok (0x%04X)\n", info.crc_stored);
    } else {
      say("  CRC-16                 MISMATCH: stored 0x%04X, body gives 0x%04X (damaged, or "
          "scrambled with another key)\n",
          info.crc_stored, info.crc_computed);
    }
    say("  vein (skeleton) pixels %d of %d\n", info.vein_pixels, FV_PLANE_ROWS * FV_PLANE_COLS);
    print_histogram("directions, skeleton", info.directions_vein);
    print_histogram("directions, all", info.directions_all);
    print_histogram("directions, small", info.directions_small);
  }
  say("framing: %s\n", all_ok ? "ok" : "FAILED");
  return all_ok ? kOk : kNegative;
}

// ---- show ---------------------------------------------------------------------------

struct ShowOptions {
  std::string path;
  std::string out;
  std::string image;
  int scale = 4;
  int number = 1;
};

int run_show(const Globals &, const ShowOptions &o) {
  check_outputs({o.out}, o.image.empty() ? std::vector<std::string>{o.path}
                                         : std::vector<std::string>{o.path, o.image});
  const std::vector<uint8_t> bytes = read_file(o.path, kMaxImageFileBytes, "an image or template");
  const uint8_t *t = nullptr;
  if (bytes.size() == kTemplateSize) {
    t = bytes.data();
  } else if (bytes.size() == kRecordSize) {
    if (o.number < 1 || o.number > 3) throw ToolError("--template must be 1, 2 or 3");
    t = bytes.data() + static_cast<size_t>(o.number - 1) * kTemplateSize;
  } else {
    // An image: show what extraction makes of it.
    const Template extracted = load_probe(o.path);
    const Planes planes = unpack(extracted.data());
    const Grey src = load_grey(o.path);
    write_template_view(planes, &src, o.scale, o.out);
    report(o.out, "wrote %s\n", o.out.c_str());
    return kOk;
  }
  const Planes planes = unpack(t);
  if (o.image.empty()) {
    write_template_view(planes, nullptr, o.scale, o.out);
  } else {
    const Grey src = load_grey(o.image);
    write_template_view(planes, &src, o.scale, o.out);
  }
  report(o.out, "wrote %s\n", o.out.c_str());
  return kOk;
}

}  // namespace

void register_basic(CLI::App &app, const Globals &globals, Registry &registry) {
  const Globals *g = &globals;
  {
    auto o = std::make_shared<ExtractOptions>();
    CLI::App *sub = app.add_subcommand(
        "extract",
        "Extract 5776-byte templates from images (PNG, JPEG, BMP, PGM; colour becomes grey; "
        "at least 81 x 33 pixels, finger along the width).  One image: OUT is the template "
        "file; several: OUT is a directory that receives NAME.fvt per image.");
    sub->add_option("images", o->images, "Finger images")->required();
    sub->add_option("-o,--output", o->out, "Template file or directory")->required();
    sub->add_flag("--roi", o->roi, kRoiHelp);
    registry.push_back({sub, [g, o]() { return run_extract(*g, *o); }});
  }
  {
    auto o = std::make_shared<EnrolOptions>();
    CLI::App *sub = app.add_subcommand(
        "enrol",
        "Fuse three captures of one finger (images or templates) into a 17328-byte enrolment "
        "record.  Exit code 1 when the library rejects them because they disagree.");
    sub->add_option("captures", o->inputs, "Three images or template files")
        ->required()
        ->expected(3);
    sub->add_option("-o,--output", o->out, "Record file")->required();
    sub->add_flag("--roi", o->roi, kRoiHelp);
    registry.push_back({sub, [g, o]() { return run_enrol(*g, *o); }});
  }
  {
    auto o = std::make_shared<IdentifyOptions>();
    CLI::App *sub = app.add_subcommand(
        "identify",
        "Identify a probe (image or template) in a gallery database or a record file (1:N).  "
        "Prints the finger and record number with the decision distance, or \"no match\" (with "
        "the nearest record's distance) and exit code 1; a damaged record or probe, or a blank "
        "probe, is an error (exit code 2).  --threads shares the search over the gallery "
        "between threads.  Decision distances are printed as the weighted mean 0.27 skeleton "
        "+ 0.73 direction distance, raw / (100 x 2^24); a match needs 1.49 or less.");
    sub->add_option("probe", o->probe, "Probe image or template")->required();
    sub->add_option("gallery", o->gallery, "Gallery database or record file")->required();
    sub->add_flag("--roi", o->roi, kRoiHelp);
    sub->add_option("--key", o->key, kKeyHelp);
    sub->add_flag("--json", o->json, "Print the result as JSON");
    registry.push_back({sub, [g, o]() { return run_identify(*g, *o); }});
  }
  {
    auto o = std::make_shared<VerifyOptions>();
    CLI::App *sub = app.add_subcommand(
        "verify",
        "Compare a probe with one enrolment record (1:1) as identification's last stage does: "
        "template 1 first (above 1.57: no match), then templates 2 and 3; match when the "
        "smallest decision distance is at most 1.49.  Exit code 1 on no match.");
    sub->add_option("probe", o->probe, "Probe image or template")->required();
    sub->add_option("record", o->record,
                    "Record file, or a gallery (database or record file) with --number or "
                    "--name")
        ->required();
    sub->add_option("-n,--number", o->number, "Record number within a gallery (from 1)")
        ->check(CLI::PositiveNumber);
    sub->add_option("--name", o->name, "Finger name within a gallery database");
    sub->add_flag("--roi", o->roi, kRoiHelp);
    sub->add_option("--key", o->key, kKeyHelp);
    sub->add_flag("--json", o->json, "Print the result as JSON");
    registry.push_back({sub, [g, o]() { return run_verify(*g, *o); }});
  }
  {
    auto o = std::make_shared<InfoOptions>();
    CLI::App *sub = app.add_subcommand(
        "info",
        "Check a template's or record's framing (markers, CRC-16 of the unscrambled body with "
        "this build's key) and print its vein pixel count and direction histograms; of a "
        "record file, every record; of a gallery database, its settings and every row's "
        "checks.  Exit code 1 when a check fails.");
    sub->add_option("file", o->path, "Template, record file or gallery database")->required();
    sub->add_option("--key", o->key, kKeyHelp);
    registry.push_back({sub, [g, o]() { return run_info(*g, *o); }});
  }
  {
    auto o = std::make_shared<ShowOptions>();
    CLI::App *sub = app.add_subcommand(
        "show",
        "Draw a template (or what an image extracts to) as a PNG: the skeleton over the "
        "direction map, enlarged, in the image's orientation; with --image, also the skeleton "
        "over the source image resampled to 160 x 64.");
    sub->add_option("template", o->path, "Template, record or image file")->required();
    sub->add_option("-o,--output", o->out, "PNG file")->required();
    sub->add_option("--image", o->image, "Source image of the template");
    sub->add_option("--scale", o->scale, "Enlargement")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();
    sub->add_option("--template", o->number, "Template of a record to show (1-3)")
        ->capture_default_str();
    registry.push_back({sub, [g, o]() { return run_show(*g, *o); }});
  }
}

}  // namespace fvtool
