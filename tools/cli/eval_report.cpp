// The report of `fingervein eval`: figures in the terms of ISO/IEC 19795-1,
// each with the counts behind it and its 95 % interval, as JSON and as text,
// and the per-comparison score file.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "cli/common.hpp"
#include "cli/eval.hpp"
#include "cli/metrics.hpp"

namespace fvtool {

namespace {

// FNMR is given at these false match rates.
constexpr double kFmrTargets[] = {0.01, 0.001};

// Every figure of the report, computed once for JSON and text.
struct Figures {
  size_t fingers = 0, attempted = 0, enrolled = 0, held_out = 0;
  Proportion fta, fte;
  std::vector<size_t> fta_by_reason;  // indexed by Acquisition
  size_t fusions = 0, presented = 0, refused = 0, too_few = 0;
  std::vector<double> genuine, impostor;
  size_t genuine_fingers = 0;
  Proportion fmr, fnmr;
  Estimate far, frr;
  EerFigure eer;
  std::vector<OperatingPoint> at_fmr;
  // Identification.
  Proportion fnir, fpir;
  size_t correct = 0, wrong = 0, missed = 0, mated_fta = 0, non_mated_fta = 0;
  size_t records = 0;
};

Figures compute(const EvalRun &run) {
  const Protocol &p = run.protocol;
  const Acquired &a = run.acquired;
  const Enrolment &e = run.enrolment;
  const Searches &s = run.searches;
  const Comparisons &c = run.comparisons;
  Figures f;
  f.fingers = p.fingers.size();
  f.attempted = p.enrol_fingers.size();
  f.held_out = p.holdout;
  f.records = e.record_finger.size();
  f.enrolled = f.records;
  f.fta_by_reason.assign(5, 0);
  for (size_t i = 0; i < a.status.size(); ++i) f.fta_by_reason[static_cast<size_t>(a.status[i])]++;
  f.fta = {a.status.size() - f.fta_by_reason[0], a.status.size()};
  f.fte = {f.attempted - f.enrolled, f.attempted};
  for (const EnrolOutcome &o : e.outcomes) {
    f.fusions += static_cast<size_t>(o.fusions);
    f.presented += o.presented;
    if (!o.enrolled) (o.fusions > 0 ? f.refused : f.too_few)++;
  }
  size_t false_matches = 0, false_non_matches = 0;
  std::vector<char> finger_seen(p.fingers.size(), 0);
  for (size_t i = 0; i < c.pairs.size(); ++i) {
    const double d = decision_distance(c.decisions[i]);
    if (i < c.genuine) {
      f.genuine.push_back(d);
      false_non_matches += c.decisions[i].match ? 0 : 1;
      finger_seen[p.captures[s.list[c.pairs[i].search].capture].finger] = 1;
    } else {
      f.impostor.push_back(d);
      false_matches += c.decisions[i].match ? 1 : 0;
    }
  }
  for (char seen : finger_seen) f.genuine_fingers += static_cast<size_t>(seen);
  f.fmr = {false_matches, f.impostor.size()};
  f.fnmr = {false_non_matches, f.genuine.size()};
  f.far = generalised_far(f.fmr, f.fta, f.fte);
  f.frr = generalised_frr(f.fnmr, f.fta, f.fte);
  f.eer = eer_figure(f.genuine, f.impostor);
  for (double t : kFmrTargets) f.at_fmr.push_back(fnmr_at_fmr_point(f.genuine, f.impostor, t));
  size_t mated = 0, non_mated = 0, false_positives = 0;
  for (size_t i = 0; i < s.list.size(); ++i) {
    const Search &q = s.list[i];
    const bool ok = a.ok(q.capture);
    if (q.own_record == 0) {
      ++non_mated;
      if (!ok) ++f.non_mated_fta;
      if (s.found[i] != 0) ++false_positives;
    } else {
      ++mated;
      if (!ok) {
        ++f.mated_fta;
      } else if (s.found[i] == q.own_record) {
        ++f.correct;
      } else if (s.found[i] == 0) {
        ++f.missed;
      } else {
        ++f.wrong;
      }
    }
  }
  // Without a gallery nothing was searched: the identification rates are
  // then unresolved.
  if (f.records > 0) {
    f.fnir = {mated - f.correct, mated};
    f.fpir = {false_positives, non_mated};
  }
  return f;
}

nlohmann::json interval_json(const Interval &i) { return {i.lo, i.hi}; }

nlohmann::json proportion_json(const Proportion &p) {
  nlohmann::json j = {{"count", p.count}, {"trials", p.trials}};
  if (p.resolved()) {
    const Interval i = p.interval();
    j["rate"] = p.rate();
    j["ci95"] = interval_json(i);
    j["interval"] = i.method;
  } else {
    j["rate"] = nullptr;
    j["ci95"] = nullptr;
    j["interval"] = nullptr;
  }
  return j;
}

nlohmann::json estimate_json(const Estimate &e) {
  if (!e.resolved) return {{"rate", nullptr}, {"ci95", nullptr}, {"interval", nullptr}};
  return {{"rate", e.rate}, {"ci95", interval_json(e.interval)}, {"interval", e.interval.method}};
}

nlohmann::json distance_stats(std::vector<double> v) {
  if (v.empty()) return nullptr;
  std::sort(v.begin(), v.end());
  double sum = 0.0;
  for (double d : v) sum += d;
  return {{"min", v.front()},
          {"median", v[v.size() / 2]},
          {"mean", sum / static_cast<double>(v.size())},
          {"max", v.back()}};
}

double peak_resident_mib() {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0.0;
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // KiB on Linux
}

// Per second over the threads that had work (n/a when nothing ran).
nlohmann::json per_second(size_t items, double seconds) {
  if (items == 0 || seconds <= 0.0) return nullptr;
  return static_cast<double>(items) / seconds;
}

std::string percent(double rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", 100.0 * rate);
  return buf;
}

std::string interval_text(const Interval &i) {
  std::string s = "95% CI " + percent(i.lo) + " - " + percent(i.hi);
  if (std::string(i.method) == "rule of three") s += ", rule of three";
  return s;
}

std::string proportion_text(const Proportion &p, const char *no_trials) {
  if (!p.resolved()) return std::string("n/a (") + no_trials + ")";
  return std::to_string(p.count) + "/" + std::to_string(p.trials) + " = " + percent(p.rate()) +
         " (" + interval_text(p.interval()) + ")";
}

}  // namespace

nlohmann::json eval_report_json(const EvalRun &run, const nlohmann::json &files) {
  const Figures f = compute(run);
  const Protocol &p = run.protocol;
  const Acquired &a = run.acquired;
  const Comparisons &c = run.comparisons;
  const double threshold = fv_distance_value(kAcceptDistance);

  nlohmann::json failed = nlohmann::json::array();
  for (size_t i = 0; i < a.status.size(); ++i) {
    if (a.ok(i)) continue;
    const CaptureSlot &slot = p.captures[i];
    failed.push_back({{"capture", capture_name(p.fingers[slot.finger].finger, slot.number)},
                      {"reason", acquisition_reason(a.status[i])},
                      {"message", a.message[i]}});
  }
  nlohmann::json by_reason = nlohmann::json::object();
  for (size_t r = 1; r < f.fta_by_reason.size(); ++r)
    by_reason[acquisition_reason(static_cast<Acquisition>(r))] = f.fta_by_reason[r];

  nlohmann::json not_enrolled = nlohmann::json::array();
  nlohmann::json enrolled = nlohmann::json::array();
  for (const EnrolOutcome &o : run.enrolment.outcomes) {
    const std::string name = p.fingers[o.finger].name;
    if (o.enrolled) {
      enrolled.push_back({{"finger", name},
                          {"record", o.record},
                          {"captures", {o.fused[0], o.fused[1], o.fused[2]}},
                          {"fusions", o.fusions}});
    } else {
      not_enrolled.push_back(
          {{"finger", name},
           {"reason", o.fusions > 0 ? "fusion refused" : "fewer than three captures acquired"},
           {"fusions", o.fusions},
           {"captures_presented", o.presented},
           {"captures_acquired", o.acquired}});
    }
  }

  nlohmann::json at_fmr = nlohmann::json::array();
  for (const OperatingPoint &op : f.at_fmr) {
    nlohmann::json j = {{"fmr_target", op.target},
                        {"needed_impostor_pairs", op.needed_impostor_pairs},
                        {"resolved", op.resolved}};
    if (op.resolved) {
      j["threshold"] = op.below_all ? nlohmann::json(nullptr) : nlohmann::json(op.threshold);
      j["fmr"] = proportion_json(op.fmr);
      j["fnmr"] = proportion_json(op.fnmr);
    }
    at_fmr.push_back(j);
  }
  nlohmann::json eer = {{"resolved", f.eer.resolved}};
  if (f.eer.resolved) {
    eer["rate"] = f.eer.eer;
    eer["threshold"] = f.eer.threshold;
    eer["ci95"] = interval_json(f.eer.interval);
    eer["measured_at"] = f.eer.measured_at;
    eer["fmr"] = proportion_json(f.eer.fmr);
    eer["fnmr"] = proportion_json(f.eer.fnmr);
  }

  const double extraction_seconds = a.extract_seconds;
  return {{"dataset", p.options.dir},
          {"protocol",
           {{"fingers", f.fingers},
            {"enrolment_fingers", f.attempted},
            {"held_out_fingers", f.held_out},
            {"skipped_fingers", p.skipped},
            {"attempts", p.options.attempts},
            {"finger_localisation", p.options.roi},
            {"threshold", threshold},
            {"max_impostor_pairs", p.options.max_impostor}}},
          {"acquisition",
           {{"captures", a.status.size()},
            {"acquired", a.status.size() - f.fta.count},
            {"fta", proportion_json(f.fta)},
            {"failures_by_reason", by_reason},
            {"failed_captures", failed}}},
          {"enrolment",
           {{"fte", proportion_json(f.fte)},
            {"attempts", p.options.attempts},
            {"enrolled", f.enrolled},
            {"fusions", f.fusions},
            {"captures_presented", f.presented},
            {"fusion_refused", f.refused},
            {"too_few_acquired", f.too_few},
            {"enrolled_fingers", enrolled},
            {"not_enrolled_fingers", not_enrolled}}},
          {"verification",
           {{"genuine_pairs", f.genuine.size()},
            {"genuine_fingers", f.genuine_fingers},
            {"impostor_pairs", f.impostor.size()},
            {"impostor_pairs_total", c.impostor_total},
            {"impostor_sampled", c.sampled},
            {"fmr", proportion_json(f.fmr)},
            {"fnmr", proportion_json(f.fnmr)},
            {"generalised_far", estimate_json(f.far)},
            {"generalised_frr", estimate_json(f.frr)},
            {"eer", eer},
            {"fnmr_at_fmr", at_fmr},
            {"genuine_distance", distance_stats(f.genuine)},
            {"impostor_distance", distance_stats(f.impostor)}}},
          {"identification",
           {{"gallery_records", f.records},
            {"mated_searches", f.fnir.trials},
            {"non_mated_searches", f.fpir.trials},
            {"fnir", proportion_json(f.fnir)},
            {"fpir", proportion_json(f.fpir)},
            {"correct", f.correct},
            {"wrong_finger", f.wrong},
            {"no_match", f.missed},
            {"mated_fta", f.mated_fta},
            {"non_mated_fta", f.non_mated_fta}}},
          {"files", files},
          {"timing",
           {{"threads", run.threads},
            {"images_extracted", a.extracted},
            {"extraction_seconds", extraction_seconds},
            {"extractions_per_second", per_second(a.extracted, extraction_seconds)},
            {"fusion_seconds", run.enrolment.seconds},
            {"searches", run.searches.run},
            {"identification_seconds", run.searches.seconds},
            {"identifications_per_second", per_second(run.searches.run, run.searches.seconds)},
            {"comparisons", c.pairs.size()},
            {"verification_seconds", c.seconds},
            {"comparisons_per_second", per_second(c.pairs.size(), c.seconds)},
            {"peak_resident_mib", peak_resident_mib()},
            {"total_seconds", run.seconds}}}};
}

void print_eval_report(const EvalRun &run, const nlohmann::json &doc) {
  const Figures f = compute(run);
  const Protocol &p = run.protocol;
  const Acquired &a = run.acquired;
  const Comparisons &c = run.comparisons;
  const double threshold = fv_distance_value(kAcceptDistance);
  const auto row = [](const std::string &label, const std::string &value) {
    say("  %-36s %s\n", label.c_str(), value.c_str());
  };
  char buf[512];
  say("fingervein evaluation of %s\n", p.options.dir.c_str());
  std::snprintf(buf, sizeof buf, "%zu: %zu for enrolment, %zu held out, %zu skipped", f.fingers,
                f.attempted, f.held_out, p.skipped.size());
  row("fingers", buf);
  std::snprintf(buf, sizeof buf, "%zu presented, %zu acquired%s", a.status.size(),
                a.status.size() - f.fta.count, p.options.roi ? " (finger located with --roi)" : "");
  row("captures", buf);
  row("failure to acquire (FTA)", proportion_text(f.fta, "no capture"));
  size_t listed = 0;
  for (size_t i = 0; i < a.status.size() && listed < 10; ++i) {
    if (a.ok(i)) continue;
    ++listed;
    row("", std::string(acquisition_reason(a.status[i])) + ": " + a.message[i]);
  }
  if (f.fta.count > listed) row("", "... and " + std::to_string(f.fta.count - listed) + " more");
  std::snprintf(buf, sizeof buf, "failure to enrol (FTE), %d attempts", p.options.attempts);
  std::string fte = proportion_text(f.fte, "no finger");
  fte += "; " + std::to_string(f.fusions) + " fusions over " + std::to_string(f.presented) +
         " captures";
  row(buf, fte);
  std::snprintf(buf, sizeof buf, "%zu (fusion refused %zu, fewer than 3 acquired %zu)", f.enrolled,
                f.refused, f.too_few);
  row("enrolled fingers (gallery records)", buf);

  say("verification, 1:1 at threshold %.2f\n", threshold);
  std::snprintf(buf, sizeof buf, "%zu (of %zu fingers)", f.genuine.size(), f.genuine_fingers);
  row("genuine pairs", buf);
  std::snprintf(
      buf, sizeof buf, "%zu%s", f.impostor.size(),
      c.sampled ? (" (deterministic sample of " + std::to_string(c.impostor_total) + ")").c_str()
                : " (all)");
  row("impostor pairs", buf);
  row("false match rate (FMR)", proportion_text(f.fmr, "no impostor pair"));
  row("false non-match rate (FNMR)", proportion_text(f.fnmr, "no genuine pair"));
  const auto estimate = [&](const Estimate &e, const char *formula, const char *missing) {
    if (!e.resolved) return std::string("n/a (") + missing + ")";
    return percent(e.rate) + " (95% CI " + percent(e.interval.lo) + " - " + percent(e.interval.hi) +
           "; " + formula + ")";
  };
  row("generalised FAR", estimate(f.far, "FMR (1 - FTA)(1 - FTE)", "no impostor pair"));
  row("generalised FRR", estimate(f.frr, "FTE, FTA and FNMR folded in", "no genuine pair"));
  if (f.eer.resolved) {
    std::snprintf(buf, sizeof buf, "%s at distance %.3f (%s; FMR %zu/%zu, FNMR %zu/%zu at %.3f)",
                  percent(f.eer.eer).c_str(), f.eer.threshold,
                  interval_text(f.eer.interval).c_str(), f.eer.fmr.count, f.eer.fmr.trials,
                  f.eer.fnmr.count, f.eer.fnmr.trials, f.eer.measured_at);
    row("equal error rate (EER)", buf);
  } else {
    row("equal error rate (EER)", "n/a (needs genuine and impostor pairs)");
  }
  for (const OperatingPoint &op : f.at_fmr) {
    std::snprintf(buf, sizeof buf, "FNMR at FMR %g%%", 100.0 * op.target);
    if (!op.resolved) {
      row(buf, f.genuine.empty()
                   ? std::string("n/a (no genuine pair)")
                   : "n/a (needs " + std::to_string(op.needed_impostor_pairs) +
                         " impostor pairs, has " + std::to_string(f.impostor.size()) + ")");
      continue;
    }
    std::string v = proportion_text(op.fnmr, "");
    char at[64];
    if (op.below_all) {
      std::snprintf(at, sizeof at, " below every distance");
    } else {
      std::snprintf(at, sizeof at, " at distance %.3f", op.threshold);
    }
    row(buf, v + at);
  }
  if (!f.genuine.empty() && !f.impostor.empty()) {
    const nlohmann::json &v = doc["verification"];
    std::snprintf(
        buf, sizeof buf, "genuine median %.3f (max %.3f), impostor median %.3f (min %.3f)",
        v["genuine_distance"]["median"].get<double>(), v["genuine_distance"]["max"].get<double>(),
        v["impostor_distance"]["median"].get<double>(),
        v["impostor_distance"]["min"].get<double>());
    row("decision distances", buf);
  }

  say("identification, 1:N against the gallery of %zu\n", f.records);
  const bool gallery = f.records > 0;
  std::string fnir = proportion_text(f.fnir, gallery ? "no mated search" : "no finger enrolled");
  if (f.fnir.resolved()) {
    std::snprintf(buf, sizeof buf, ": no match %zu, wrong finger %zu, FTA %zu", f.missed, f.wrong,
                  f.mated_fta);
    fnir += buf;
  }
  row("FNIR (mated searches)", fnir);
  std::string fpir =
      proportion_text(f.fpir, gallery ? "no non-mated search" : "no finger enrolled");
  if (f.fpir.resolved() && f.non_mated_fta > 0) fpir += ": FTA " + std::to_string(f.non_mated_fta);
  row("FPIR (non-mated searches)", fpir);

  say("throughput and resources\n");
  const nlohmann::json &t = doc["timing"];
  if (a.extracted == 0) {
    row("extraction", "n/a (no image extracted: the dataset holds templates)");
  } else {
    std::snprintf(buf, sizeof buf, "%zu images in %.2f s = %.0f /s (%d threads, decoding excluded)",
                  a.extracted, t["extraction_seconds"].get<double>(),
                  t["extractions_per_second"].get<double>(), run.threads);
    row("extraction", buf);
  }
  if (t["identifications_per_second"].is_null()) {
    row("identification", "n/a (no search ran)");
  } else {
    std::snprintf(buf, sizeof buf, "%zu searches in %.2f s = %.0f /s (gallery of %zu, %d threads)",
                  run.searches.run, run.searches.seconds,
                  t["identifications_per_second"].get<double>(), f.records, run.threads);
    row("identification", buf);
  }
  if (t["comparisons_per_second"].is_null()) {
    row("1:1 comparisons", "n/a (no pair compared)");
  } else {
    std::snprintf(buf, sizeof buf, "%zu in %.2f s = %.0f /s", c.pairs.size(), c.seconds,
                  t["comparisons_per_second"].get<double>());
    row("1:1 comparisons", buf);
  }
  std::snprintf(buf, sizeof buf, "%.0f MiB resident", t["peak_resident_mib"].get<double>());
  row("peak memory", buf);
  const nlohmann::json &files = doc["files"];
  if (files.contains("det_png")) {
    row("DET curve",
        files["det_png"].get<std::string>() + ", " + files["det_svg"].get<std::string>());
    row("ROC curve",
        files["roc_png"].get<std::string>() + ", " + files["roc_svg"].get<std::string>());
    row("score histograms", files["histogram_png"].get<std::string>() + ", " +
                                files["histogram_svg"].get<std::string>());
  }
  if (files.contains("scores")) row("score file", files["scores"].get<std::string>());
  if (files.contains("gallery")) row("enrolment database", files["gallery"].get<std::string>());
  std::snprintf(buf, sizeof buf, "%.1f s", run.seconds);
  row("run time", buf);
}

void write_score_file(const EvalRun &run, const std::string &path, int columns) {
  const Protocol &p = run.protocol;
  const Comparisons &c = run.comparisons;
  const Enrolment &e = run.enrolment;
  // The enrolled captures of each record, for the model label.
  std::vector<std::string> model(e.record_finger.size());
  for (const EnrolOutcome &o : e.outcomes) {
    if (!o.enrolled) continue;
    model[static_cast<size_t>(o.record - 1)] =
        capture_name(p.fingers[o.finger].finger, o.fused[0]) + "+c" + std::to_string(o.fused[1]) +
        "+c" + std::to_string(o.fused[2]);
  }
  std::string text;
  text.reserve(c.pairs.size() * 40);
  char line[256];
  for (size_t i = 0; i < c.pairs.size(); ++i) {
    const Pair &pair = c.pairs[i];
    const CaptureSlot &probe = p.captures[run.searches.list[pair.search].capture];
    const std::string &claimed = p.fingers[e.record_finger[pair.record]].name;
    const std::string &real = p.fingers[probe.finger].name;
    const std::string label = capture_name(p.fingers[probe.finger].finger, probe.number);
    const double score = -decision_distance(c.decisions[i]);
    if (columns == 5) {
      std::snprintf(line, sizeof line, "%s %s %s %s %.10f\n", claimed.c_str(),
                    model[pair.record].c_str(), real.c_str(), label.c_str(), score);
    } else {
      std::snprintf(line, sizeof line, "%s %s %s %.10f\n", claimed.c_str(), real.c_str(),
                    label.c_str(), score);
    }
    text += line;
  }
  write_file_atomic(path, text);
}

}  // namespace fvtool
