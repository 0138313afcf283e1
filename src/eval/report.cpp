// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The report of an evaluation: every figure with the counts behind it and
// its intervals (eval/evaluation.hpp).
#include <fingervein/host.h>

#include <algorithm>
#include <cmath>

#include "eval/evaluation.hpp"
#include "eval/identification.hpp"
#include "eval/rates.hpp"
#include "eval/scores.hpp"

namespace fveval {

// Computes the figures of a biometric evaluation and writes them as JSON. Evaluation::report()
// builds a Computation, whose run() goes through captures, enrolments, pairs and searches and
// fills a Figures; the JSON helpers then turn its parts into objects, with null or a missing key
// where a figure has no trials. While counting, the steps also keep each finger's sums and the
// sorted pairs, and the bootstrap reweighs those instead of going back to the evaluation. The
// order is therefore fixed: counting first, then the bootstrap, then the generalised rates that
// combine its intervals.
const char *const kProtocolVersion = "fingervein-eval 3";

namespace {

// FNMR is given at these false match rates, DIR at these FPIR.
constexpr double kTargets[] = {0.01, 0.001};
// The CMC is given up to this rank (or the gallery size).
constexpr size_t kCmcRanks = 20;

// A rate formed from other rates.
struct Estimate {
  bool resolved = false;
  double rate = 0.0;
  Interval interval;
};

// An impostor gets through only if enrolment and acquisition both succeed and the comparison then
// matches. The result rises with fmr and falls as fta or fte rises. With 0.01, 0.02 and 0.05 it is
// 0.01 * 0.98 * 0.95 = 0.00931.
double far_of(double fmr, double fta, double fte) { return fmr * (1.0 - fta) * (1.0 - fte); }
double frr_of(double fnmr, double fta, double fte) {
  return fte + (1.0 - fte) * fta + (1.0 - fte) * (1.0 - fta) * fnmr;
}

struct DistanceStats {
  bool present = false;
  double min = 0.0, median = 0.0, mean = 0.0, max = 0.0;
  bool has_interval = false;
  Interval median_interval;
};

DistanceStats stats_of(std::vector<double> v) {
  DistanceStats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  double sum = 0.0;
  for (double d : v) sum += d;
  s.present = true;
  s.min = v.front();
  // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
  s.median = v[v.size() / 2];
  s.mean = sum / static_cast<double>(v.size());
  s.max = v.back();
  return s;
}

// Everything the report says, computed once.
struct Figures {
  size_t units = 0;  // fingers taking part (the bootstrap's units)
  Rate fta, fte;
  std::vector<size_t> fta_by_reason;
  // refused counts fingers not enrolled although a fusion was tried, too_few those for which none
  // was tried.
  size_t fusions = 0, presented = 0, refused = 0, too_few = 0;
  std::vector<double> genuine, impostor;
  size_t genuine_fingers = 0;
  Rate fmr, fnmr;
  Estimate far, frr;
  EerFigure eer;
  std::vector<OperatingPoint> at_fmr;
  DistanceStats genuine_stats, impostor_stats;
  Rate fnir, fpir;
  size_t correct = 0, wrong = 0, missed = 0, mated_fta = 0, non_mated_fta = 0;
  size_t mated = 0, non_mated = 0;
  // Ranking.
  bool ranked = false;
  std::string unranked_reason;
  Cmc cmc;
  Rate rank1;
  std::vector<DirPoint> dir;
  // Enrolment at 3 to 6 attempts: FTE, fusion calls in all and the most of
  // one finger.
  struct AtAttempts {
    size_t attempts = 0;
    Rate fte;
    size_t fusions = 0;
    int most_fusions = 0;
  };
  std::vector<AtAttempts> by_attempts;
  std::vector<Evaluation::Discard> edc;  // error versus discard
  // Transactions of up to `presentations` presentations.
  Rate t_fnir, t_fpir;
  size_t t_wrong = 0, t_presented = 0;
};

// Per-finger sums the bootstrap reweighs.
struct FingerSums {
  // One entry per unit, indexed like the draw counts. They are doubles because the bootstrap
  // multiplies them by those counts before dividing one sum by another.
  std::vector<double> captures, fta;      // by unit
  std::vector<double> attempted, failed;  // enrolment
  std::vector<double> genuine, fnm;       // genuine pairs and false non-matches
  std::vector<double> mated, missed;      // mated searches and misses
  std::vector<double> non_mated, false_positives;
  std::vector<double> rank1;  // mated searches whose own record ranks first
};

// Builds one Figures from an evaluation, which must outlive this object. The steps append to
// vectors and add to counters, so run() must be called only once.
class Computation {
 public:
  explicit Computation(const Evaluation &e) : e_(e) {}

  // units() must come first, as it sizes the sums the others add to. bootstrap() needs the sorted
  // pairs and at_fmr from verification(), and the ranked flag and rank 1 sums from ranking().
  // generalised() comes last because it reads the intervals that bootstrap() sets, and it runs
  // without a bootstrap too.
  Figures run() {
    units();
    acquisition();
    enrolment();
    verification();
    discard();
    identification();
    transactions();
    ranking();
    if (e_.settings().bootstrap > 0) bootstrap();
    generalised();
    return f_;
  }

 private:
  const Evaluation &e_;
  Figures f_;
  std::vector<size_t> unit_of_;  // finger -> unit
  FingerSums sums_;
  // Pairs sorted by distance, with their units, for the weighted figures.
  std::vector<double> g_sorted_, i_sorted_;
  // Entry k of these vectors describes the same pair as entry k of the sorted distances, so they
  // must be filled in the same order.
  std::vector<uint32_t> g_unit_, i_probe_, i_record_;
  std::vector<uint8_t> i_match_;
  // Bootstrap intervals of the generalised rates, kept aside until generalised() has decided
  // whether they may be used.
  Interval far_b_, frr_b_;
  bool far_b_ok_ = false, frr_b_ok_ = false;

  size_t unit_of_capture(size_t capture) const { return unit_of_[e_.captures()[capture].finger]; }
  size_t unit_of_record(size_t record) const { return unit_of_[e_.record_finger(record)]; }

  // Numbers only fingers that have captures, without gaps: capture counts of 2, 0 and 3 give units
  // 0 and 1 to the first and third finger. The second keeps the initial 0, which is also a real
  // unit, so unit_of_ has meaning only for fingers with captures.
  void units() {
    unit_of_.assign(e_.fingers().size(), 0);
    for (size_t f = 0; f < e_.fingers().size(); ++f)
      if (!e_.captures_of(f).empty()) unit_of_[f] = f_.units++;
    for (std::vector<double> *v :
         {&sums_.captures, &sums_.fta, &sums_.attempted, &sums_.failed, &sums_.genuine, &sums_.fnm,
          &sums_.mated, &sums_.missed, &sums_.non_mated, &sums_.false_positives, &sums_.rank1})
      v->assign(f_.units, 0.0);
  }

  // Each capture goes into the totals for the rate itself and into its finger's sums for the
  // bootstrap. enrolment() and identification() work the same way.
  void acquisition() {
    f_.fta_by_reason.assign(kAcquisitionKinds, 0);
    const size_t n = e_.captures().size();
    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t u = unit_of_capture(i);
      sums_.captures[u] += 1.0;
      if (!e_.acquired(i)) {
        ++failed;
        sums_.fta[u] += 1.0;
      }
    }
    f_.fta = {failed, n};
  }

  void enrolment() {
    const std::vector<size_t> &attempted = e_.enrol_fingers();
    f_.fte = {attempted.size() - e_.records(), attempted.size()};
    for (size_t k = 0; k < attempted.size(); ++k) {
      const EnrolSteps &o = e_.enrolment(k);
      const size_t u = unit_of_[attempted[k]];
      sums_.attempted[u] += 1.0;
      if (!o.enrolled) sums_.failed[u] += 1.0;
      f_.fusions += static_cast<size_t>(o.fusions);
      f_.presented += o.presented;
      if (!o.enrolled) (o.fusions > 0 ? f_.refused : f_.too_few)++;
    }
    for (size_t n = 3; n <= kObservedAttempts; ++n) {
      Figures::AtAttempts a;
      a.attempts = n;
      size_t failed = 0;
      for (size_t k = 0; k < attempted.size(); ++k) {
        const EnrolSteps &o = e_.enrolment(k);
        // 0 means the finger did not enrol. A finger enrolled after 4 attempts counts as a failure
        // for n = 3 and as a success from n = 4 on.
        if (o.enrolled_after == 0 || o.enrolled_after > n) ++failed;
        if (o.fusions_after.empty()) continue;
        // Entry n - 1 is the number of calls after n attempts. A finger with fewer entries keeps
        // its last one: with 4 entries, n = 6 reads index 3. The check for empty above keeps the
        // index from wrapping.
        const int calls = o.fusions_after[std::min(n, o.fusions_after.size()) - 1];
        a.fusions += static_cast<size_t>(calls);
        a.most_fusions = std::max(a.most_fusions, calls);
      }
      a.fte = {failed, attempted.size()};
      f_.by_attempts.push_back(a);
    }
  }

  void discard() { f_.edc = e_.error_versus_discard(); }

  // Search transactions: each finger's searches in order, in runs of up to
  // `presentations`; the first presentation that is acquired, not rated
  // for retaking and finds a record gives the run's answer.
  void transactions() {
    if (e_.records() == 0) return;
    const std::vector<Search> &s = e_.searches();
    // Must be at least 1: a run has to take in one search for the outer loop to advance.
    const size_t per = static_cast<size_t>(e_.settings().presentations);
    size_t mated = 0, missed = 0, non_mated = 0, false_positive = 0;
    for (size_t i = 0; i < s.size();) {
      const size_t finger = e_.captures()[s[i].capture].finger;
      size_t end = i;
      // Relies on a finger's searches standing next to each other. With 3 presentations, 5
      // searches of one finger make a run of 3 and a run of 2.
      while (end < s.size() && end - i < per && e_.captures()[s[end].capture].finger == finger)
        ++end;
      int answer = 0;
      // The run ends at the first answer, so presentations after it are not counted in
      // t_presented. A capture that failed or is to be retaken is counted but gives no answer.
      for (size_t j = i; j < end && answer == 0; ++j) {
        ++f_.t_presented;
        if (!e_.acquired(s[j].capture) || e_.retake(s[j].capture)) continue;
        answer = e_.found(j);
      }
      if (s[i].own_record == 0) {
        ++non_mated;
        if (answer != 0) ++false_positive;
      } else {
        ++mated;
        // An answer naming another record is a miss as well as a wrong finger, so t_wrong is a
        // part of missed and not an addition to it.
        if (answer != s[i].own_record) ++missed;
        if (answer != 0 && answer != s[i].own_record) ++f_.t_wrong;
      }
      i = end;
    }
    f_.t_fnir = {missed, mated};
    f_.t_fpir = {false_positive, non_mated};
  }

  void verification() {
    const std::vector<Pair> &pairs = e_.pairs();
    const size_t ng = e_.genuine_pairs();
    size_t false_matches = 0, false_non_matches = 0;
    std::vector<char> seen(f_.units, 0);
    struct Entry {
      double d;
      uint32_t a, b;
      uint8_t m;
    };
    std::vector<Entry> g, im;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const double d = e_.distance(i);
      const bool match = e_.matched(i);
      const uint32_t probe =
          static_cast<uint32_t>(unit_of_capture(e_.searches()[pairs[i].search].capture));
      const uint32_t record = static_cast<uint32_t>(unit_of_record(pairs[i].record));
      // Genuine pairs come first in the list and impostor pairs start at index ng.
      if (i < ng) {
        f_.genuine.push_back(d);
        if (!match) ++false_non_matches;
        seen[probe] = 1;
        sums_.genuine[probe] += 1.0;
        if (!match) sums_.fnm[probe] += 1.0;
        // Both sides of a genuine pair are the same finger, and the bootstrap weighs it once by
        // that finger's count, not by its square.
        g.push_back({d, probe, probe, static_cast<uint8_t>(match)});
      } else {
        f_.impostor.push_back(d);
        if (match) ++false_matches;
        im.push_back({d, probe, record, static_cast<uint8_t>(match)});
      }
    }
    for (char s : seen) f_.genuine_fingers += static_cast<size_t>(s);
    f_.fmr = {false_matches, f_.impostor.size()};
    f_.fnmr = {false_non_matches, f_.genuine.size()};
    f_.eer = eer_figure(f_.genuine, f_.impostor);
    for (double t : kTargets) f_.at_fmr.push_back(fnmr_at_fmr(f_.genuine, f_.impostor, t));
    f_.genuine_stats = stats_of(f_.genuine);
    f_.impostor_stats = stats_of(f_.impostor);
    const auto by_distance = [](const Entry &x, const Entry &y) { return x.d < y.d; };
    // Whole entries are sorted so that distance, units and match flag stay together. The bootstrap
    // changes weights and not distances, so this one sort serves every resample.
    std::stable_sort(g.begin(), g.end(), by_distance);
    std::stable_sort(im.begin(), im.end(), by_distance);
    for (const Entry &x : g) {
      g_sorted_.push_back(x.d);
      g_unit_.push_back(x.a);
    }
    for (const Entry &x : im) {
      i_sorted_.push_back(x.d);
      i_probe_.push_back(x.a);
      i_record_.push_back(x.b);
      i_match_.push_back(x.m);
    }
  }

  // Splits mated searches into four outcomes that exclude each other: failed acquisition, own
  // record, nothing and another record. Record numbers start at 1, and 0 stands for no record in
  // both own_record and found.
  void identification() {
    const std::vector<Search> &s = e_.searches();
    size_t false_positives = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const Search &q = s[i];
      const bool ok = e_.acquired(q.capture);
      const size_t u = unit_of_capture(q.capture);
      const int found = e_.found(i);
      if (q.own_record == 0) {
        ++f_.non_mated;
        sums_.non_mated[u] += 1.0;
        if (!ok) ++f_.non_mated_fta;
        if (found != 0) {
          ++false_positives;
          sums_.false_positives[u] += 1.0;
        }
      } else {
        ++f_.mated;
        sums_.mated[u] += 1.0;
        if (!ok) {
          ++f_.mated_fta;
        } else if (found == q.own_record) {
          ++f_.correct;
        } else if (found == 0) {
          ++f_.missed;
        } else {
          ++f_.wrong;
        }
        if (!(ok && found == q.own_record)) sums_.missed[u] += 1.0;
      }
    }
    // Without a gallery nothing was searched: the rates are unresolved.
    if (e_.records() > 0) {
      // Everything but a correct answer is a miss. With 100 mated searches, 95 correct, 1 wrong, 2
      // without a match and 2 not acquired, FNIR is 5 of 100.
      f_.fnir = {f_.mated - f_.correct, f_.mated};
      f_.fpir = {false_positives, f_.non_mated};
    }
  }

  // CMC and DIR from the 1:1 distances of every acquired search against
  // every record.
  void ranking() {
    const size_t records = e_.records();
    if (records == 0) {
      f_.unranked_reason = "no finger enrolled";
      return;
    }
    if (e_.sampled()) {
      f_.unranked_reason =
          "the impostor pairs were sampled: ranking needs every search compared with every "
          "record (raise --max-impostor to " +
          std::to_string(e_.impostor_total()) + ")";
      return;
    }
    const std::vector<Search> &s = e_.searches();
    const std::vector<Pair> &pairs = e_.pairs();
    // One row per search, one column per record. A row stays empty until a pair of that search
    // turns up, and a record with no pair keeps kNever.
    std::vector<std::vector<double>> row(s.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      std::vector<double> &r = row[pairs[i].search];
      if (r.empty()) r.assign(records, kNever);
      r[pairs[i].record] = e_.distance(i);
    }
    std::vector<size_t> ranks;
    std::vector<double> mated, non_mated;
    for (size_t i = 0; i < s.size(); ++i) {
      const bool ok = e_.acquired(s[i].capture) && !row[i].empty();
      if (s[i].own_record == 0) {
        non_mated.push_back(ok ? *std::min_element(row[i].begin(), row[i].end()) : kNever);
        continue;
      }
      if (!ok) {
        ranks.push_back(0);
        mated.push_back(kNever);
        continue;
      }
      const size_t own = static_cast<size_t>(s[i].own_record - 1);
      const double d = row[i][own];
      // Ties go against the own record. With an own distance of 0.30 and others at 0.25, 0.30 and
      // 0.40 the rank is 3.
      size_t rank = 1;
      for (size_t r = 0; r < records; ++r)
        if (r != own && row[i][r] <= d) ++rank;
      ranks.push_back(rank);
      // Only a search whose own record ranks first can count as detected and identified, so any
      // other enters DIR as kNever.
      mated.push_back(rank == 1 ? d : kNever);
      if (rank == 1) sums_.rank1[unit_of_capture(s[i].capture)] += 1.0;
    }
    f_.ranked = true;
    f_.cmc = cumulative_match(ranks, std::min(records, kCmcRanks));
    // A copy, so that the bootstrap can give it an interval while the curve itself stays as
    // counted. Without mated searches it has no trials.
    if (!ranks.empty()) f_.rank1 = f_.cmc.at(1);
    for (double t : kTargets) f_.dir.push_back(dir_at_fpir(mated, non_mated, t));
  }

  static double ratio(double num, double den) { return num / den; }

  // Recomputes the rates once per resample, with each finger's trials weighted by how often it was
  // drawn, then takes percentile intervals from the replicates. The point rates stay as counted. A
  // resample that leaves a rate without trials adds no replicate to it, so the lists can differ in
  // length.
  void bootstrap() {
    const Settings &st = e_.settings();
    FingerResampler resampler(f_.units, st.bootstrap, st.seed);
    std::vector<double> fta, fte, fmr, fnmr, fnir, fpir, far, frr, eer, gmed, imed, rank1;
    std::vector<std::vector<double>> at(f_.at_fmr.size());
    Weighted g, im;
    g.distance = g_sorted_;
    im.distance = i_sorted_;
    g.weight.assign(g_sorted_.size(), 0.0);
    im.weight.assign(i_sorted_.size(), 0.0);
    for (size_t r = 0; r < resampler.resamples(); ++r) {
      const std::vector<uint32_t> &m = resampler.draw(r);
      auto sum = [&](const std::vector<double> &v) {
        double s = 0.0;
        for (size_t u = 0; u < v.size(); ++u) s += static_cast<double>(m[u]) * v[u];
        return s;
      };
      const double caps = sum(sums_.captures), tried = sum(sums_.attempted);
      const double gen = sum(sums_.genuine), mat = sum(sums_.mated), non = sum(sums_.non_mated);
      // Rates are at least 0, so -1 marks one that this resample could not give. FAR and FRR below
      // need all three of their parts from the same resample.
      double a = -1.0, f = -1.0, n = -1.0, x = -1.0;
      if (caps > 0) fta.push_back(a = ratio(sum(sums_.fta), caps));
      if (tried > 0) fte.push_back(f = ratio(sum(sums_.failed), tried));
      if (gen > 0) fnmr.push_back(n = ratio(sum(sums_.fnm), gen));
      if (mat > 0) fnir.push_back(ratio(sum(sums_.missed), mat));
      if (mat > 0 && f_.ranked) rank1.push_back(ratio(sum(sums_.rank1), mat));
      if (non > 0) fpir.push_back(ratio(sum(sums_.false_positives), non));
      g.total = 0.0;
      for (size_t k = 0; k < g_unit_.size(); ++k) {
        g.weight[k] = static_cast<double>(m[g_unit_[k]]);
        g.total += g.weight[k];
      }
      im.total = 0.0;
      double matched = 0.0;
      for (size_t k = 0; k < i_probe_.size(); ++k) {
        // An impostor pair counts for each combination of its two drawn fingers: a probe drawn
        // twice and a record's finger drawn 3 times give 6, and a finger not drawn gives 0.
        im.weight[k] = static_cast<double>(m[i_probe_[k]]) * static_cast<double>(m[i_record_[k]]);
        im.total += im.weight[k];
        if (i_match_[k] != 0) matched += im.weight[k];
      }
      // FMR is weighted pair by pair and not through FingerSums, because the weight depends on two
      // units at once.
      if (im.total > 0) fmr.push_back(x = ratio(matched, im.total));
      if (x >= 0 && a >= 0 && f >= 0) far.push_back(far_of(x, a, f));
      if (n >= 0 && a >= 0 && f >= 0) frr.push_back(frr_of(n, a, f));
      if (!g.empty()) gmed.push_back(weighted_median(g));
      if (!im.empty()) imed.push_back(weighted_median(im));
      if (!g.empty() && !im.empty()) {
        const EerFigure e = eer_figure(g, im);
        if (e.resolved) eer.push_back(e.eer);
        // A target the full data could not resolve collects no replicates, and put() then leaves
        // it without a bootstrap interval.
        for (size_t t = 0; t < f_.at_fmr.size(); ++t)
          if (f_.at_fmr[t].resolved) at[t].push_back(fnmr_at_fmr_rate(g, im, kTargets[t]));
      }
    }
    // Only attaches the interval; Rate::interval() still decides whether it is used, and ignores
    // it where the count is 0 or all trials or there are no trials.
    auto put = [](Rate &rate, const std::vector<double> &v) {
      if (v.empty()) return;
      rate.has_bootstrap = true;
      rate.bootstrap = percentile_interval(v);
    };
    put(f_.fta, fta);
    put(f_.fte, fte);
    put(f_.fmr, fmr);
    put(f_.fnmr, fnmr);
    put(f_.fnir, fnir);
    put(f_.fpir, fpir);
    put(f_.rank1, rank1);
    // The assignment inside the condition records whether there were replicates, and generalised()
    // reads that later.
    if ((far_b_ok_ = !far.empty())) far_b_ = percentile_interval(far);
    if ((frr_b_ok_ = !frr.empty())) frr_b_ = percentile_interval(frr);
    // An EER of 0 (no genuine pair beyond any impostor) leaves every
    // replicate at 0: the counts' interval says more then.
    if (f_.eer.resolved && f_.eer.eer > 0.0 && !eer.empty())
      f_.eer.interval = percentile_interval(eer);
    for (size_t t = 0; t < f_.at_fmr.size(); ++t) put(f_.at_fmr[t].fnmr, at[t]);
    if (f_.genuine_stats.present && !gmed.empty()) {
      f_.genuine_stats.has_interval = true;
      f_.genuine_stats.median_interval = percentile_interval(gmed);
    }
    if (f_.impostor_stats.present && !imed.empty()) {
      f_.impostor_stats.has_interval = true;
      f_.impostor_stats.median_interval = percentile_interval(imed);
    }
  }

  // The generalised rates: from the bootstrap where every part's interval
  // is the bootstrap's (a part with no error, or only errors, leaves every
  // replicate at that end), else with an interval from the ends of the
  // parts' intervals (each part moved to the end that moves the result the
  // same way).
  static bool bootstrapped(const Rate &r) { return r.interval().kind == kBootstrap; }

  // Without trials for acquisition or enrolment neither rate can be formed and both stay
  // unresolved. FAR also needs impostor pairs and FRR genuine ones.
  void generalised() {
    const Rate &m = f_.fmr, &n = f_.fnmr, &a = f_.fta, &t = f_.fte;
    if (!a.resolved() || !t.resolved()) return;
    const Interval ai = a.interval(), ti = t.interval();
    // bootstrapped() compares pointers, not text, which holds as long as percentile_interval()
    // stores kBootstrap itself.
    const bool parts = bootstrapped(a) && bootstrapped(t);
    far_b_ok_ = far_b_ok_ && parts && bootstrapped(m);
    frr_b_ok_ = frr_b_ok_ && parts && bootstrapped(n);
    if (m.resolved()) {
      const Interval mi = m.interval();
      f_.far.resolved = true;
      f_.far.rate = far_of(m.rate(), a.rate(), t.rate());
      // FAR falls as FTA and FTE rise, so its lower end takes their upper ends. With FMR 0.001 to
      // 0.004, FTA 0.01 to 0.03 and FTE 0.02 to 0.06, the lower end is 0.001 * 0.97 * 0.94 =
      // 0.00091 and the upper 0.004 * 0.99 * 0.98 = 0.00388.
      f_.far.interval = far_b_ok_ ? far_b_
                                  : Interval{far_of(mi.lo, ai.hi, ti.hi),
                                             far_of(mi.hi, ai.lo, ti.lo), kFromParts};
    }
    if (n.resolved()) {
      const Interval ni = n.interval();
      f_.frr.resolved = true;
      f_.frr.rate = frr_of(n.rate(), a.rate(), t.rate());
      // FRR rises with all three parts, so low ends go with low ends and high with high.
      f_.frr.interval = frr_b_ok_ ? frr_b_
                                  : Interval{frr_of(ni.lo, ai.lo, ti.lo),
                                             frr_of(ni.hi, ai.hi, ti.hi), kFromParts};
    }
  }
};

}  // namespace

namespace {

nlohmann::json interval_json(const Interval &i) { return {i.lo, i.hi}; }

}  // namespace

nlohmann::json rate_json(const Rate &p) {
  nlohmann::json j = {{"count", p.count}, {"trials", p.trials}};
  if (!p.resolved()) {
    j["rate"] = nullptr;
    j["ci95"] = nullptr;
    j["interval"] = nullptr;
    j["wilson"] = nullptr;
    return j;
  }
  const Interval i = p.interval(), w = p.wilson();
  j["rate"] = p.rate();
  j["ci95"] = interval_json(i);
  j["interval"] = i.kind;
  j["wilson"] = {{"ci95", interval_json(w)}, {"interval", w.kind}};
  return j;
}

namespace {

nlohmann::json estimate_json(const Estimate &e) {
  if (!e.resolved) return {{"rate", nullptr}, {"ci95", nullptr}, {"interval", nullptr}};
  return {{"rate", e.rate}, {"ci95", interval_json(e.interval)}, {"interval", e.interval.kind}};
}

// An unresolved EER has only the resolved key; the others are left out, not null.
nlohmann::json eer_json(const EerFigure &e) {
  nlohmann::json eer = {{"resolved", e.resolved}};
  if (!e.resolved) return eer;
  eer["rate"] = e.eer;
  eer["threshold"] = e.threshold;
  eer["ci95"] = interval_json(e.interval);
  eer["interval"] = e.interval.kind;
  eer["measured_at"] = e.measured_at;
  eer["fmr"] = rate_json(e.fmr);
  eer["fnmr"] = rate_json(e.fnmr);
  return eer;
}

nlohmann::json operating_json(const OperatingPoint &op) {
  nlohmann::json j = {{"fmr_target", op.target},
                      {"needed_impostor_pairs", op.needed_impostor_pairs},
                      {"resolved", op.resolved}};
  if (op.resolved) {
    // With below_all set no threshold is given. Both branches are spelled as json because the
    // conditional operator needs one common type.
    j["threshold"] = op.below_all ? nlohmann::json(nullptr) : nlohmann::json(op.threshold);
    j["fmr"] = rate_json(op.fmr);
    j["fnmr"] = rate_json(op.fnmr);
  }
  return j;
}

nlohmann::json stats_json(const DistanceStats &s) {
  if (!s.present) return nullptr;
  nlohmann::json j = {{"min", s.min}, {"median", s.median}, {"mean", s.mean}, {"max", s.max}};
  if (s.has_interval) {
    j["median_ci95"] = interval_json(s.median_interval);
    j["median_interval"] = s.median_interval.kind;
  } else {
    j["median_ci95"] = nullptr;
    j["median_interval"] = nullptr;
  }
  return j;
}

}  // namespace

// No bootstrap runs here: the distances carry no finger, so there is nothing to resample by.
nlohmann::json score_figures_json(const std::vector<double> &genuine,
                                  const std::vector<double> &impostor) {
  nlohmann::json at_fmr = nlohmann::json::array();
  for (double t : kTargets) at_fmr.push_back(operating_json(fnmr_at_fmr(genuine, impostor, t)));
  return {{"eer", eer_json(eer_figure(genuine, impostor))}, {"fnmr_at_fmr", at_fmr}};
}

nlohmann::json version_json(const Versions &v) {
  // How the library that made the templates was built: its target, the
  // vector kernels in use and whether the public default keys are in.
  nlohmann::json build = nullptr;
  fv_build b{};
  if (fv_build_info(&b) == FV_OK) {
    build = {{"target", b.target},
             {"kernels", b.kernels},
             {"compiled_kernels", b.compiled_kernels},
             {"default_keys", b.default_keys != 0}};
  }
  return {{"library", fv_version()},
          {"tool", v.tool},
          {"protocol", kProtocolVersion},
          {"build", build}};
}

// Computes all figures anew on each call. The lists of single captures and fingers are built here
// from the evaluation's own vectors, while the rates come from Figures.
nlohmann::json Evaluation::report(const Versions &versions) const {
  Computation computation(*this);
  const Figures f = computation.run();
  const double threshold = fv_distance_value(settings_.match_limit);

  nlohmann::json failed = nlohmann::json::array();
  std::vector<size_t> by_reason_count(kAcquisitionKinds, 0);
  for (size_t i = 0; i < captures_.size(); ++i) {
    by_reason_count[static_cast<size_t>(status_[i])]++;
    if (acquired(i)) continue;
    failed.push_back({{"capture", capture_label(i)},
                      {"reason", acquisition_reason(status_[i])},
                      {"message", messages_[i]}});
  }
  nlohmann::json by_reason = nlohmann::json::object();
  // Starts at 1 and so leaves kind 0 out. A reason that did not occur is still listed with 0.
  for (size_t r = 1; r < kAcquisitionKinds; ++r)
    by_reason[acquisition_reason(static_cast<Acquisition>(r))] = by_reason_count[r];

  nlohmann::json enrolled = nlohmann::json::array(), not_enrolled = nlohmann::json::array();
  for (size_t k = 0; k < enrol_fingers_.size(); ++k) {
    const EnrolSteps &o = enrolment_[k];
    const size_t finger = enrol_fingers_[k];
    const std::string &name = fingers_[finger].name;
    if (o.enrolled) {
      nlohmann::json caps = nlohmann::json::array();
      // fused holds positions in this finger's own capture list, not in captures_.
      for (size_t j : o.fused) caps.push_back(fingers_[finger].captures[j]);
      enrolled.push_back({{"finger", name},
                          {"record", finger_record_[finger]},
                          {"captures", caps},
                          {"fusions", o.fusions}});
    } else {
      // The reason follows the same test as refused and too_few in Figures, so the counts there
      // agree with this list.
      not_enrolled.push_back(
          {{"finger", name},
           {"reason", o.fusions > 0 ? "no three usable captures agree"
                                    : "fewer than three usable captures"},
           {"fusions", o.fusions},
           {"captures_presented", o.presented},
           {"captures_acquired", o.acquired}});
    }
  }

  nlohmann::json at_fmr = nlohmann::json::array();
  for (const OperatingPoint &op : f.at_fmr) at_fmr.push_back(operating_json(op));
  const nlohmann::json eer = eer_json(f.eer);

  nlohmann::json by_attempts = nlohmann::json::array();
  for (const Figures::AtAttempts &a : f.by_attempts)
    by_attempts.push_back({{"attempts", a.attempts},
                           {"fte", rate_json(a.fte)},
                           {"fusions", a.fusions},
                           {"most_fusions_per_finger", a.most_fusions}});
  nlohmann::json edc = nlohmann::json::array();
  // INT32_MIN in below marks a point without a quality limit and is written as null.
  for (const Evaluation::Discard &d : f.edc)
    edc.push_back({{"fraction", d.fraction},
                   {"discarded", d.discarded},
                   {"quality_below",
                    d.below == INT32_MIN ? nlohmann::json(nullptr) : nlohmann::json(d.below)},
                   {"fnmr", rate_json(d.fnmr)}});
  nlohmann::json reduction = nullptr;
  // Compares FNMR at a 5% discard with the first entry, which serves as the baseline: 0.04 falling
  // to 0.03 gives 1 - 0.75 = 0.25, and a rise gives a negative value. The result stays null
  // without that point or without errors in the baseline, where the division would be by 0. The
  // fraction is compared exactly, so it must be stored as the same 0.05.
  for (const Evaluation::Discard &d : f.edc)
    if (d.fraction == 0.05 && !f.edc.empty() && f.edc[0].fnmr.resolved() &&
        f.edc[0].fnmr.count > 0 && d.fnmr.resolved())
      reduction = 1.0 - d.fnmr.rate() / f.edc[0].fnmr.rate();

  nlohmann::json cmc = {{"resolved", f.ranked}};
  nlohmann::json dir = nlohmann::json::array();
  if (f.ranked) {
    nlohmann::json ranks = nlohmann::json::array(), identified = nlohmann::json::array(),
                   rates = nlohmann::json::array();
    for (size_t k = 1; k <= f.cmc.identified.size(); ++k) {
      ranks.push_back(k);
      identified.push_back(f.cmc.identified[k - 1]);
      rates.push_back(f.cmc.at(k).resolved() ? nlohmann::json(f.cmc.at(k).rate())
                                             : nlohmann::json(nullptr));
    }
    cmc["searches"] = f.cmc.searches;
    cmc["ranks"] = ranks;
    cmc["identified"] = identified;
    cmc["identification_rate"] = rates;
    // f.rank1 is used and not f.cmc.at(1), because only the former was given the bootstrap
    // interval.
    cmc["rank1"] = f.cmc.identified.empty() ? nlohmann::json(nullptr) : rate_json(f.rank1);
    for (const DirPoint &p : f.dir) {
      nlohmann::json j = {{"fpir_target", p.target},
                          {"needed_non_mated_searches", p.needed_searches},
                          {"resolved", p.resolved}};
      if (p.resolved) {
        j["threshold"] = p.below_all ? nlohmann::json(nullptr) : nlohmann::json(p.threshold);
        j["fpir"] = rate_json(p.fpir);
        j["dir"] = rate_json(p.dir);
      }
      dir.push_back(j);
    }
  } else {
    // The dir array stays empty in this case.
    cmc["reason"] = f.unranked_reason;
  }

  nlohmann::json bootstrap = {
      {"resamples", settings_.bootstrap}, {"seed", settings_.seed}, {"fingers", f.units}};
  // Nested brace lists whose items are all pairs starting with a string become JSON objects, so an
  // entry must keep that shape. mated_searches and non_mated_searches are the trials of the rates,
  // and so are 0 without a gallery even if searches were listed.
  return {
      {"version", version_json(versions)},
      {"protocol",
       {{"fingers", fingers_.size()},
        {"enrolment_fingers", enrol_fingers_.size()},
        {"held_out_fingers", holdout_},
        {"skipped_fingers", skipped_},
        {"attempts", settings_.attempts},
        {"presentations", settings_.presentations},
        {"finger_localisation", settings_.roi},
        {"threshold", threshold},
        {"max_impostor_pairs", settings_.max_impostor},
        {"bootstrap", bootstrap}}},
      {"acquisition",
       {{"captures", captures_.size()},
        {"acquired", captures_.size() - f.fta.count},
        {"fta", rate_json(f.fta)},
        {"failures_by_reason", by_reason},
        {"failed_captures", failed}}},
      {"enrolment",
       {{"fte", rate_json(f.fte)},
        {"attempts", settings_.attempts},
        {"by_attempts", by_attempts},
        {"enrolled", records()},
        {"fusions", f.fusions},
        {"captures_presented", f.presented},
        {"fusion_refused", f.refused},
        {"too_few_usable", f.too_few},
        {"enrolled_fingers", enrolled},
        {"not_enrolled_fingers", not_enrolled}}},
      {"verification",
       {{"genuine_pairs", f.genuine.size()},
        {"genuine_fingers", f.genuine_fingers},
        {"impostor_pairs", f.impostor.size()},
        {"impostor_pairs_total", impostor_total_},
        {"impostor_sampled", sampled_},
        {"fmr", rate_json(f.fmr)},
        {"fnmr", rate_json(f.fnmr)},
        {"generalised_far", estimate_json(f.far)},
        {"generalised_frr", estimate_json(f.frr)},
        {"eer", eer},
        {"fnmr_at_fmr", at_fmr},
        {"genuine_distance", stats_json(f.genuine_stats)},
        {"impostor_distance", stats_json(f.impostor_stats)}}},
      {"quality",
       {{"error_versus_discard", edc},
        {"fnmr_reduction_at_5_percent", reduction},
        {"retaken_captures", std::count(retake_.begin(), retake_.end(), static_cast<uint8_t>(1))}}},
      {"identification",
       {{"gallery_records", records()},
        {"mated_searches", f.fnir.trials},
        {"non_mated_searches", f.fpir.trials},
        {"fnir", rate_json(f.fnir)},
        {"fpir", rate_json(f.fpir)},
        {"correct", f.correct},
        {"wrong_finger", f.wrong},
        {"no_match", f.missed},
        {"mated_fta", f.mated_fta},
        {"non_mated_fta", f.non_mated_fta},
        {"transactions",
         {{"presentations", settings_.presentations},
          {"presented", f.t_presented},
          {"fnir", rate_json(f.t_fnir)},
          {"fpir", rate_json(f.t_fpir)},
          {"wrong_finger", f.t_wrong}}},
        {"cmc", cmc},
        {"dir_at_fpir", dir}}}};
}

}  // namespace fveval
