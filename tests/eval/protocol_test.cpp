// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include <fingervein/host.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

#include "eval/evaluation.hpp"
#include "eval/rates.hpp"

namespace {

using fveval::Acquisition;
using fveval::EnrolSteps;
using fveval::Evaluation;
using nlohmann::json;

// A dataset of `fingers` fingers with `captures` captures each, every
// capture acquired and every finger enrolled from its first three.
std::vector<fveval::FingerCaptures> dataset(size_t fingers, int captures) {
  std::vector<fveval::FingerCaptures> out;
  for (size_t f = 0; f < fingers; ++f) {
    fveval::FingerCaptures fc{"f" + std::to_string(1000 + f), {}};
    for (int c = 0; c < captures; ++c) fc.captures.push_back(c);
    out.push_back(fc);
  }
  return out;
}

EnrolSteps enrolled_from_first_three() {
  EnrolSteps s;
  s.enrolled = true;
  s.fusions = 1;
  s.presented = s.acquired = 3;
  s.fused = {0, 1, 2};
  return s;
}

fveval::Settings settings(int holdout, size_t bootstrap = 200) {
  fveval::Settings s;
  s.holdout = holdout;
  s.bootstrap = bootstrap;
  s.match_limit = fv_distance_from_value(1.0);  // the threshold at distance 1
  return s;
}

// Runs every step; distance(search finger, record finger, capture number)
// gives each pair's decision distance in units of the threshold.
Evaluation run(std::vector<fveval::FingerCaptures> fingers, const fveval::Settings &st,
               const std::function<double(size_t, size_t, int)> &distance) {
  Evaluation e(std::move(fingers), st);
  e.set_acquisition(std::vector<Acquisition>(e.captures().size(), Acquisition::kAcquired),
                    std::vector<std::string>(e.captures().size()));
  e.set_enrolment(std::vector<EnrolSteps>(e.enrol_fingers().size(), enrolled_from_first_three()));
  std::vector<uint64_t> decisions;
  std::vector<uint8_t> match;
  for (const fveval::Pair &p : e.pairs()) {
    const fveval::CaptureRef &c = e.captures()[e.searches()[p.search].capture];
    const double d = distance(c.finger, e.record_finger(p.record), c.number);
    decisions.push_back(fv_distance_from_value(d));
    match.push_back(d <= 1.0 ? 1 : 0);
  }
  // Identification as the nearest record within the threshold.
  std::vector<int> found(e.searches().size(), 0);
  std::vector<double> best(e.searches().size(), 1e300);
  for (size_t i = 0; i < e.pairs().size(); ++i) {
    const fveval::Pair &p = e.pairs()[i];
    const double d = fv_distance_value(decisions[i]);
    if (d <= 1.0 && d < best[p.search]) {
      best[p.search] = d;
      found[p.search] = static_cast<int>(p.record) + 1;
    }
  }
  e.set_decisions(decisions, match);
  e.set_found(found);
  return e;
}

double width(const json &ci) { return ci[1].get<double>() - ci[0].get<double>(); }

TEST(Protocol, PlanHoldsOutTheLastFingersAndSkipsTheShortOnes) {
  std::vector<fveval::FingerCaptures> f = dataset(12, 5);
  f[3].captures = {0, 1};  // too few to enrol
  const Evaluation e(f, settings(-1));
  EXPECT_EQ(e.holdout(), 1u);  // 10 %, rounded, at least 1
  EXPECT_TRUE(e.held_out(11));
  EXPECT_EQ(e.enrol_fingers().size(), 10u);
  EXPECT_EQ(e.skipped(), std::vector<std::string>{"f1003"});
  EXPECT_EQ(e.captures().size(), 11u * 5);
  EXPECT_EQ(e.capture_label(e.captures_of(11)[4]), "f1011_c4");
  EXPECT_EQ(Evaluation(dataset(4, 5), settings(-1)).holdout(), 0u);  // none below 5 fingers
  struct Bad {
    int holdout, attempts;
    const char *message;
  };
  for (const Bad &b : {Bad{12, 3, "leaves no finger"}, Bad{0, 2, "attempts"}}) {
    fveval::Settings s = settings(b.holdout);
    s.attempts = b.attempts;
    try {
      Evaluation bad(dataset(12, 5), s);
      ADD_FAILURE() << b.message;
    } catch (const std::invalid_argument &x) {
      EXPECT_NE(std::string(x.what()).find(b.message), std::string::npos) << x.what();
    }
  }
}

TEST(Protocol, SearchesAndPairsFollowTheEnrolment) {
  Evaluation e(dataset(6, 5), settings(1));
  std::vector<Acquisition> status(e.captures().size(), Acquisition::kAcquired);
  status[e.captures_of(0)[4]] = Acquisition::kNoVein;  // one search of f1000 lost
  e.set_acquisition(status, std::vector<std::string>(status.size()));
  std::vector<EnrolSteps> steps(5, enrolled_from_first_three());
  steps[2] = EnrolSteps{};  // f1002 refused after four captures
  steps[2].fusions = 2;
  steps[2].presented = steps[2].acquired = 4;
  e.set_enrolment(steps);
  ASSERT_EQ(e.records(), 4u);
  EXPECT_EQ(e.record_finger(2), 3u);  // records in finger order, f1002 left out
  // Mated: captures 3 and 4 of the four enrolled fingers; non-mated: all
  // five of the held-out finger.
  EXPECT_EQ(e.searches().size(), 4u * 2 + 5);
  // Genuine pairs of the acquired mated searches, then every other record.
  EXPECT_EQ(e.genuine_pairs(), 7u);
  EXPECT_EQ(e.impostor_total(), 7u * 3 + 5u * 4);
  EXPECT_EQ(e.pairs().size(), 7u + 41u);
  EXPECT_FALSE(e.sampled());
  std::set<std::pair<uint32_t, uint32_t>> distinct;
  for (size_t i = 0; i < e.pairs().size(); ++i) {
    const fveval::Pair &p = e.pairs()[i];
    const fveval::Search &s = e.searches()[p.search];
    EXPECT_TRUE(e.acquired(s.capture));
    EXPECT_EQ(i < e.genuine_pairs(), static_cast<int>(p.record) + 1 == s.own_record) << i;
    distinct.insert({p.search, p.record});
  }
  EXPECT_EQ(distinct.size(), e.pairs().size());
  // Above max_impostor a sample of that many, the genuine pairs all kept.
  fveval::Settings st = settings(1);
  st.max_impostor = 10;
  Evaluation s(dataset(6, 5), st);
  s.set_acquisition(status, std::vector<std::string>(status.size()));
  s.set_enrolment(steps);
  EXPECT_TRUE(s.sampled());
  EXPECT_EQ(s.pairs().size(), 7u + 10u);
}

TEST(Protocol, ImpostorSampleIsDistinctSortedAndStable) {
  // A total far beyond what could be listed: only the sample is built.
  const uint64_t total = 75000000000ull;
  const std::vector<uint64_t> s = fveval::sample_impostor_indices(total, 20000);
  ASSERT_EQ(s.size(), 20000u);
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  EXPECT_EQ(std::set<uint64_t>(s.begin(), s.end()).size(), s.size());
  EXPECT_LT(s.front(), total / 100);
  EXPECT_GT(s.back(), total - total / 100);
  EXPECT_EQ(fveval::sample_impostor_indices(total, 20000), s);
  EXPECT_EQ(fveval::sample_impostor_indices(5, 9), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
}

// Ten false non-matches among 100 genuine pairs: from two fingers alone,
// the rate is much less certain than from ten fingers with one each, and
// the bootstrap over fingers says so where Wilson, which takes the pairs
// as independent, gives both the same interval.
TEST(Report, BootstrapWidensIntervalsOfErrorsThatShareFingers) {
  auto report = [](bool concentrated) {
    return run(dataset(20, 8), settings(0, 1000),
               [&](size_t probe, size_t record, int c) {
                 if (probe != record) return 3.0;
                 const bool fails = concentrated ? probe < 2 : (probe < 10 && c == 3);
                 return fails ? 1.5 : 0.5;
               })
        .report({"test"});
  };
  const json a = report(true)["verification"]["fnmr"], b = report(false)["verification"]["fnmr"];
  EXPECT_EQ(a["count"], 10);
  EXPECT_EQ(b["count"], 10);
  EXPECT_EQ(a["trials"], 100);
  EXPECT_EQ(a["interval"], "two-sided 95%, subsets bootstrap over fingers");
  EXPECT_EQ(a["wilson"]["ci95"], b["wilson"]["ci95"]);
  EXPECT_GT(width(a["ci95"]), 1.5 * width(b["ci95"]));
  EXPECT_GT(width(a["ci95"]), 1.5 * width(a["wilson"]["ci95"]));
  EXPECT_LE(a["ci95"][0].get<double>(), 0.1);
  EXPECT_GE(a["ci95"][1].get<double>(), 0.1);
}

TEST(Report, FiguresIntervalsAndVersion) {
  // f1000..f1008 enrolled, f1009 held out; f1001's searches fail; f1002's
  // capture 4 is nearer f1003's record than its own: a false match, and a
  // wrong finger found.
  const auto distance = [](size_t probe, size_t record, int c) {
    if (probe == record) return probe == 1 ? 1.2 : 0.4 + 0.01 * static_cast<double>(probe);
    if (probe == 2 && record == 3 && c == 4) return 0.41;
    return 2.0 + 0.01 * static_cast<double>(probe + 3 * record + static_cast<size_t>(c));
  };
  const fveval::Settings st = settings(1, 300);
  const json j = run(dataset(10, 5), st, distance).report({"test 1"});
  const json &v = j["verification"], &id = j["identification"];
  EXPECT_EQ(j["version"]["library"], fv_version());
  EXPECT_EQ(j["version"]["tool"], "test 1");
  EXPECT_EQ(j["version"]["protocol"], fveval::kProtocolVersion);
  EXPECT_TRUE(j["version"]["build"]["kernels"].is_string());
  EXPECT_EQ(j["protocol"]["bootstrap"]["resamples"], 300);
  EXPECT_EQ(j["protocol"]["bootstrap"]["fingers"], 10);
  EXPECT_EQ(j["protocol"]["threshold"], 1.0);
  EXPECT_EQ(v["genuine_pairs"], 18);
  EXPECT_EQ(v["fnmr"]["count"], 2);
  EXPECT_EQ(v["fmr"]["count"], 1);
  EXPECT_EQ(id["fpir"]["count"], 0);
  EXPECT_EQ(id["fpir"]["interval"], "rule of three, one-sided 95%");
  EXPECT_EQ(id["fpir"]["wilson"]["interval"], "two-sided 95%, Wilson score");
  EXPECT_EQ(v["eer"]["interval"], "two-sided 95%, subsets bootstrap over fingers");
  EXPECT_EQ(v["genuine_distance"]["median_interval"], v["eer"]["interval"]);
  // No failure to acquire: a bootstrap would leave FTA at 0 in every
  // replicate, so the generalised rates take the parts' intervals.
  EXPECT_EQ(v["generalised_frr"]["interval"], fveval::kFromParts);
  // No failure to acquire or enrol: the generalised rates are FMR and FNMR.
  EXPECT_EQ(v["generalised_frr"]["rate"], v["fnmr"]["rate"]);
  EXPECT_EQ(v["generalised_far"]["rate"], v["fmr"]["rate"]);
  // Identification: the library's decision, then the ranking.
  EXPECT_EQ(id["fnir"]["count"], 3);
  EXPECT_EQ(id["wrong_finger"], 1);
  const json &cmc = id["cmc"];
  ASSERT_TRUE(cmc["resolved"]);
  EXPECT_EQ(cmc["searches"], 18);
  // Every mated search but f1002 capture 4 ranks its own record first
  // (f1001's at 1.2 are beyond the threshold but still nearest).
  EXPECT_EQ(cmc["identified"][0], 17);
  EXPECT_EQ(cmc["rank1"]["count"], 17);
  EXPECT_EQ(cmc["identified"][1], 18);
  EXPECT_EQ(cmc["ranks"].size(), 9u);
  // Five non-mated searches resolve no FPIR of 1 % or 0.1 %.
  EXPECT_FALSE(id["dir_at_fpir"][0]["resolved"]);
  EXPECT_EQ(id["dir_at_fpir"][0]["needed_non_mated_searches"], 300);
  // The same seed gives the same report; another seed other intervals.
  EXPECT_EQ(run(dataset(10, 5), st, distance).report({"test 1"}), j);
  fveval::Settings other = st;
  other.seed = 99;
  EXPECT_NE(run(dataset(10, 5), other, distance).report({"test 1"})["verification"]["fnmr"],
            v["fnmr"]);
  // Without a bootstrap: Wilson, and the EER interval from the counts.
  const json w = run(dataset(10, 5), settings(1, 0), distance).report({"test 1"});
  EXPECT_EQ(w["verification"]["fnmr"]["interval"], "two-sided 95%, Wilson score");
  EXPECT_EQ(w["verification"]["eer"]["interval"], fveval::kEerFromCounts);
  EXPECT_EQ(w["verification"]["generalised_far"]["interval"], fveval::kFromParts);
  EXPECT_TRUE(w["verification"]["genuine_distance"]["median_ci95"].is_null());
  // Sampled impostor pairs cannot rank the gallery.
  fveval::Settings few = st;
  few.max_impostor = 20;
  const json s = run(dataset(10, 5), few, distance).report({"test 1"});
  EXPECT_FALSE(s["identification"]["cmc"]["resolved"]);
  EXPECT_NE(s["identification"]["cmc"]["reason"].get<std::string>().find("sampled"),
            std::string::npos);
}

}  // namespace
