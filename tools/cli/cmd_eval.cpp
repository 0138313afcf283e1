// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `fingervein eval`: accuracy and speed of the library on a dataset, one
// function per step of the protocol described in eval.hpp.
#include <time.h>

#include <algorithm>
#include <memory>

#include "cli/capture_calls.hpp"
#include "cli/commands.hpp"
#include "cli/dataset.hpp"
#include "cli/eval.hpp"
#include "cli/files.hpp"
#include "cli/gallery_db.hpp"
#include "cli/image_io.hpp"
#include "cli/plot.hpp"
#include "eval/layouts.hpp"

namespace fvtool {

namespace {

// Datasets may hold templates (.fvt) instead of images.
bool is_template_file(const std::string &path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".fvt") == 0;
}

// Before anything is computed: every file eval writes (the names --plot
// derives included) against the dataset's captures, the key file, the
// reference report, the gallery it makes and each other.
void check_eval_files(const EvalOptions &o, const std::vector<FingerFiles> &fingers) {
  FileUse use;
  for (const std::string *f : {&o.scores, &o.json_out, &o.gallery, &o.html})
    if (!f->empty()) use.outputs.push_back(*f);
  if (!o.plot.empty())
    for (const std::string &f : plot_files(o.plot)) use.outputs.push_back(f);
  for (const FingerFiles &f : fingers)
    for (const CaptureFile &c : f.captures) use.inputs.push_back(c.path);
  const KeySetting key = key_setting(o.key);
  if (key.given()) use.inputs.push_back(key.path);
  if (!o.reference.empty()) use.inputs.push_back(o.reference);
  if (!o.gallery.empty()) use.galleries.push_back(o.gallery);
  check_files(use);
}

// Step 1: the fingers and the plan of the protocol.
void plan_protocol(EvalRun &run) {
  const EvalOptions &o = run.options;
  const std::vector<FingerFiles> fingers = scan_dataset(o.dir, o.layout, o.subjects);
  check_eval_files(o, fingers);
  std::vector<fveval::FingerCaptures> list;
  std::vector<std::vector<std::string>> paths;
  for (const FingerFiles &f : fingers) {
    fveval::FingerCaptures fc{f.name, {}};
    paths.emplace_back();
    for (const CaptureFile &c : f.captures) {
      fc.captures.push_back(c.capture);
      paths.back().push_back(c.path);
    }
    list.push_back(std::move(fc));
  }
  fveval::Settings st;
  st.holdout = o.holdout;
  st.attempts = o.attempts;
  st.presentations = o.presentations;
  st.max_impostor = o.max_impostor;
  st.roi = o.roi;
  st.bootstrap = o.bootstrap;
  st.seed = o.seed;
  st.match_limit = kAcceptDistance;
  try {
    run.protocol = std::make_unique<fveval::Evaluation>(std::move(list), st);
  } catch (const std::invalid_argument &e) {
    throw ToolError(o.dir + ": " + e.what());
  }
  for (const fveval::CaptureRef &c : run.protocol->captures())
    run.paths.push_back(paths[c.finger][c.index]);
  if (!o.gallery.empty() && file_identity(o.gallery).exists)
    throw ToolError(o.gallery + ": exists: eval enrols into a new gallery database");
}

// Processor time of the calling thread, in seconds.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Step 2: every capture read, assessed and extracted (located first with
// --roi; fvc_assess does all three), one capture at a time per thread, so
// that only the templates and their qualities stay in memory.  Each
// assessment is timed on its own thread's processor clock, so decoding and
// waiting for a core do not count.  A failure is recorded and the run goes
// on.  A template file's quality is the template's own (its veins).
void acquire(EvalRun &run) {
  const size_t n = run.paths.size();
  run.templates.assign(n, Template());
  run.quality.assign(n, fvc_quality{});
  std::vector<fveval::Acquisition> status(n, fveval::Acquisition::kAcquired);
  std::vector<std::string> message(n);
  std::vector<double> seconds(n, 0.0);
  std::vector<char> called(n, 0);
  Progress progress("acquiring", n);
  parallel_for(
      n, run.threads,
      [&](size_t i) {
        const std::string &path = run.paths[i];
        Template &t = run.templates[i];
        fvc_quality &q = run.quality[i];
        auto fail = [&](fveval::Acquisition why, const std::string &text) {
          status[i] = why;
          message[i] = text;
          t.clear();
        };
        Grey image;
        try {
          if (is_template_file(path)) {
            t = load_template_file(path);
          } else {
            image = load_grey(path);
          }
        } catch (const ToolError &e) {
          return fail(fveval::Acquisition::kUnreadable, e.what());
        }
        if (!is_template_file(path) && image.pixels.empty())
          return fail(fveval::Acquisition::kUnreadable, path + ": no pixels");
        if (!image.pixels.empty()) {
          const double t0 = thread_seconds();
          called[i] = 1;
          try {
            q = assess_image(image, !run.options.roi, nullptr, &t, path);
          } catch (const ToolError &e) {
            called[i] = 0;
            seconds[i] = thread_seconds() - t0;
            return fail(fveval::Acquisition::kNotExtracted, e.what());
          }
          seconds[i] = thread_seconds() - t0;
          // With --roi the crop is what the library is given; a frame whose
          // finger cannot be located is never extracted whole.
          if (q.located == 0) {
            called[i] = 0;
            return fail(fveval::Acquisition::kNotLocalised,
                        path + ": " + fvc_locate_reason_text(q.locate_reason));
          }
          if (q.extracted == 0)
            return fail(fveval::Acquisition::kNotExtracted, path + ": extraction failed");
        } else if (fvc_assess_template(t.data(), &q) != FV_OK) {
          return fail(fveval::Acquisition::kNotExtracted, path + ": " + fvc_last_error());
        }
        if (!t.empty() && q.vein_pixels == 0)
          fail(fveval::Acquisition::kNoVein, path + ": the template holds no vein pixel");
      },
      &progress);
  double sum = 0.0;
  std::vector<int32_t> score(n, 0);
  std::vector<uint8_t> retake(n, 0);
  for (size_t i = 0; i < n; ++i) {
    run.extracted += static_cast<size_t>(called[i]);
    sum += seconds[i];
    score[i] = run.quality[i].score;
    retake[i] = run.quality[i].reason != FVC_REASON_OK ? 1 : 0;
  }
  // Over the threads that had work: the busy time of one of them.
  const size_t busy =
      std::max<size_t>(1, std::min(static_cast<size_t>(run.threads), run.extracted));
  run.extract_seconds = sum / static_cast<double>(busy);
  run.protocol->set_acquisition(std::move(status), std::move(message));
  run.protocol->set_quality(std::move(score), std::move(retake));
}

// Step 3: enrolment with retries (the protocol's rule, through the tool's
// fusion), then the accepted records enrolled into a gallery database in one
// transaction, under their finger names, and read back from it: the
// searches and comparisons run on the database's checked records, in the
// database's order (the order of enrolment).
void enrol(EvalRun &run) {
  fveval::Evaluation &p = *run.protocol;
  const size_t attempted = p.enrol_fingers().size();
  std::vector<fveval::EnrolSteps> steps(attempted);
  std::vector<Record> records(attempted);
  const double t0 = now_seconds();
  {
    Progress progress("enrolling", attempted);
    parallel_for(
        attempted, run.threads,
        [&](size_t k) {
          const std::vector<size_t> &caps = p.captures_of(p.enrol_fingers()[k]);
          const SessionEnrolment f =
              enrol_session(caps.size(), static_cast<size_t>(run.options.attempts),
                            fveval::kObservedAttempts, [&](size_t i) {
                              fveval::SessionCapture c;
                              c.quality = &run.quality[caps[i]];
                              if (p.acquired(caps[i])) c.bytes = run.templates[caps[i]].data();
                              return c;
                            });
          steps[k] = f;  // the protocol's part of it
          records[k] = f.record;
        },
        &progress);
  }
  run.fusion_seconds = now_seconds() - t0;
  p.set_enrolment(steps);
  std::vector<uint8_t> gallery;
  std::vector<const char *> names;
  for (size_t k = 0; k < attempted; ++k) {
    if (!steps[k].enrolled) continue;
    gallery.insert(gallery.end(), records[k].begin(), records[k].end());
    names.push_back(p.fingers()[p.enrol_fingers()[k]].name.c_str());
  }
  std::unique_ptr<TemporaryDirectory> temporary;
  std::string path = run.options.gallery;
  if (path.empty()) {
    temporary = std::make_unique<TemporaryDirectory>();
    path = temporary->path() + "/enrolment.db";
  }
  const Database db = Database::create(path, key_setting(run.options.key));
  if (!names.empty())
    check_status(
        fvg_add_many(db.get(), static_cast<int32_t>(names.size()), names.data(), gallery.data()));
  const GalleryRecords stored = load_gallery(path, key_setting(run.options.key));
  bool same = stored.count() == names.size();
  for (size_t n = 1; same && n <= names.size(); ++n) same = stored.name(n) == names[n - 1];
  if (!same) throw ToolError(path + ": the gallery does not hold what was enrolled into it");
  run.gallery.assign(stored.data(), stored.data() + stored.count() * kRecordSize);
}

// Step 4: every acquired search identified over the whole gallery.
void search(EvalRun &run) {
  fveval::Evaluation &p = *run.protocol;
  const std::vector<fveval::Search> &list = p.searches();
  std::vector<int> found(list.size(), 0);
  const size_t count = p.records();
  if (count > 0) {
    for (const fveval::Search &q : list) run.searches_run += p.acquired(q.capture) ? 1 : 0;
    const double t0 = now_seconds();
    Progress progress("identifying", list.size());
    parallel_for(
        list.size(), run.threads,
        [&](size_t i) {
          const size_t c = list[i].capture;
          if (p.acquired(c))
            found[i] = identify(run.templates[c].data(), run.gallery.data(), count);
        },
        &progress);
    run.search_seconds = now_seconds() - t0;
  }
  p.set_found(std::move(found));
}

// Step 5: the decision of every 1:1 pair of the protocol.
void compare(EvalRun &run) {
  fveval::Evaluation &p = *run.protocol;
  const std::vector<fveval::Pair> &pairs = p.pairs();
  std::vector<uint64_t> decisions(pairs.size(), 0);
  std::vector<uint8_t> match(pairs.size(), 0);
  const double t0 = now_seconds();
  Progress progress("comparing 1:1", pairs.size());
  parallel_for(
      pairs.size(), run.threads,
      [&](size_t i) {
        const fveval::Pair &pair = pairs[i];
        const Decision d = verify(run.templates[p.searches()[pair.search].capture].data(),
                                  run.gallery.data() + pair.record * kRecordSize);
        decisions[i] = d.decision;
        match[i] = d.match ? 1 : 0;
      },
      &progress);
  run.compare_seconds = now_seconds() - t0;
  p.set_decisions(std::move(decisions), std::move(match));
}

// Step 6: what the run writes beside the summary: the curves and the score
// file.
nlohmann::json write_files(const EvalRun &run) {
  nlohmann::json files = nlohmann::json::object();
  const EvalOptions &o = run.options;
  if (!o.gallery.empty()) files["gallery"] = o.gallery;
  if (!o.scores.empty()) {
    write_score_file(run, o.scores, o.scores_columns);
    files["scores"] = o.scores;
  }
  if (o.plot.empty()) return files;
  const ErrorCurves curves = error_curves(*run.protocol);
  if (curves.genuine.empty() || curves.impostor.empty()) return files;
  const std::vector<std::string> plots = plot_files(o.plot);
  write_det_plot(curves, plots[0]);
  write_roc_plot(curves, plots[2]);
  write_histogram(curves, plots[4]);
  write_discard_plot(curves, plots[6]);
  const char *keys[] = {"det_png",       "det_svg",       "roc_png",     "roc_svg",
                        "histogram_png", "histogram_svg", "discard_png", "discard_svg"};
  for (size_t i = 0; i < plots.size(); ++i) files[keys[i]] = plots[i];
  return files;
}

int run_eval(const Globals &g, const EvalOptions &o) {
  const double t_start = now_seconds();
  EvalRun run;
  run.options = o;
  run.threads = thread_count(g.threads);
  nlohmann::json reference;
  if (!o.reference.empty()) {
    try {
      const std::vector<uint8_t> bytes = read_file(o.reference, 64u << 20, "report");
      reference = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception &e) {
      throw ToolError(o.reference + ": not a JSON report (" + e.what() + ")");
    }
  }
  plan_protocol(run);
  acquire(run);
  enrol(run);
  search(run);
  compare(run);
  nlohmann::json files = write_files(run);
  if (!o.html.empty()) files["html"] = o.html;
  run.seconds = now_seconds() - t_start;
  nlohmann::json doc = eval_report_json(run, files);
  if (!o.reference.empty())
    doc["reference_check"] =
        reference_check(doc, reference, o.reference, run.protocol->impostor_distances());
  if (!o.html.empty()) write_eval_html(run, doc, o.html);
  if (!o.json_out.empty()) write_file_atomic(o.json_out, doc.dump(2) + "\n");
  if (o.json) {
    say("%s\n", doc.dump(2).c_str());
  } else {
    print_eval_report(doc);
  }
  return kOk;
}

}  // namespace

void register_eval(CLI::App &app, const Globals &globals, Registry &registry) {
  auto o = std::make_shared<EvalOptions>();
  CLI::App *sub = app.add_subcommand(
      "eval",
      "Measure accuracy and speed on a dataset directory (fNNNN_cK.ext, or a database's own "
      "layout with --layout), reported in the terms of ISO/IEC 19795-1 with counts and 95% "
      "intervals (a bootstrap over fingers beside Wilson): failures to acquire and to enrol, "
      "FMR and FNMR at the library's threshold, the generalised FAR and FRR, EER, FNMR at "
      "FMR 1% and 0.1%, FNIR and FPIR of identification, CMC and DIR at FPIR 1% and 0.1%, "
      "throughput and peak memory.  The last H fingers are held out; every other finger is "
      "enrolled from its first three captures (retrying with the next ones up to --attempts) "
      "and searched with the rest.");
  sub->add_option("dir", o->dir, "Dataset directory")->required();
  sub->add_flag("--json", o->json, "Print the summary as JSON on standard output");
  sub->add_option("--json-out", o->json_out, "Also write the JSON summary to this file");
  sub->add_option("--plot", o->plot,
                  "Write the DET curve to this PNG (and .svg), the ROC curve to NAME_roc.png, "
                  "the score histograms to NAME_hist.png and the error-versus-discard curve of "
                  "the capture quality to NAME_discard.png (each with .svg)");
  sub->add_option("--scores", o->scores,
                  "Write every 1:1 comparison to this text file, one line each: claimed finger, "
                  "real finger, probe capture, score (= -decision distance as the tool prints it, "
                  "raw / (100 x 2^24): higher is more alike, a match is -1.49 or more)");
  sub->add_option("--scores-format", o->scores_columns,
                  "Columns of the score file: 4 (claimed real probe score) or 5 (claimed model "
                  "real probe score)")
      ->check(CLI::IsMember({4, 5}))
      ->capture_default_str();
  sub->add_option("--holdout", o->holdout,
                  "Fingers held out for non-mated searches (default: 10%, at least 1 from 5 "
                  "fingers on)")
      ->check(CLI::NonNegativeNumber);
  sub->add_option("--attempts", o->attempts,
                  "Captures a finger may present for enrolment (at most 16), through an "
                  "enrolment session that tries every triple with each capture fit to use; "
                  "failure to enrol is reported at this number, and beside it at 3 to 6")
      ->check(CLI::Range(3, FVC_MAX_CAPTURES))
      ->capture_default_str();
  sub->add_option("--presentations", o->presentations,
                  "Presentations a person may make per identification: a search that finds no "
                  "match, or a capture rated for retaking, gives the next capture its turn; "
                  "FNIR and FPIR are then also reported per transaction")
      ->check(CLI::Range(1, 16))
      ->capture_default_str();
  sub->add_option("--max-impostor", o->max_impostor,
                  "Most impostor pairs compared 1:1; more are sampled deterministically")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  sub->add_flag("--roi", o->roi,
                "Images are full frames: locate the finger and extract from its crop; a frame "
                "whose finger is not found is a failure to acquire");
  sub->add_option("--gallery", o->gallery,
                  "Keep the enrolment database (a new file) that identification runs against; "
                  "by default a temporary one is used and removed");
  sub->add_option("--key", o->key,
                  std::string("Key file that seals the enrolment database (default: $") +
                      kKeyEnvironment + ")");
  std::string layouts = "fingervein (fNNNN_cK files)";
  for (const std::string &name : fveval::layout_names()) layouts += ", " + name;
  sub->add_option("--layout", o->layout,
                  "Folder layout and file names of the dataset: " + layouts +
                      ", or regex:RE (the last group of RE is the capture, the groups before "
                      "it name the finger)")
      ->capture_default_str();
  sub->add_option("--subjects", o->subjects,
                  "Only these subjects of a database layout, e.g. 1-10,21 (the subjects of one "
                  "part of a database's train/dev/eval split)");
  sub->add_option("--bootstrap", o->bootstrap,
                  "Resamples of the bootstrap over fingers that gives the intervals (0: Wilson "
                  "intervals only)")
      ->check(CLI::Range(size_t{0}, size_t{100000}))
      ->capture_default_str();
  sub->add_option("--seed", o->seed, "Seed of the bootstrap")->capture_default_str();
  sub->add_option("--html", o->html,
                  "Also write the report as one self-contained page: tables, plots and the "
                  "worst genuine and best impostor pairs");
  sub->add_option("--reference", o->reference,
                  "A JSON report (--json-out) to compare with: the distance medians, FTE and "
                  "FNMR of this run against its intervals");
  const Globals *g = &globals;
  registry.push_back({sub, [g, o]() { return run_eval(*g, *o); }});
}

}  // namespace fvtool
