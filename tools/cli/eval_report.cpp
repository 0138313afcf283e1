// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The report of `fingervein eval`: the protocol's figures (eval/) with what
// the tool adds, as JSON and as text (the text is read from the JSON, so the
// two never disagree), the comparison with a reference report, and the
// per-comparison score file.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/common.hpp"
#include "cli/eval.hpp"
#include "cli/files.hpp"
#include "cli/plot.hpp"
#include "eval/rates.hpp"
#include "eval/scores.hpp"

namespace fvtool {

namespace {

using nlohmann::json;

double peak_resident_mib() {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0.0;
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // KiB on Linux
}

// Per second over the threads that had work (n/a when nothing ran).
json per_second(size_t items, double seconds) {
  if (items == 0 || seconds <= 0.0) return nullptr;
  return static_cast<double>(items) / seconds;
}

bool is_bootstrap(const json &kind) {
  return kind.is_string() && kind.get<std::string>().find("bootstrap") != std::string::npos;
}

// An interval as the text report prints it: the bootstrap's without a word
// (the report's heading names it), every other kind named.
std::string interval_text(const json &ci, const json &kind, bool as_percent = true) {
  auto v = [&](double x) { return as_percent ? percent(x) : fixed3(x); };
  const std::string k = kind.is_string() ? kind.get<std::string>() : "";
  const double lo = ci[0].get<double>(), hi = ci[1].get<double>();
  if (k.find("rule of three") != std::string::npos)
    return (lo <= 0.0 ? "at most " + v(hi) : "at least " + v(lo)) + ", " + k;
  if (is_bootstrap(kind)) return v(lo) + " - " + v(hi);
  return v(lo) + " - " + v(hi) + ", " + k;
}

// "20/66 = 30.30% (20.55% - 42.22%; Wilson 20.55% - 42.22%)".
std::string rate_text(const json &r, const char *no_trials) {
  if (r["rate"].is_null()) return std::string("n/a (") + no_trials + ")";
  std::string s = std::to_string(r["count"].get<size_t>()) + "/" +
                  std::to_string(r["trials"].get<size_t>()) + " = " +
                  percent(r["rate"].get<double>()) + " (" + interval_text(r["ci95"], r["interval"]);
  const json &w = r["wilson"];
  if (!w.is_null() && w["interval"] != r["interval"])
    s += "; Wilson " + percent(w["ci95"][0].get<double>()) + " - " +
         percent(w["ci95"][1].get<double>());
  return s + ")";
}

void row(const std::string &label, const std::string &value) {
  say("  %-36s %s\n", label.c_str(), value.c_str());
}

}  // namespace

std::string percent(double rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", 100.0 * rate);
  return buf;
}

std::string fixed3(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

ErrorCurves error_curves(const fveval::Evaluation &e) {
  ErrorCurves c;
  c.genuine = e.genuine_distances();
  c.impostor = e.impostor_distances();
  c.threshold = fv_distance_value(kAcceptDistance);
  if (c.genuine.empty() || c.impostor.empty()) return c;
  c.curve = fveval::det_curve(c.genuine, c.impostor);
  size_t false_matches = 0, false_non_matches = 0;
  for (size_t i = 0; i < e.pairs().size(); ++i) {
    if (i < e.genuine_pairs() && !e.matched(i)) ++false_non_matches;
    if (i >= e.genuine_pairs() && e.matched(i)) ++false_matches;
  }
  c.operating_fmr = static_cast<double>(false_matches) / static_cast<double>(c.impostor.size());
  c.operating_fnmr = static_cast<double>(false_non_matches) / static_cast<double>(c.genuine.size());
  const fveval::EerFigure eer = fveval::eer_figure(c.genuine, c.impostor);
  c.eer_resolved = eer.resolved;
  c.eer = eer.eer;
  c.eer_threshold = eer.threshold;
  for (const fveval::Evaluation::Discard &d : e.error_versus_discard())
    if (d.fnmr.resolved())
      c.discard.emplace_back(
          static_cast<double>(d.discarded) / static_cast<double>(e.genuine_pairs()), d.fnmr.rate());
  return c;
}

json eval_report_json(const EvalRun &run, const json &files) {
  const fveval::Evaluation &p = *run.protocol;
  json doc = p.report({std::string("fingervein ") + fv_version()});
  json out = {{"dataset", run.options.dir}, {"layout", run.options.layout}};
  out["subjects"] = run.options.subjects.empty() ? json(nullptr) : json(run.options.subjects);
  for (auto it = doc.begin(); it != doc.end(); ++it) out[it.key()] = it.value();
  out["files"] = files;
  out["timing"] = {{"threads", run.threads},
                   {"images_extracted", run.extracted},
                   {"extraction_seconds", run.extract_seconds},
                   {"extractions_per_second", per_second(run.extracted, run.extract_seconds)},
                   {"fusion_seconds", run.fusion_seconds},
                   {"searches", run.searches_run},
                   {"identification_seconds", run.search_seconds},
                   {"identifications_per_second", per_second(run.searches_run, run.search_seconds)},
                   {"comparisons", p.pairs().size()},
                   {"verification_seconds", run.compare_seconds},
                   {"comparisons_per_second", per_second(p.pairs().size(), run.compare_seconds)},
                   {"peak_resident_mib", peak_resident_mib()},
                   {"total_seconds", run.seconds}};
  return out;
}

void print_eval_report(const json &doc) {
  const json &pr = doc["protocol"], &acq = doc["acquisition"], &en = doc["enrolment"];
  const json &v = doc["verification"], &id = doc["identification"], &t = doc["timing"];
  char buf[512];
  const std::string layout = doc["layout"].get<std::string>();
  say("fingervein evaluation of %s%s\n", doc["dataset"].get<std::string>().c_str(),
      layout == "fingervein" ? "" : (" (layout " + layout + ")").c_str());
  const json &b = pr["bootstrap"];
  if (b["resamples"].get<size_t>() > 0) {
    std::snprintf(buf, sizeof buf,
                  "two-sided 95%%, subsets bootstrap over %zu fingers (%zu resamples, seed %llu), "
                  "unless named",
                  b["fingers"].get<size_t>(), b["resamples"].get<size_t>(),
                  static_cast<unsigned long long>(b["seed"].get<uint64_t>()));
    row("intervals", buf);
  } else {
    row("intervals", "named with each figure (no bootstrap)");
  }
  std::snprintf(buf, sizeof buf, "%zu: %zu for enrolment, %zu held out, %zu skipped",
                pr["fingers"].get<size_t>(), pr["enrolment_fingers"].get<size_t>(),
                pr["held_out_fingers"].get<size_t>(), pr["skipped_fingers"].size());
  row("fingers", buf);
  std::snprintf(buf, sizeof buf, "%zu presented, %zu acquired%s", acq["captures"].get<size_t>(),
                acq["acquired"].get<size_t>(),
                pr["finger_localisation"].get<bool>() ? " (finger located with --roi)" : "");
  row("captures", buf);
  row("failure to acquire (FTA)", rate_text(acq["fta"], "no capture"));
  const json &failed = acq["failed_captures"];
  const size_t listed = std::min<size_t>(failed.size(), 10);
  for (size_t i = 0; i < listed; ++i)
    row("",
        failed[i]["reason"].get<std::string>() + ": " + failed[i]["message"].get<std::string>());
  if (failed.size() > listed)
    row("", "... and " + std::to_string(failed.size() - listed) + " more");
  std::snprintf(buf, sizeof buf, "failure to enrol (FTE), %d attempts", en["attempts"].get<int>());
  row(buf, rate_text(en["fte"], "no finger") + "; " + std::to_string(en["fusions"].get<size_t>()) +
               " fusion calls over " + std::to_string(en["captures_presented"].get<size_t>()) +
               " captures");
  if (en.contains("by_attempts")) {
    std::string line;
    for (const json &a : en["by_attempts"]) {
      if (!line.empty()) line += ", ";
      line += std::to_string(a["attempts"].get<size_t>()) + ": " +
              std::to_string(a["fte"]["count"].get<size_t>()) + "/" +
              std::to_string(a["fte"]["trials"].get<size_t>()) + " (" +
              std::to_string(a["fusions"].get<size_t>()) + " calls, at most " +
              std::to_string(a["most_fusions_per_finger"].get<int>()) + ")";
    }
    row("FTE by attempts (fusion calls)", line);
  }
  std::snprintf(buf, sizeof buf, "%zu (fusion refused %zu, fewer than 3 usable %zu)",
                en["enrolled"].get<size_t>(), en["fusion_refused"].get<size_t>(),
                en["too_few_usable"].get<size_t>());
  row("enrolled fingers (gallery records)", buf);

  say("verification, 1:1 at threshold %.2f\n", pr["threshold"].get<double>());
  std::snprintf(buf, sizeof buf, "%zu (of %zu fingers)", v["genuine_pairs"].get<size_t>(),
                v["genuine_fingers"].get<size_t>());
  row("genuine pairs", buf);
  row("impostor pairs",
      std::to_string(v["impostor_pairs"].get<size_t>()) +
          (v["impostor_sampled"].get<bool>()
               ? " (deterministic sample of " +
                     std::to_string(v["impostor_pairs_total"].get<uint64_t>()) + ")"
               : " (all)"));
  row("false match rate (FMR)", rate_text(v["fmr"], "no impostor pair"));
  row("false non-match rate (FNMR)", rate_text(v["fnmr"], "no genuine pair"));
  const auto estimate = [&](const json &e, const char *formula, const char *missing) {
    if (e["rate"].is_null()) return std::string("n/a (") + missing + ")";
    return percent(e["rate"].get<double>()) + " (" + interval_text(e["ci95"], e["interval"]) +
           "; " + formula + ")";
  };
  row("generalised FAR",
      estimate(v["generalised_far"], "FMR (1 - FTA)(1 - FTE)", "no impostor pair"));
  row("generalised FRR",
      estimate(v["generalised_frr"], "FTE, FTA and FNMR folded in", "no genuine pair"));
  const json &eer = v["eer"];
  if (eer["resolved"].get<bool>()) {
    std::snprintf(buf, sizeof buf, "%s at distance %.3f (%s; FMR %zu/%zu, FNMR %zu/%zu at %.3f)",
                  percent(eer["rate"].get<double>()).c_str(), eer["threshold"].get<double>(),
                  interval_text(eer["ci95"], eer["interval"]).c_str(),
                  eer["fmr"]["count"].get<size_t>(), eer["fmr"]["trials"].get<size_t>(),
                  eer["fnmr"]["count"].get<size_t>(), eer["fnmr"]["trials"].get<size_t>(),
                  eer["measured_at"].get<double>());
    row("equal error rate (EER)", buf);
  } else {
    row("equal error rate (EER)", "n/a (needs genuine and impostor pairs)");
  }
  for (const json &op : v["fnmr_at_fmr"]) {
    std::snprintf(buf, sizeof buf, "FNMR at FMR %g%%", 100.0 * op["fmr_target"].get<double>());
    if (!op["resolved"].get<bool>()) {
      row(buf, v["genuine_pairs"].get<size_t>() == 0
                   ? std::string("n/a (no genuine pair)")
                   : "n/a (needs " + std::to_string(op["needed_impostor_pairs"].get<size_t>()) +
                         " impostor pairs, has " +
                         std::to_string(v["impostor_pairs"].get<size_t>()) + ")");
      continue;
    }
    row(buf,
        rate_text(op["fnmr"], "") +
            (op["threshold"].is_null() ? std::string(" below every distance")
                                       : " at distance " + fixed3(op["threshold"].get<double>())));
  }
  for (const char *kind : {"genuine", "impostor"}) {
    const json &d = v[std::string(kind) + "_distance"];
    if (d.is_null()) continue;
    std::string s = "median " + fixed3(d["median"].get<double>());
    if (!d["median_ci95"].is_null())
      s += " (" + interval_text(d["median_ci95"], d["median_interval"], false) + ")";
    s += ", min " + fixed3(d["min"].get<double>()) + ", max " + fixed3(d["max"].get<double>());
    row(std::string(kind) + " decision distance", s);
  }

  if (doc.contains("quality")) {
    const json &q = doc["quality"];
    std::string line;
    for (const json &d : q["error_versus_discard"]) {
      if (d["fnmr"]["rate"].is_null()) continue;
      if (!line.empty()) line += ", ";
      line += percent(d["fraction"].get<double>()) + ": " +
              percent(d["fnmr"]["rate"].get<double>()) + " (" +
              std::to_string(d["fnmr"]["count"].get<size_t>()) + "/" +
              std::to_string(d["fnmr"]["trials"].get<size_t>()) + ")";
    }
    if (!line.empty()) row("FNMR after discarding lowest quality", line);
    if (!q["fnmr_reduction_at_5_percent"].is_null())
      row("FNMR cut by discarding 5%", percent(q["fnmr_reduction_at_5_percent"].get<double>()));
  }

  const size_t records = id["gallery_records"].get<size_t>();
  say("identification, 1:N against the gallery of %zu\n", records);
  std::string fnir = rate_text(id["fnir"], records > 0 ? "no mated search" : "no finger enrolled");
  if (!id["fnir"]["rate"].is_null()) {
    std::snprintf(buf, sizeof buf, ": no match %zu, wrong finger %zu, FTA %zu",
                  id["no_match"].get<size_t>(), id["wrong_finger"].get<size_t>(),
                  id["mated_fta"].get<size_t>());
    fnir += buf;
  }
  row("FNIR (mated searches)", fnir);
  std::string fpir =
      rate_text(id["fpir"], records > 0 ? "no non-mated search" : "no finger enrolled");
  if (!id["fpir"]["rate"].is_null() && id["non_mated_fta"].get<size_t>() > 0)
    fpir += ": FTA " + std::to_string(id["non_mated_fta"].get<size_t>());
  row("FPIR (non-mated searches)", fpir);
  if (id.contains("transactions") && id["transactions"]["presentations"].get<int>() > 1) {
    const json &tr = id["transactions"];
    const int k = tr["presentations"].get<int>();
    std::snprintf(buf, sizeof buf, "FNIR, transactions of up to %d", k);
    row(buf, rate_text(tr["fnir"], "no mated transaction") + "; wrong finger " +
                 std::to_string(tr["wrong_finger"].get<size_t>()));
    std::snprintf(buf, sizeof buf, "FPIR, transactions of up to %d", k);
    row(buf, rate_text(tr["fpir"], "no non-mated transaction"));
  }
  const json &cmc = id["cmc"];
  if (!cmc["resolved"].get<bool>()) {
    row("CMC (rank by 1:1 distance)", "n/a (" + cmc["reason"].get<std::string>() + ")");
  } else if (!cmc["rank1"].is_null()) {
    std::string s = rate_text(cmc["rank1"], "no mated search");
    const json &rates = cmc["identification_rate"];
    for (size_t k : {size_t{5}, size_t{10}})
      if (rates.size() >= k && !rates[k - 1].is_null())
        s += "; rank " + std::to_string(k) + " " + percent(rates[k - 1].get<double>());
    row("rank-1 identification (CMC)", s);
  }
  for (const json &dp : id["dir_at_fpir"]) {
    std::snprintf(buf, sizeof buf, "DIR at FPIR %g%%", 100.0 * dp["fpir_target"].get<double>());
    if (!dp["resolved"].get<bool>()) {
      row(buf, "n/a (needs " + std::to_string(dp["needed_non_mated_searches"].get<size_t>()) +
                   " non-mated searches, has " +
                   std::to_string(id["non_mated_searches"].get<size_t>()) + ")");
      continue;
    }
    row(buf,
        rate_text(dp["dir"], "no mated search") +
            (dp["threshold"].is_null() ? std::string(" below every distance")
                                       : " at distance " + fixed3(dp["threshold"].get<double>())));
  }

  say("throughput and resources\n");
  if (t["images_extracted"].get<size_t>() == 0) {
    row("extraction", "n/a (no image extracted: the dataset holds templates)");
  } else {
    std::snprintf(buf, sizeof buf, "%zu images in %.2f s = %.0f /s (%d threads, decoding excluded)",
                  t["images_extracted"].get<size_t>(), t["extraction_seconds"].get<double>(),
                  t["extractions_per_second"].get<double>(), t["threads"].get<int>());
    row("extraction", buf);
  }
  if (t["identifications_per_second"].is_null()) {
    row("identification", "n/a (no search ran)");
  } else {
    std::snprintf(buf, sizeof buf, "%zu searches in %.2f s = %.0f /s (gallery of %zu, %d threads)",
                  t["searches"].get<size_t>(), t["identification_seconds"].get<double>(),
                  t["identifications_per_second"].get<double>(), records, t["threads"].get<int>());
    row("identification", buf);
  }
  if (t["comparisons_per_second"].is_null()) {
    row("1:1 comparisons", "n/a (no pair compared)");
  } else {
    std::snprintf(buf, sizeof buf, "%zu in %.2f s = %.0f /s", t["comparisons"].get<size_t>(),
                  t["verification_seconds"].get<double>(),
                  t["comparisons_per_second"].get<double>());
    row("1:1 comparisons", buf);
  }
  std::snprintf(buf, sizeof buf, "%.0f MiB resident", t["peak_resident_mib"].get<double>());
  row("peak memory", buf);
  const json &files = doc["files"];
  if (files.contains("det_png")) {
    row("DET curve",
        files["det_png"].get<std::string>() + ", " + files["det_svg"].get<std::string>());
    row("ROC curve",
        files["roc_png"].get<std::string>() + ", " + files["roc_svg"].get<std::string>());
    row("score histograms", files["histogram_png"].get<std::string>() + ", " +
                                files["histogram_svg"].get<std::string>());
    row("error versus discard",
        files["discard_png"].get<std::string>() + ", " + files["discard_svg"].get<std::string>());
  }
  if (files.contains("scores")) row("score file", files["scores"].get<std::string>());
  if (files.contains("html")) row("report page", files["html"].get<std::string>());
  if (files.contains("gallery")) row("enrolment database", files["gallery"].get<std::string>());
  const json &ver = doc["version"];
  row("versions", "library " + ver["library"].get<std::string>() + ", protocol " +
                      ver["protocol"].get<std::string>());
  std::snprintf(buf, sizeof buf, "%.1f s", t["total_seconds"].get<double>());
  row("run time", buf);
  if (doc.contains("reference_check")) print_reference_check(doc["reference_check"]);
}

namespace {

// How close this run's impostor pairs come against the reference's: the
// pairs below the reference's closest impostor pair.  Of a distribution like
// the reference's, at most 1 - 0.05^(1/n) lies below the smallest of its n
// pairs (95 %, about 3 / n); the run's impostors are as far apart when the
// Wilson interval of its share reaches down to that bound.
json impostor_tail(const json &reference, const std::vector<double> &impostor_distances) {
  const json::json_pointer closest_at("/verification/impostor_distance/min"),
      pairs_at("/verification/impostor_pairs");
  json tail = {{"figure", "impostor pairs below its closest"},
               {"count", nullptr},
               {"pairs", impostor_distances.size()},
               {"rate", nullptr},
               {"wilson", nullptr},
               {"reference_closest", nullptr},
               {"reference_pairs", nullptr},
               {"reference_bound", nullptr},
               {"as_far_apart", false}};
  if (!reference.contains(closest_at) || !reference.at(closest_at).is_number() ||
      !reference.contains(pairs_at) || !reference.at(pairs_at).is_number_unsigned() ||
      reference.at(pairs_at).get<uint64_t>() == 0 || impostor_distances.empty())
    return tail;
  const double closest = reference.at(closest_at).get<double>();
  const auto n = static_cast<double>(reference.at(pairs_at).get<uint64_t>());
  const size_t below =
      static_cast<size_t>(std::count_if(impostor_distances.begin(), impostor_distances.end(),
                                        [closest](double d) { return d < closest; }));
  const fveval::Interval w = fveval::wilson_interval(below, impostor_distances.size());
  const double bound = 1.0 - std::pow(0.05, 1.0 / n);
  tail["count"] = below;
  tail["rate"] = static_cast<double>(below) / static_cast<double>(impostor_distances.size());
  tail["wilson"] = {w.lo, w.hi};
  tail["reference_closest"] = closest;
  tail["reference_pairs"] = reference.at(pairs_at);
  tail["reference_bound"] = bound;
  tail["as_far_apart"] = w.lo <= bound;
  return tail;
}

std::string percent3(double rate) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f%%", 100.0 * rate);
  return buf;
}

}  // namespace

json reference_check(const json &doc, const json &reference, const std::string &reference_name,
                     const std::vector<double> &impostor_distances) {
  struct Figure {
    const char *name;
    json::json_pointer value, ref_value, ref_ci;
  };
  const Figure figures[] = {
      {"genuine median distance", json::json_pointer("/verification/genuine_distance/median"),
       json::json_pointer("/verification/genuine_distance/median"),
       json::json_pointer("/verification/genuine_distance/median_ci95")},
      {"impostor median distance", json::json_pointer("/verification/impostor_distance/median"),
       json::json_pointer("/verification/impostor_distance/median"),
       json::json_pointer("/verification/impostor_distance/median_ci95")},
      {"failure to enrol (FTE)", json::json_pointer("/enrolment/fte/rate"),
       json::json_pointer("/enrolment/fte/rate"), json::json_pointer("/enrolment/fte/ci95")},
      {"false non-match rate (FNMR)", json::json_pointer("/verification/fnmr/rate"),
       json::json_pointer("/verification/fnmr/rate"),
       json::json_pointer("/verification/fnmr/ci95")},
  };
  auto at = [](const json &j, const json::json_pointer &p) {
    return j.contains(p) ? j.at(p) : json(nullptr);
  };
  json list = json::array();
  bool all = true;
  for (const Figure &f : figures) {
    const json value = at(doc, f.value), ref = at(reference, f.ref_value),
               ci = at(reference, f.ref_ci);
    bool inside = false;
    if (value.is_number() && ci.is_array() && ci.size() == 2)
      inside =
          value.get<double>() >= ci[0].get<double>() && value.get<double>() <= ci[1].get<double>();
    all = all && inside;
    list.push_back({{"figure", f.name},
                    {"value", value},
                    {"reference", ref},
                    {"reference_ci95", ci},
                    {"inside", inside}});
  }
  const json tail = impostor_tail(reference, impostor_distances);
  return {{"reference", reference_name},
          {"reference_dataset", at(reference, json::json_pointer("/dataset"))},
          {"figures", list},
          {"impostor_tail", tail},
          {"all_inside", all && tail["as_far_apart"].get<bool>()}};
}

void print_reference_check(const json &check) {
  say("compared with %s (its 95%% intervals)\n", check["reference"].get<std::string>().c_str());
  for (const json &f : check["figures"]) {
    const bool rate = f["figure"].get<std::string>().find("distance") == std::string::npos;
    auto v = [&](const json &x) {
      if (!x.is_number()) return std::string("n/a");
      return rate ? percent(x.get<double>()) : fixed3(x.get<double>());
    };
    std::string s = v(f["value"]) + " (reference " + v(f["reference"]);
    if (f["reference_ci95"].is_array())
      s += ", " + v(f["reference_ci95"][0]) + " - " + v(f["reference_ci95"][1]);
    s += std::string("): ") + (f["inside"].get<bool>() ? "inside" : "OUTSIDE");
    row(f["figure"].get<std::string>(), s);
  }
  if (check.contains("impostor_tail")) {
    const json &t = check["impostor_tail"];
    std::string s = "n/a (the reference gives no closest impostor pair)";
    if (t["count"].is_number()) {
      s = std::to_string(t["count"].get<size_t>()) + "/" +
          std::to_string(t["pairs"].get<size_t>()) + " = " + percent3(t["rate"].get<double>()) +
          " (Wilson " + percent3(t["wilson"][0].get<double>()) + " - " +
          percent3(t["wilson"][1].get<double>()) + "; reference: closest " +
          fixed3(t["reference_closest"].get<double>()) + " of " +
          std::to_string(t["reference_pairs"].get<size_t>()) + " pairs, at most " +
          percent3(t["reference_bound"].get<double>()) +
          " below it): " + (t["as_far_apart"].get<bool>() ? "as far apart" : "CLOSER");
    }
    row(t["figure"].get<std::string>(), s);
  }
  row("all inside", check["all_inside"].get<bool>() ? "yes" : "no");
}

void write_score_file(const EvalRun &run, const std::string &path, int columns) {
  const fveval::Evaluation &p = *run.protocol;
  // The enrolled captures of each record, for the model label.
  std::vector<std::string> model(p.records());
  for (size_t r = 0; r < p.records(); ++r) {
    const std::array<int, 3> c = p.record_captures(r);
    model[r] = p.fingers()[p.record_finger(r)].name + "_c" + std::to_string(c[0]) + "+c" +
               std::to_string(c[1]) + "+c" + std::to_string(c[2]);
  }
  std::string text;
  text.reserve(p.pairs().size() * 40);
  char line[512];
  for (size_t i = 0; i < p.pairs().size(); ++i) {
    const fveval::Pair &pair = p.pairs()[i];
    const size_t capture = p.searches()[pair.search].capture;
    const std::string &claimed = p.fingers()[p.record_finger(pair.record)].name;
    const std::string &real = p.fingers()[p.captures()[capture].finger].name;
    const std::string label = p.capture_label(capture);
    const double score = -p.distance(i);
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
