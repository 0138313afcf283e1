// `fingervein eval`: accuracy and speed of the library on a dataset, one
// function per step of the protocol described in eval.hpp.
#include <time.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "cli/commands.hpp"
#include "cli/eval.hpp"
#include "cli/gallery_db.hpp"
#include "cli/image_io.hpp"
#include "cli/metrics.hpp"
#include "cli/plot.hpp"

namespace fvtool {

const char *acquisition_reason(Acquisition a) {
  switch (a) {
    case Acquisition::kAcquired:
      return "acquired";
    case Acquisition::kUnreadable:
      return "unreadable";
    case Acquisition::kNotLocalised:
      return "finger not located";
    case Acquisition::kNotExtracted:
      return "not extracted";
    case Acquisition::kNoVein:
      return "no vein pixel";
  }
  return "?";
}

namespace {

// Datasets may hold templates (.fvt) instead of images.
bool is_template_file(const std::string &path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".fvt") == 0;
}

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Step 1: the fingers, the hold-out and the captures that take part.
Protocol plan_protocol(const EvalOptions &o) {
  Protocol p;
  p.options = o;
  p.fingers = scan_dataset(o.dir);
  const size_t n = p.fingers.size();
  if (o.holdout >= 0) {
    p.holdout = static_cast<size_t>(o.holdout);
  } else if (n >= 5) {
    p.holdout = std::max<size_t>(1, (n + 5) / 10);
  }
  if (p.holdout >= n) {
    throw ToolError("--holdout " + std::to_string(p.holdout) + " leaves no finger to enrol (" +
                    std::to_string(n) + " fingers)");
  }
  p.by_finger.resize(n);
  for (size_t f = 0; f < n; ++f) {
    const bool held = p.held_out(f);
    if (!held && p.fingers[f].captures.size() < 3) {
      p.skipped.push_back(p.fingers[f].name);
      continue;
    }
    if (!held) p.enrol_fingers.push_back(f);
    for (const CaptureFile &c : p.fingers[f].captures) {
      p.by_finger[f].push_back(p.captures.size());
      p.captures.push_back({f, c.capture, c.path});
    }
  }
  if (p.enrol_fingers.empty()) throw ToolError(o.dir + ": no finger has three captures to enrol");
  if (!o.gallery.empty() && file_identity(o.gallery).exists)
    throw ToolError(o.gallery + ": exists: eval enrols into a new gallery database");
  return p;
}

// Processor time of the calling thread, in seconds.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Step 2: every capture read, located (--roi) and extracted, one capture at
// a time per thread, so that only the templates stay in memory.  Each
// extraction is timed on its own thread's processor clock, so decoding and
// waiting for a core do not count.  A failure is recorded and the run goes
// on.
Acquired acquire(const Protocol &p, int threads) {
  const size_t n = p.captures.size();
  Acquired a;
  a.templates.resize(n);
  a.status.assign(n, Acquisition::kAcquired);
  a.message.resize(n);
  std::vector<double> seconds(n, 0.0);
  std::vector<char> called(n, 0);
  Progress progress("acquiring", n);
  parallel_for(
      n, threads,
      [&](size_t i) {
        const std::string &path = p.captures[i].path;
        auto fail = [&](Acquisition why, const std::string &message) {
          a.status[i] = why;
          a.message[i] = message;
          a.templates[i].clear();
        };
        Grey image;
        try {
          if (is_template_file(path)) {
            a.templates[i] = load_template_file(path);
          } else {
            image = load_grey(path);
          }
        } catch (const ToolError &e) {
          return fail(Acquisition::kUnreadable, e.what());
        }
        if (!is_template_file(path) && image.pixels.empty())
          return fail(Acquisition::kUnreadable, path + ": no pixels");
        if (!image.pixels.empty()) {
          const double t0 = thread_seconds();
          called[i] = 1;
          // With --roi the crop is what the library is given; a frame whose
          // finger cannot be located is never extracted whole.
          try {
            if (p.options.roi) image = locate_finger(image, path);
          } catch (const ToolError &e) {
            called[i] = 0;
            seconds[i] = thread_seconds() - t0;
            return fail(Acquisition::kNotLocalised, e.what());
          }
          try {
            a.templates[i] = extract(image, path);
          } catch (const ToolError &e) {
            fail(Acquisition::kNotExtracted, e.what());
          }
          seconds[i] = thread_seconds() - t0;
        }
        if (a.ok(i) && inspect(a.templates[i].data()).vein_pixels == 0)
          fail(Acquisition::kNoVein, path + ": the template holds no vein pixel");
      },
      &progress);
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    a.extracted += static_cast<size_t>(called[i]);
    sum += seconds[i];
  }
  // Over the threads that had work: the busy time of one of them.
  const size_t busy = std::max<size_t>(1, std::min(static_cast<size_t>(threads), a.extracted));
  a.extract_seconds = sum / static_cast<double>(busy);
  return a;
}

// Step 3: enrolment with retries; the gallery of the accepted records in
// finger order.
Enrolment enrol(const Protocol &p, const Acquired &a, int threads) {
  Enrolment e;
  const size_t attempted = p.enrol_fingers.size();
  e.outcomes.resize(attempted);
  std::vector<Record> records(attempted);
  const double t0 = now_seconds();
  {
    Progress progress("enrolling", attempted);
    parallel_for(
        attempted, threads,
        [&](size_t k) {
          EnrolOutcome &o = e.outcomes[k];
          o.finger = p.enrol_fingers[k];
          const std::vector<size_t> &caps = p.by_finger[o.finger];
          FingerEnrolment f = enrol_finger(
              caps.size(), static_cast<size_t>(p.options.attempts),
              [&](size_t i) { return a.ok(caps[i]) ? &a.templates[caps[i]] : nullptr; });
          o.enrolled = f.enrolled;
          o.fusions = f.fusions;
          o.presented = f.presented;
          o.acquired = f.acquired;
          if (o.enrolled) {
            for (size_t j = 0; j < 3; ++j) o.fused[j] = p.captures[caps[f.fused[j]]].number;
            records[k] = std::move(f.record);
          }
        },
        &progress);
  }
  e.seconds = now_seconds() - t0;
  e.finger_record.assign(p.fingers.size(), 0);
  e.first_probe.assign(p.fingers.size(), 0);
  for (size_t k = 0; k < attempted; ++k) {
    EnrolOutcome &o = e.outcomes[k];
    e.first_probe[o.finger] = o.presented;
    if (!o.enrolled) continue;
    e.gallery.insert(e.gallery.end(), records[k].begin(), records[k].end());
    e.record_finger.push_back(o.finger);
    o.record = static_cast<int>(e.record_finger.size());
    e.finger_record[o.finger] = o.record;
  }
  return e;
}

// Step 3b: the accepted records enrolled into a gallery database in one
// transaction, under their finger names, and read back from it: the
// searches and comparisons run on the database's checked records, in the
// database's order (the order of enrolment).
void store_gallery(const Protocol &p, Enrolment &e) {
  std::unique_ptr<TemporaryDirectory> temporary;
  std::string path = p.options.gallery;
  if (path.empty()) {
    temporary = std::make_unique<TemporaryDirectory>();
    path = temporary->path() + "/enrolment.db";
  }
  const Database db = Database::create(path, key_setting(p.options.key));
  std::vector<const char *> names;
  for (size_t finger : e.record_finger) names.push_back(p.fingers[finger].name.c_str());
  if (!names.empty())
    check_status(
        fvg_add_many(db.get(), static_cast<int32_t>(names.size()), names.data(), e.gallery.data()));
  const GalleryRecords stored = load_gallery(path, key_setting(p.options.key));
  bool same = stored.count() == names.size();
  for (size_t n = 1; same && n <= names.size(); ++n) same = stored.name(n) == names[n - 1];
  if (!same) throw ToolError(path + ": the gallery does not hold what was enrolled into it");
  e.gallery.assign(stored.data(), stored.data() + stored.count() * kRecordSize);
}

// Step 4: the searches and their identification over the whole gallery.
Searches search(const Protocol &p, const Acquired &a, const Enrolment &e, int threads) {
  Searches s;
  for (size_t f = 0; f < p.fingers.size(); ++f) {
    const std::vector<size_t> &caps = p.by_finger[f];
    if (p.held_out(f)) {
      for (size_t c : caps) s.list.push_back({c, 0});
    } else if (e.finger_record[f] != 0) {
      for (size_t j = e.first_probe[f]; j < caps.size(); ++j)
        s.list.push_back({caps[j], e.finger_record[f]});
    }
  }
  s.found.assign(s.list.size(), 0);
  const size_t count = e.record_finger.size();
  if (count == 0) return s;
  for (const Search &q : s.list) s.run += a.ok(q.capture) ? 1 : 0;
  const double t0 = now_seconds();
  Progress progress("identifying", s.list.size());
  parallel_for(
      s.list.size(), threads,
      [&](size_t i) {
        const size_t c = s.list[i].capture;
        if (a.ok(c)) s.found[i] = identify(a.templates[c].data(), e.gallery.data(), count);
      },
      &progress);
  s.seconds = now_seconds() - t0;
  return s;
}

// Step 5: the 1:1 pairs (impostors sampled without listing them all) and
// their decisions.
Comparisons compare(const Protocol &p, const Acquired &a, const Enrolment &e, const Searches &s,
                    int threads) {
  Comparisons c;
  const uint64_t records = e.record_finger.size();
  std::vector<uint32_t> acquired;  // searches that take part
  for (size_t i = 0; i < s.list.size(); ++i)
    if (a.ok(s.list[i].capture)) acquired.push_back(static_cast<uint32_t>(i));
  for (uint32_t i : acquired)
    if (s.list[i].own_record != 0)
      c.pairs.push_back({i, static_cast<uint32_t>(s.list[i].own_record - 1)});
  c.genuine = c.pairs.size();
  // prefix[k]: impostor pairs of the acquired searches before the k-th.
  std::vector<uint64_t> prefix(acquired.size() + 1, 0);
  for (size_t k = 0; k < acquired.size(); ++k)
    prefix[k + 1] = prefix[k] + records - (s.list[acquired[k]].own_record != 0 ? 1 : 0);
  c.impostor_total = records == 0 ? 0 : prefix.back();
  c.sampled = c.impostor_total > p.options.max_impostor;
  auto add_impostor = [&](uint64_t index) {
    const size_t k = static_cast<size_t>(std::upper_bound(prefix.begin(), prefix.end(), index) -
                                         prefix.begin() - 1);
    const Search &q = s.list[acquired[k]];
    uint64_t r = index - prefix[k];
    if (q.own_record != 0 && r >= static_cast<uint64_t>(q.own_record - 1)) ++r;
    c.pairs.push_back({acquired[k], static_cast<uint32_t>(r)});
  };
  if (c.sampled) {
    for (uint64_t index : sample_impostor_indices(c.impostor_total, p.options.max_impostor))
      add_impostor(index);
  } else {
    for (uint64_t index = 0; index < c.impostor_total; ++index) add_impostor(index);
  }
  c.decisions.resize(c.pairs.size());
  const double t0 = now_seconds();
  Progress progress("comparing 1:1", c.pairs.size());
  parallel_for(
      c.pairs.size(), threads,
      [&](size_t i) {
        const Pair &pair = c.pairs[i];
        c.decisions[i] = verify(a.templates[s.list[pair.search].capture].data(),
                                e.gallery.data() + pair.record * kRecordSize);
      },
      &progress);
  c.seconds = now_seconds() - t0;
  return c;
}

// Step 6: what the run writes beside the summary: the curves and the score
// file.
nlohmann::json write_files(const EvalRun &run) {
  nlohmann::json files = nlohmann::json::object();
  const EvalOptions &o = run.protocol.options;
  if (!o.gallery.empty()) files["gallery"] = o.gallery;
  if (!o.scores.empty()) {
    write_score_file(run, o.scores, o.scores_columns);
    files["scores"] = o.scores;
  }
  if (o.plot.empty()) return files;
  std::vector<double> genuine, impostor;
  const Comparisons &c = run.comparisons;
  for (size_t i = 0; i < c.pairs.size(); ++i)
    (i < c.genuine ? genuine : impostor).push_back(decision_distance(c.decisions[i]));
  if (genuine.empty() || impostor.empty()) return files;
  size_t false_matches = 0, false_non_matches = 0;
  for (size_t i = 0; i < c.pairs.size(); ++i) {
    if (i < c.genuine && !c.decisions[i].match) ++false_non_matches;
    if (i >= c.genuine && c.decisions[i].match) ++false_matches;
  }
  const DetPoint operating{static_cast<double>(false_matches) / impostor.size(),
                           static_cast<double>(false_non_matches) / genuine.size()};
  const double threshold = static_cast<double>(kAcceptDistance) / kDistanceScale;
  const std::vector<DetPoint> curve = det_curve(genuine, impostor);
  const double eer = equal_error_rate(genuine, impostor);
  const std::vector<std::string> plots = plot_files(o.plot);
  write_det_plot(curve, operating, eer, o.plot);
  write_roc_plot(curve, operating, impostor.size(), plots[2]);
  write_histogram(genuine, impostor, threshold, plots[4]);
  const char *keys[] = {"det_png", "det_svg",       "roc_png",
                        "roc_svg", "histogram_png", "histogram_svg"};
  for (size_t i = 0; i < plots.size(); ++i) files[keys[i]] = plots[i];
  return files;
}

// Before anything is computed: every file eval writes (the names --plot
// derives included) against the dataset's captures, the key file, the
// gallery it makes and each other.
void check_eval_files(const Protocol &p) {
  const EvalOptions &o = p.options;
  FileUse use;
  for (const std::string *f : {&o.scores, &o.json_out, &o.gallery})
    if (!f->empty()) use.outputs.push_back(*f);
  if (!o.plot.empty())
    for (const std::string &f : plot_files(o.plot)) use.outputs.push_back(f);
  for (const FingerFiles &f : p.fingers)
    for (const CaptureFile &c : f.captures) use.inputs.push_back(c.path);
  const KeySetting key = key_setting(o.key);
  if (key.given()) use.inputs.push_back(key.path);
  if (!o.gallery.empty()) use.galleries.push_back(o.gallery);
  check_files(use);
}

int run_eval(const Globals &g, const EvalOptions &o) {
  const double t_start = now_seconds();
  EvalRun run;
  run.threads = thread_count(g.threads);
  run.protocol = plan_protocol(o);
  check_eval_files(run.protocol);
  run.acquired = acquire(run.protocol, run.threads);
  run.enrolment = enrol(run.protocol, run.acquired, run.threads);
  store_gallery(run.protocol, run.enrolment);
  run.searches = search(run.protocol, run.acquired, run.enrolment, run.threads);
  run.comparisons = compare(run.protocol, run.acquired, run.enrolment, run.searches, run.threads);
  const nlohmann::json files = write_files(run);
  run.seconds = now_seconds() - t_start;
  const nlohmann::json doc = eval_report_json(run, files);
  if (!o.json_out.empty()) write_file_atomic(o.json_out, doc.dump(2) + "\n");
  if (o.json) {
    say("%s\n", doc.dump(2).c_str());
  } else {
    print_eval_report(run, doc);
  }
  return kOk;
}

}  // namespace

std::vector<uint64_t> sample_impostor_indices(uint64_t total, uint64_t max_pairs) {
  std::vector<uint64_t> chosen;
  if (max_pairs >= total) {
    for (uint64_t i = 0; i < total; ++i) chosen.push_back(i);
    return chosen;
  }
  // Floyd: for j = total - k .. total - 1, draw t in [0, j]; take t, or j
  // when t is taken already.  Every k-subset is equally likely.
  std::unordered_set<uint64_t> taken;
  taken.reserve(static_cast<size_t>(max_pairs) * 2);
  uint64_t state = 0x5EED5EEDull;
  for (uint64_t j = total - max_pairs; j < total; ++j) {
    state = mix(state);
    uint64_t t = state % (j + 1);
    if (taken.count(t) != 0) t = j;
    taken.insert(t);
    chosen.push_back(t);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

double decision_distance(const Decision &d) {
  return static_cast<double>(d.decision) / kDistanceScale;
}

void register_eval(CLI::App &app, const Globals &globals, Registry &registry) {
  auto o = std::make_shared<EvalOptions>();
  CLI::App *sub = app.add_subcommand(
      "eval",
      "Measure accuracy and speed on a dataset directory (fNNNN_cK.ext), reported in the terms "
      "of ISO/IEC 19795-1 with counts and 95% intervals: failures to acquire and to enrol, "
      "FMR and FNMR at the library's threshold, the generalised FAR and FRR, EER, FNMR at "
      "FMR 1% and 0.1%, FNIR and FPIR of identification, throughput and peak memory.  The "
      "last H fingers are held out; every other finger is enrolled from its first three "
      "captures (retrying with the next ones up to --attempts) and searched with the rest.");
  sub->add_option("dir", o->dir, "Dataset directory")->required();
  sub->add_flag("--json", o->json, "Print the summary as JSON on standard output");
  sub->add_option("--json-out", o->json_out, "Also write the JSON summary to this file");
  sub->add_option("--plot", o->plot,
                  "Write the DET curve to this PNG (and .svg), the ROC curve to NAME_roc.png, "
                  "and the score histograms to NAME_hist.png (each with .svg)");
  sub->add_option("--scores", o->scores,
                  "Write every 1:1 comparison to this text file, one line each: claimed finger, "
                  "real finger, probe capture, score (= -decision distance: higher is more "
                  "alike)");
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
                  "Captures a finger may present for enrolment: after a refused fusion the next "
                  "capture replaces the oldest of the three; failure to enrol is reported at "
                  "this number")
      ->check(CLI::Range(3, 1000))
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
  const Globals *g = &globals;
  registry.push_back({sub, [g, o]() { return run_eval(*g, *o); }});
}

}  // namespace fvtool
