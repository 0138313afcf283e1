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
#include "cli/dataset.hpp"
#include "cli/image_io.hpp"
#include "cli/limits.hpp"
#include "cli/plot.hpp"
#include "cli/templates.hpp"

namespace fvtool {

namespace {

double scaled(uint64_t distance) { return static_cast<double>(distance) / kDistanceScale; }

constexpr const char *kRoiHelp =
    "Images are full frames: locate the finger and extract from its crop (as `roi` makes it)";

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

// An index beside a gallery larger than this is not one the tool wrote.
constexpr uint64_t kMaxIndexBytes = uint64_t{1} << 30;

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
  if (to_dir) make_directories(o.out);
  for (size_t i = 0; i < o.images.size(); ++i) {
    write_file_atomic(outputs[i], templates[i].data(), templates[i].size(), Access::kOwnerOnly);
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

// ToolError when two of three captures are one: the same file, or the same
// template bytes (the library would fuse them with a distance of 0).
void refuse_repeated_captures(const std::vector<std::string> &inputs,
                              const std::vector<Template> &t) {
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = i + 1; j < 3; ++j)
      if (file_identity(inputs[i]) == file_identity(inputs[j]))
        throw ToolError("captures " + std::to_string(i + 1) + " and " + std::to_string(j + 1) +
                        " are the same file (" + inputs[i] +
                        "): enrolment needs three separate captures");
  const int pair = identical_pair(t[0], t[1], t[2]);
  if (pair != 0)
    throw ToolError("captures " + std::to_string(pair / 10) + " and " + std::to_string(pair % 10) +
                    " give identical templates (one capture given twice?): enrolment needs three "
                    "separate captures");
}

int run_enrol(const Globals &g, const EnrolOptions &o) {
  if (o.inputs.size() != 3) throw ToolError("enrol needs exactly three captures");
  check_outputs({o.out}, o.inputs);
  std::vector<Template> t(3);
  parallel_for(3, thread_count(g.threads),
               [&](size_t i) { t[i] = load_probe(o.inputs[i], o.roi); });
  refuse_repeated_captures(o.inputs, t);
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

// ---- gallery build ------------------------------------------------------------

struct GalleryOptions {
  std::string dir;
  std::string out;
  bool roi = false;
};

int run_gallery(const Globals &g, const GalleryOptions &o) {
  struct stat st {};
  if (output_descriptor(o.out) >= 0 || (stat(o.out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
    throw ToolError(o.out +
                    ": gallery build writes GALLERY and GALLERY.json beside it: name a "
                    "regular file");
  const std::vector<FingerFiles> fingers = scan_dataset(o.dir);
  struct Job {
    size_t finger;
    std::string path;
  };
  std::vector<Job> jobs;
  nlohmann::json skipped = nlohmann::json::array();
  for (size_t f = 0; f < fingers.size(); ++f) {
    if (fingers[f].captures.size() < 3) {
      std::fprintf(stderr, "fingervein: %s: only %zu capture(s), needs 3: skipped\n",
                   fingers[f].name.c_str(), fingers[f].captures.size());
      skipped.push_back(fingers[f].name);
      continue;
    }
    for (size_t c = 0; c < 3; ++c) jobs.push_back({f, fingers[f].captures[c].path});
  }
  {
    std::vector<std::string> inputs;
    for (const Job &j : jobs) inputs.push_back(j.path);
    check_outputs({o.out, o.out + ".json"}, inputs);
  }
  const int threads = thread_count(g.threads);
  std::vector<Template> templates(jobs.size());
  {
    Progress progress("extracting", jobs.size());
    parallel_for(
        jobs.size(), threads, [&](size_t i) { templates[i] = load_probe(jobs[i].path, o.roi); },
        &progress);
  }
  const size_t n = jobs.size() / 3;
  std::vector<Record> records(n);
  std::vector<char> accepted(n, 0);
  std::vector<int> blank(n, 0);      // the capture (1..3) without a vein pixel
  std::vector<char> repeated(n, 0);  // one capture given twice: not enrolled
  for (size_t k = 0; k < n; ++k)
    repeated[k] =
        identical_pair(templates[3 * k], templates[3 * k + 1], templates[3 * k + 2]) != 0 ? 1 : 0;
  {
    Progress progress("enrolling", n);
    parallel_for(
        n, threads,
        [&](size_t k) {
          if (repeated[k] != 0) return;
          fv_fusion_result r;
          accepted[k] = fuse_explained(templates[3 * k], templates[3 * k + 1], templates[3 * k + 2],
                                       records[k], r) == FV_OK;
          blank[k] = r.blank_capture;
        },
        &progress);
  }
  std::vector<uint8_t> gallery;
  nlohmann::json index = nlohmann::json::array();
  nlohmann::json rejected = nlohmann::json::array();
  for (size_t k = 0; k < n; ++k) {
    const FingerFiles &ff = fingers[jobs[3 * k].finger];
    if (accepted[k] == 0) {
      const std::string why = repeated[k] != 0 ? "two captures give identical templates"
                              : blank[k] != 0
                                  ? "capture " + std::to_string(blank[k]) + " has no vein pixel"
                                  : "captures disagree";
      std::fprintf(stderr, "fingervein: %s: enrolment rejected (%s)\n", ff.name.c_str(),
                   why.c_str());
      rejected.push_back(ff.name);
      continue;
    }
    gallery.insert(gallery.end(), records[k].begin(), records[k].end());
    index.push_back({{"record", index.size() + 1},
                     {"finger", ff.name},
                     {"captures", {jobs[3 * k].path, jobs[3 * k + 1].path, jobs[3 * k + 2].path}}});
  }
  if (index.empty()) {
    std::fprintf(stderr, "fingervein: no finger could be enrolled; nothing written\n");
    return kNegative;
  }
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx",
                static_cast<unsigned long long>(record_digest(gallery.data(), index.size())));
  const nlohmann::json doc = {{"record_size", kRecordSize}, {"record_count", index.size()},
                              {"record_digest", digest},    {"records", index},
                              {"rejected", rejected},       {"skipped", skipped}};
  // Both files are complete on disk before either replaces its old
  // version.  Should the index fail to follow the gallery, the old index is
  // removed rather than left describing another gallery; identify also
  // checks the count and digest an index records.
  const std::string index_path = o.out + ".json";
  const std::string text = doc.dump(2) + "\n";
  PendingFile gallery_file(o.out, gallery.data(), gallery.size(), Access::kOwnerOnly);
  PendingFile index_file(index_path, text.data(), text.size(), Access::kOwnerOnly);
  gallery_file.commit();
  try {
    index_file.commit();
  } catch (const ToolError &e) {
    std::remove(index_path.c_str());
    throw ToolError(std::string(e.what()) + " (the gallery was written; its old index is removed)");
  }
  say("gallery %s: %zu records (%zu rejected, %zu skipped); index %s.json\n", o.out.c_str(),
      index.size(), rejected.size(), skipped.size(), o.out.c_str());
  return kOk;
}

// Finger names of a gallery's records, from its index file when present and
// describing this gallery (the count and digest it records, when it records
// them, match).
std::vector<std::string> gallery_names(const std::string &gallery, const uint8_t *records,
                                       size_t count) {
  std::vector<std::string> names(count);
  const std::string index_path = gallery + ".json";
  if (access(index_path.c_str(), F_OK) != 0) return names;  // no index: record numbers only
  try {
    const std::vector<uint8_t> bytes = read_file(index_path, kMaxIndexBytes, "an index");
    const nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (doc.contains("record_count") || doc.contains("record_digest")) {
      char digest[17];
      std::snprintf(digest, sizeof digest, "%016llx",
                    static_cast<unsigned long long>(record_digest(records, count)));
      if (doc.value("record_count", size_t{0}) != count ||
          doc.value("record_digest", std::string()) != digest) {
        std::fprintf(stderr,
                     "fingervein: %s does not describe this gallery (another record count or "
                     "content): finger names not shown\n",
                     index_path.c_str());
        return names;
      }
    }
    for (const auto &r : doc.at("records")) {
      const size_t k = r.at("record").get<size_t>();
      if (k >= 1 && k <= count) names[k - 1] = r.at("finger").get<std::string>();
    }
  } catch (const std::exception &e) {
    // No usable index: record numbers only.
    std::fprintf(stderr, "fingervein: %s: index not used (%s)\n", index_path.c_str(), e.what());
    return std::vector<std::string>(count);
  }
  return names;
}

// ---- identify -------------------------------------------------------------------

struct IdentifyOptions {
  std::string probe;
  std::string gallery;
  bool roi = false;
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
  size_t count = 0;
  const std::vector<uint8_t> records = load_records(o.gallery, count);
  fv_match_result r;
  const fv_status status =
      identify_explained(probe.data(), records.data(), count, thread_count(g.threads), r);
  const std::vector<std::string> names = gallery_names(o.gallery, records.data(), count);
  // The record that reached the last stage: the match, or the nearest one.
  const std::string name = r.record >= 1 ? names[static_cast<size_t>(r.record - 1)] : "";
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
  const std::string who = name.empty() ? "record " + std::to_string(r.record)
                                       : name + " (record " + std::to_string(r.record) + ")";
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
  bool json = false;
};

int run_verify(const Globals &, const VerifyOptions &o) {
  const Template probe = load_probe(o.probe, o.roi);
  // Only the one record compared is read, whatever the gallery's size.
  size_t count = 0;
  const Record record =
      load_record_at(o.record, o.number > 0 ? static_cast<size_t>(o.number) : 1, count);
  if (o.number <= 0 && count > 1) {
    throw ToolError(o.record + ": holds " + std::to_string(count) +
                    " records: choose one with --number N");
  }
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
};

void print_histogram(const char *label, const std::array<int, 8> &h) {
  say("  %-22s", label);
  for (int k = 0; k < 8; ++k) say(" %d:%-5d", k, h[static_cast<size_t>(k)]);
  say("\n");
}

int run_info(const Globals &, const InfoOptions &o) {
  const InputFile file(o.path);
  size_t n = 0;
  if (file.size() == kTemplateSize) {
    n = 1;
  } else if (file.size() == kRecordSize) {
    n = 3;
  } else {
    throw ToolError(o.path + ": wrong-sized file: " + std::to_string(file.size()) +
                    " bytes (a template has " + std::to_string(kTemplateSize) + ", a record " +
                    std::to_string(kRecordSize) + ")");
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
    auto o = std::make_shared<GalleryOptions>();
    CLI::App *gal = app.add_subcommand("gallery", "Galleries of enrolment records");
    gal->require_subcommand(1);
    CLI::App *sub = gal->add_subcommand(
        "build",
        "Enrol every finger of a dataset directory (files fNNNN_cK.ext; the first three "
        "captures of each finger) into one gallery file, records end to end as a host stores "
        "them, and write GALLERY.json mapping record numbers (from 1) to finger names.");
    sub->add_option("dir", o->dir, "Dataset directory")->required();
    sub->add_option("-o,--output", o->out, "Gallery file")->required();
    sub->add_flag("--roi", o->roi, kRoiHelp);
    registry.push_back({sub, [g, o]() { return run_gallery(*g, *o); }});
  }
  {
    auto o = std::make_shared<IdentifyOptions>();
    CLI::App *sub = app.add_subcommand(
        "identify",
        "Identify a probe (image or template) in a gallery or record file (1:N).  Prints the "
        "finger and record number with the decision distance, or \"no match\" (with the "
        "nearest record's distance) and exit code 1.  --threads shares the search over the "
        "gallery between threads.");
    sub->add_option("probe", o->probe, "Probe image or template")->required();
    sub->add_option("gallery", o->gallery, "Gallery or record file")->required();
    sub->add_flag("--roi", o->roi, kRoiHelp);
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
    sub->add_option("record", o->record, "Record file (or gallery, with --number)")->required();
    sub->add_option("-n,--number", o->number, "Record number within a gallery (from 1)")
        ->check(CLI::PositiveNumber);
    sub->add_flag("--roi", o->roi, kRoiHelp);
    sub->add_flag("--json", o->json, "Print the result as JSON");
    registry.push_back({sub, [g, o]() { return run_verify(*g, *o); }});
  }
  {
    auto o = std::make_shared<InfoOptions>();
    CLI::App *sub = app.add_subcommand(
        "info",
        "Check a template's or record's framing (markers, CRC-16 of the unscrambled body with "
        "this build's key) and print its vein pixel count and direction histograms.  Exit code "
        "1 when the framing check fails.");
    sub->add_option("file", o->path, "Template or record file")->required();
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
