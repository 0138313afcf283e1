// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Identification cascade on scrambled templates: coarse SmallFeature search
// over template 1 of every record, first and second DirectionMap stages on
// the best few, third stage on the three templates of the best record.
#include "process/match_cascade.hpp"

#include <cstring>

#include "base/arith.hpp"
#include "base/matrix.hpp"
#include "base/template_layout.hpp"
#include "crypto/xor_scramble.hpp"
#include "fingervein/fingervein.h"
#include "method/compare/coarse_compare.hpp"
#include "method/compare/coarse_kernels.hpp"
#include "method/compare/direction_compare.hpp"
#include "method/compare/skeleton_compare.hpp"
#include "method/compare/unpack.hpp"
#include "process/coarse_threads.hpp"

namespace fv {

namespace {

constexpr std::size_t kTemplateBytes = kTemplateSize;
constexpr std::size_t kRecordBytes = kRecordSize;
#if defined(__arm__)
constexpr std::size_t kCacheLine = 32;
#else
constexpr std::size_t kCacheLine = 64;
#endif

// Diagnostic formats with GBK-encoded text, kept as bytes so that they do not
// depend on the encoding of this file.  "\xe5" "1" keeps the digit out of
// the hex escape.
constexpr const char kCoarseTimeFormat[] = "\xb4\xd6\xcb\xd1 time = %d\n";
constexpr const char kDecision1Format[] =
    "\t\t\t\xc4\xa3\xb0\xe5"
    "1\xc5\xd0\xbe\xf6\xd6\xb5 =  %f\n";
constexpr const char kDecision2Format[] =
    "\t\t\t\xc4\xa3\xb0\xe5"
    "2\xc5\xd0\xbe\xf6\xd6\xb5 =  %f\n";
constexpr const char kDecision3Format[] =
    "\t\t\t\xc4\xa3\xb0\xe5"
    "3\xc5\xd0\xbe\xf6\xd6\xb5 =  %f\n";
constexpr const char kFingerFormat[] = "    \xb5\xda\xbc\xb8\xb8\xf9\xca\xd6\xd6\xb8 =  %d\n";

// Template t (0..2) of record `index` (0-based) of the enrolment array.
const std::uint8_t *stored_template(const std::uint8_t *records, std::size_t index, std::size_t t) {
  return records + index * kRecordBytes + t * kTemplateBytes;
}

// Copies a stored template into a private buffer and unscrambles it there.
void unscramble_copy(const std::uint8_t *stored, std::uint8_t *buffer) {
  xor_scramble_copy(stored, buffer, static_cast<std::int32_t>(kTemplateBytes), kScrambleBody);
}

bool third_stage(const std::uint8_t *probe, const std::uint8_t *candidate,
                 const Alignment *alignment, std::uint64_t *decision) {
  ColumnWindow window = {0, 0};  // written by the stage, never read
  return compare_third(probe, candidate, alignment, &window, decision);
}

// One partition step of the first-element-pivot quicksort; returns the final
// index of the pivot.
std::int64_t partition(CoarseCandidate *a, std::int64_t left, std::int64_t right) {
  const CoarseCandidate pivot = a[left];
  std::int64_t i = left;
  std::int64_t j = right;
  while (i < j) {
    while (i < j && a[j].score >= pivot.score) --j;
    a[i] = a[j];
    while (i < j && a[i].score <= pivot.score) ++i;
    a[j] = a[i];
  }
  a[i] = pivot;
  return i;
}

void sort_range(CoarseCandidate *a, std::int64_t left, std::int64_t right, std::int64_t keep) {
  // The two sides of a partition are disjoint and sorted independently, so
  // which one is done first does not change the result: recurse into the
  // smaller, loop on the larger.  A side starting at or after `keep` cannot
  // move any entry before `keep` and is skipped.
  while (left < right && left < keep) {
    const std::int64_t p = partition(a, left, right);
    if (p + 1 >= keep) {
      right = p - 1;
    } else if (p - left < right - p) {
      sort_range(a, left, p - 1, keep);
      left = p + 1;
    } else {
      sort_range(a, p + 1, right, keep);
      right = p - 1;
    }
  }
}

// The stage functions of one cascade: the fast forms, or the plain ones
// (whole-template copies, the reference coarse score and the reference
// direction stages).  Made in code, so that no relocated data holds them.
struct CascadeStages {
  void (*coarse)(const std::uint8_t *probe_copy, std::uint8_t *candidate,
                 const std::uint8_t *records, std::int32_t count, std::int32_t threads,
                 CoarseCandidate *entries);
  bool (*first)(const std::uint8_t *probe, const std::uint8_t *candidate, Alignment *alignment,
                std::uint32_t *score);
  bool (*second)(const std::uint8_t *probe, const std::uint8_t *candidate, Alignment *alignment,
                 std::uint32_t *score);
};

CascadeStages fast_stages() {
  return {[](const std::uint8_t *probe_copy, std::uint8_t *, const std::uint8_t *records,
             std::int32_t count, std::int32_t threads, CoarseCandidate *entries) {
            if (threads > 1)
              coarse_scores_threaded(probe_copy, records, count, entries, threads);
            else
              coarse_scores(probe_copy, records, count, entries);
          },
          compare_first, compare_second};
}

CascadeStages reference_stages() {
  return {[](const std::uint8_t *probe_copy, std::uint8_t *candidate, const std::uint8_t *records,
             std::int32_t count, std::int32_t, CoarseCandidate *entries) {
            coarse_scores_reference(probe_copy, candidate, records, count, entries);
          },
          compare_first_reference, compare_second_reference};
}

// The diagnostic lines of one identification, in the order the cascade
// reaches them, and the clock readings they show: the cascade reports what
// it decided where a line is due; the formats, the clocks and the order of
// the lines are kept here, apart from the decisions.  A silent report reads
// no clock.
class CascadeReport {
 public:
  // The clock of the whole cascade starts.
  explicit CascadeReport(const Diagnostics &out)
      : out_(out), start_(out.silent() ? 0 : std::clock()), stage_(start_) {}

  // The clock of the next stage starts.
  void stage_starts() {
    if (!out_.silent()) stage_ = std::clock();
  }

  // The coarse search is sorted: its best score and the candidate count K.
  void coarse_done(std::uint32_t best, std::int32_t k) const {
    if (out_.silent()) return;
    out_.print("CompareZero, %d\n", as_s32(best));
    out_.print(kCoarseTimeFormat, clock_ticks(stage_, std::clock()));
    out_.print("N = %d\n", k);
    out_.print("small IMG compare = %d\n", clock_ticks(start_, std::clock()));
  }
  void first_done() const {
    if (!out_.silent()) out_.print("first compare = %d\n", since_stage());
  }
  void second_done() const {
    if (!out_.silent()) out_.print("second compare = %d\n", since_stage());
  }

  // A match of record `record` (1-based), with the three decision distances.
  void matched(const std::uint64_t (&d)[3], std::uint32_t record) const {
    if (out_.silent()) return;
    out_.print(kDecision1Format, decision_value(d[0]));
    out_.print(kDecision2Format, decision_value(d[1]));
    out_.print(kDecision3Format, decision_value(d[2]));
    out_.print(kFingerFormat, 0);
    out_.print("the address of compare success = %d\n", as_s32(record));
  }
  void third_done() const {
    if (!out_.silent()) out_.print("third compare = %d\n", since_stage());
  }

 private:
  std::int32_t since_stage() const { return clock_ticks(stage_, std::clock()); }

  Diagnostics out_;
  std::clock_t start_;
  std::clock_t stage_;
};

// The candidate count and the K candidates in coarse order, from the coarse
// entries of every record: K depends only on the minimum and the counts
// under the two limits, so it is known before the sort, and only the first
// K entries need sorting.
std::int32_t choose_from_entries(CoarseCandidate *coarse, std::int32_t count,
                                 CoarseCandidate *chosen) {
  const CoarseSummary summary = summarize_coarse(coarse, count);
  const std::int32_t k = candidate_count(summary, count);
  sort_coarse_prefix(coarse, 0, count - 1, k);
  for (std::int32_t j = 0; j < k; ++j) chosen[j] = coarse[j];
  return k;
}

// Coarse search and candidate count: scores template 1 of every record and
// keeps the best K in coarse order (chosen[0..K-1]).  Returns K, or 0 when
// memory runs out.
std::int32_t coarse_stage(const CascadeStages &stages, const std::uint8_t *probe_copy,
                          std::uint8_t *candidate, const std::uint8_t *records, std::int32_t count,
                          std::int32_t threads, CascadeReport *report, CoarseCandidate *chosen) {
  Buffer<CoarseCandidate> coarse(static_cast<std::size_t>(count));
  if (!coarse.ok()) return 0;
  report->stage_starts();
  stages.coarse(probe_copy, candidate, records, count, threads, coarse.get());
  const std::int32_t k = choose_from_entries(coarse.get(), count, chosen);
  report->coarse_done(coarse[0].score, k);
  return k;
}

// The first and second stages on the K candidates: every one aligned and
// scored by the first, the best three (all of them when K is 1, without a
// sort) refined by the second.  cand[0] is then the best candidate, and the
// candidate buffer holds its template 1 when K is 1.  False when memory runs
// out.
bool direction_stages(const CascadeStages &stages, const std::uint8_t *probe_copy,
                      std::uint8_t *candidate, const std::uint8_t *records, std::int32_t k,
                      CascadeReport *report, MatchCandidate *cand) {
  report->stage_starts();
  for (std::int32_t j = 0; j < k; ++j) {
    unscramble_copy(stored_template(records, cand[j].recordNumber - 1u, 0), candidate);
    if (!stages.first(probe_copy, candidate, &cand[j].alignment, &cand[j].score)) return false;
  }
  if (k == 1) {
    // The candidate buffer still holds the only candidate's template 1.
    report->first_done();
    report->stage_starts();
    if (!stages.second(probe_copy, candidate, &cand[0].alignment, &cand[0].score)) return false;
    report->second_done();
    return true;
  }
  sort_candidates(cand, k);
  report->first_done();
  report->stage_starts();
  const std::int32_t l = k < kSecondStageCandidates ? k : kSecondStageCandidates;
  for (std::int32_t j = 0; j < l; ++j) {
    unscramble_copy(stored_template(records, cand[j].recordNumber - 1u, 0), candidate);
    if (!stages.second(probe_copy, candidate, &cand[j].alignment, &cand[j].score)) return false;
  }
  sort_candidates(cand, l);
  report->second_done();
  return true;
}

// The third stage on the best candidate's record: d[0] from template 1 under
// the second stage's alignment and, unless template 1 is far off, d[1] and
// d[2] from templates 2 and 3, each aligned on its own.  The candidate
// buffer holds template 1 already when template1_loaded.  *computed
// receives the number of distances computed (1 or 3).  False when memory
// runs out.
bool third_stages(const CascadeStages &stages, const std::uint8_t *probe_copy,
                  std::uint8_t *candidate, const std::uint8_t *records, const MatchCandidate &best,
                  bool template1_loaded, std::uint64_t (&d)[3], std::int32_t *computed) {
  const std::size_t index = best.recordNumber - 1u;
  if (!template1_loaded) unscramble_copy(stored_template(records, index, 0), candidate);
  if (!third_stage(probe_copy, candidate, &best.alignment, &d[0])) return false;
  *computed = 1;
  // Only when template 1 is not far off do templates 2 and 3 get their own
  // alignment and decision distance.
  if (d[0] > kRejectFirstTemplate) return true;
  for (std::size_t t = 1; t < 3; ++t) {
    unscramble_copy(stored_template(records, index, t), candidate);
    Alignment alignment = {0, 0};
    std::uint32_t score = 0;
    if (!stages.first(probe_copy, candidate, &alignment, &score) ||
        !stages.second(probe_copy, candidate, &alignment, &score) ||
        !third_stage(probe_copy, candidate, &alignment, &d[t]))
      return false;
  }
  *computed = 3;
  return true;
}

// The record matches when template 1 is not far off and one of the three
// decision distances is within the match limit.
bool record_matches(const std::uint64_t (&d)[3]) {
  return d[0] <= kRejectFirstTemplate &&
         (d[0] <= kMatchLimit || d[1] <= kMatchLimit || d[2] <= kMatchLimit);
}

// Everything after the coarse search, on the K candidates `chosen` (in
// coarse order; `records` holds the record of number n at index n - 1):
// the direction stages, the third stage and the decision, with their lines.
// Fills the outcome from the candidates on.
void decide(const CascadeStages &stages, const std::uint8_t *probe_copy, std::uint8_t *candidate,
            const std::uint8_t *records, const CoarseCandidate *chosen, std::int32_t k,
            CascadeReport *report, CascadeOutcome *outcome) {
  outcome->candidates = k;
  outcome->best_coarse = chosen[0].score;
  // candidate_count never exceeds kMaxCandidates, whatever the count.
  MatchCandidate cand[kMaxCandidates] = {};
  for (std::int32_t j = 0; j < k; ++j) cand[j].recordNumber = chosen[j].recordNumber;
  outcome->status = FV_OUT_OF_MEMORY;
  if (!direction_stages(stages, probe_copy, candidate, records, k, report, cand)) return;

  report->stage_starts();
  std::uint64_t d[3] = {0, 0, 0};
  std::int32_t computed = 0;
  if (!third_stages(stages, probe_copy, candidate, records, cand[0], k == 1, d, &computed)) return;
  outcome->record = cand[0].recordNumber;
  outcome->record_score = cand[0].score;
  for (std::int32_t j = 0; j < k; ++j)
    if (chosen[j].recordNumber == cand[0].recordNumber) outcome->record_coarse = chosen[j].score;
  outcome->decisions = computed;
  for (int t = 0; t < 3; ++t) outcome->decision[t] = d[t];
  outcome->status = FV_NO_MATCH;
  if (record_matches(d)) {
    report->matched(d, cand[0].recordNumber);
    outcome->status = FV_OK;
  }
  report->third_done();
}

// The working buffers of one cascade: the probe's unscrambled copy and the
// one candidate buffer that holds whichever stored template is compared.
struct WorkingCopies {
  Buffer<std::uint8_t> probe{kTemplateBytes};
  Buffer<std::uint8_t> candidate{kTemplateBytes};
};

// Makes the working copies and unscrambles the probe.  False, with the
// outcome's status FV_OUT_OF_MEMORY or FV_BLANK_CAPTURE, when the cascade
// cannot or must not go on: a blank capture carries no identity, and
// comparing it would let it match unrelated fingers.
bool load_probe(const std::uint8_t *probe, WorkingCopies *w, CascadeOutcome *outcome) {
  outcome->status = FV_OUT_OF_MEMORY;
  if (!w->probe.ok() || !w->candidate.ok()) return false;
  unscramble_copy(probe, w->probe.get());
  if (has_vein_pixel(w->probe.get())) return true;
  outcome->status = FV_BLANK_CAPTURE;
  return false;
}

void cascade(const CascadeStages &stages, const std::uint8_t *probe, const std::uint8_t *records,
             std::int32_t count, std::int32_t threads, const Diagnostics &out,
             CascadeOutcome *outcome) {
  *outcome = CascadeOutcome{};
  // An array of more records than the address space can hold cannot exist;
  // refusing it keeps every record offset below SIZE_MAX.
  if (static_cast<std::uint64_t>(count) > SIZE_MAX / kRecordBytes) {
    outcome->status = FV_INVALID_ARGUMENT;
    return;
  }
  CascadeReport report(out);
  WorkingCopies w;
  if (!load_probe(probe, &w, outcome)) {
    // A blank probe goes straight to the no-match clean-up.
    if (outcome->status == FV_BLANK_CAPTURE) {
      report.stage_starts();
      report.third_done();
    }
    return;
  }
  CoarseCandidate chosen[kMaxCandidates] = {};
  const std::int32_t k = coarse_stage(stages, w.probe.get(), w.candidate.get(), records, count,
                                      threads, &report, chosen);
  if (k == 0) return;
  decide(stages, w.probe.get(), w.candidate.get(), records, chosen, k, &report, outcome);
}

bool compare_with(const CascadeStages &stages, const std::uint8_t *probe,
                  const std::uint8_t *records, std::int32_t count, std::int32_t *match_number,
                  std::int32_t *result) {
  CascadeOutcome outcome;
  cascade(stages, probe, records, count, 1, Diagnostics::current(), &outcome);
  *result = outcome.status == FV_OK ? 0 : 1;
  if (outcome.status == FV_OK) *match_number = as_s32(outcome.record);
  return outcome.status != FV_OUT_OF_MEMORY;
}

}  // namespace

void coarse_scores_strided(const std::uint8_t *probe_copy, const std::uint8_t *small,
                           std::size_t stride, std::int32_t count, CoarseCandidate *entries) {
  if (count < 1) return;
  CoarseProbe probe;
  prepare_coarse_probe(probe_copy + kSmallFeatureOffset, &probe);
  // The scrambler XORs every byte of a template's body with a key byte that
  // depends only on the byte's place.  So every record's SmallFeature is its
  // stored bytes XOR the same 640 key bytes: one XOR per byte, with no key to
  // line up for each record.
  alignas(32) std::uint8_t key[kSmallFeatureSize];
  xor_body_key_range(kSmallFeatureOffset, kSmallFeatureSize, key);
  alignas(32) std::uint8_t plane[kSmallFeatureSize];
  for (std::int32_t i = 0; i < count; ++i) {
    // Planes that lie far apart (17328 bytes in a record array) are too far
    // for the hardware to guess: ask for the next one while this one is
    // scored, one request a cache line (32 bytes on the Cortex-A9, 64 on
    // x86-64).  Planes end to end need no help.
    if (stride > kSmallFeatureSize && i + 1 < count) {
      const std::uint8_t *next = small + (static_cast<std::size_t>(i) + 1u) * stride;
      for (std::size_t k = 0; k < kSmallFeatureSize; k += kCacheLine) __builtin_prefetch(next + k);
    }
    const std::uint8_t *stored = small + static_cast<std::size_t>(i) * stride;
    for (std::size_t k = 0; k < kSmallFeatureSize; ++k)
      plane[k] = static_cast<std::uint8_t>(stored[k] ^ key[k]);
    entries[i].score = compare_zero_prepared(probe, plane);
    entries[i].recordNumber = static_cast<std::uint32_t>(i) + 1u;
  }
}

void coarse_scores(const std::uint8_t *probe_copy, const std::uint8_t *records, std::int32_t count,
                   CoarseCandidate *entries) {
  if (count < 1) return;
  coarse_scores_strided(probe_copy, stored_template(records, 0, 0) + kSmallFeatureOffset,
                        kRecordBytes, count, entries);
}

void coarse_scores_reference(const std::uint8_t *probe_copy, std::uint8_t *candidate,
                             const std::uint8_t *records, std::int32_t count,
                             CoarseCandidate *entries) {
  for (std::int32_t i = 0; i < count; ++i) {
    unscramble_copy(stored_template(records, static_cast<std::size_t>(i), 0), candidate);
    entries[i].score =
        compare_zero_reference(probe_copy + kSmallFeatureOffset, candidate + kSmallFeatureOffset);
    entries[i].recordNumber = static_cast<std::uint32_t>(i) + 1u;
  }
}

double decision_value(std::uint64_t decision) {
  // Printed through single precision, as the decision lines always were.
  return static_cast<double>(static_cast<float>(decision)) / 1677721600.0;
}

CoarseSummary summarize_coarse(const CoarseCandidate *entries, std::int32_t count) {
  CoarseSummary s = {entries[0].score, 0, 0};
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t score = entries[i].score;
    if (score < s.best) s.best = score;
    if (score <= kCount16Limit) ++s.count16;
    if (score <= kCount17Limit) ++s.count17;
  }
  return s;
}

std::int32_t candidate_count(const CoarseSummary &summary, std::int32_t count) {
  std::int32_t m;
  if (summary.best <= kCoarseSingle) {
    m = 1;
  } else if (summary.best <= kCoarseBand16) {
    m = summary.count16;
  } else if (summary.best <= kCoarseBand17) {
    m = summary.count17;
  } else {
    m = kDefaultCandidates;
  }
  if (m > count) m = count;
  // Cap by the size of the enrolment array: 5 up to 500 records, one per
  // hundred records up to 2000, 20 beyond.
  const std::int32_t cap = count <= 500    ? kDefaultCandidates
                           : count <= 2000 ? count / 100
                                           : kMaxCandidates;
  if (m > cap) m = cap;
  return m;
}

void sort_coarse_prefix(CoarseCandidate *array, std::int32_t left, std::int32_t right,
                        std::int64_t keep) {
  sort_range(array, left, right, keep);
}

void sort_candidates(MatchCandidate *array, std::int32_t n) {
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    for (std::int32_t j = i + 1; j < n; ++j) {
      if (array[i].score > array[j].score) {
        const MatchCandidate t = array[i];
        array[i] = array[j];
        array[j] = t;
      }
    }
  }
}

std::int32_t clock_ticks(std::clock_t from, std::clock_t to) {
  // clock_t is a signed integer type: the conversions to uint64_t are modular
  // and the difference wraps like the 32-bit target's.
  const std::uint64_t d = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
  return as_s32(static_cast<std::uint32_t>(d));
}

void identify_cascade(const std::uint8_t *probe, const std::uint8_t *records, std::int32_t count,
                      std::int32_t threads, const Diagnostics &out, CascadeOutcome *outcome) {
  cascade(fast_stages(), probe, records, count, threads, out, outcome);
}

void identify_cascade_reference(const std::uint8_t *probe, const std::uint8_t *records,
                                std::int32_t count, const Diagnostics &out,
                                CascadeOutcome *outcome) {
  cascade(reference_stages(), probe, records, count, 1, out, outcome);
}

namespace {

// The coarse scores of a scrambled probe against `count` stored
// SmallFeatures `stride` bytes apart, into scores[0..count-1].
fv_status strided_scores_of(const std::uint8_t *probe, const std::uint8_t *small,
                            std::size_t stride, std::int32_t count, std::uint32_t *scores) {
  if (static_cast<std::uint64_t>(count) > SIZE_MAX / stride) return FV_INVALID_ARGUMENT;
  WorkingCopies w;
  CascadeOutcome outcome;
  if (!load_probe(probe, &w, &outcome)) return outcome.status;
  // The coarse search writes (score, number) entries; a block of them at a
  // time on the stack keeps the caller's array to 4 bytes a record.  Each
  // block prepares the probe again, which costs less than one record.
  constexpr std::int32_t kBlock = 512;
  CoarseCandidate entries[kBlock];
  for (std::int32_t first = 0; first < count; first += kBlock) {
    const std::int32_t n = count - first < kBlock ? count - first : kBlock;
    coarse_scores_strided(w.probe.get(), small + static_cast<std::size_t>(first) * stride, stride,
                          n, entries);
    for (std::int32_t i = 0; i < n; ++i) scores[first + i] = entries[i].score;
  }
  return FV_OK;
}

}  // namespace

fv_status coarse_scores_of(const std::uint8_t *probe, const std::uint8_t *records,
                           std::int32_t count, std::uint32_t *scores) {
  if (count < 1) return strided_scores_of(probe, nullptr, kRecordBytes, 0, scores);
  return strided_scores_of(probe, stored_template(records, 0, 0) + kSmallFeatureOffset,
                           kRecordBytes, count, scores);
}

fv_status small_scores_of(const std::uint8_t *probe, const std::uint8_t *small, std::int32_t count,
                          std::uint32_t *scores) {
  return strided_scores_of(probe, small, kSmallFeatureSize, count, scores);
}

std::int32_t choose_candidates(const std::uint32_t *scores, std::int32_t count,
                               CoarseCandidate *candidates) {
  if (count < 1) return 0;
  Buffer<CoarseCandidate> coarse(static_cast<std::size_t>(count));
  if (!coarse.ok()) return 0;
  for (std::int32_t i = 0; i < count; ++i)
    coarse[static_cast<std::size_t>(i)] = {scores[i], static_cast<std::uint32_t>(i) + 1u};
  return choose_from_entries(coarse.get(), count, candidates);
}

void identify_chosen(const std::uint8_t *probe, const std::uint8_t *records,
                     const CoarseCandidate *candidates, std::int32_t k, CascadeOutcome *outcome) {
  *outcome = CascadeOutcome{};
  const CascadeStages stages = fast_stages();
  CascadeReport report(Diagnostics::none());
  WorkingCopies w;
  if (!load_probe(probe, &w, outcome)) return;
  // The stages find a record of number n at index n - 1 of their array:
  // here the candidates' places.  The sorts compare scores only, so the
  // numbers they carry do not change the order, and the outcome's numbers
  // are put back afterwards.
  CoarseCandidate chosen[kMaxCandidates] = {};
  for (std::int32_t j = 0; j < k; ++j)
    chosen[j] = {candidates[j].score, static_cast<std::uint32_t>(j) + 1u};
  decide(stages, w.probe.get(), w.candidate.get(), records, chosen, k, &report, outcome);
  if (outcome->record != 0) outcome->record = candidates[outcome->record - 1u].recordNumber;
}

bool compare(const std::uint8_t *probe, const std::uint8_t *records, std::int32_t count,
             std::int32_t /*reserved*/, std::int32_t *match_number, std::int32_t *result) {
  return compare_with(fast_stages(), probe, records, count, match_number, result);
}

bool compare_reference(const std::uint8_t *probe, const std::uint8_t *records, std::int32_t count,
                       std::int32_t /*reserved*/, std::int32_t *match_number,
                       std::int32_t *result) {
  return compare_with(reference_stages(), probe, records, count, match_number, result);
}

}  // namespace fv

extern "C" {

int32_t Compare(const uint8_t *probe, const uint8_t *records, int32_t count, int32_t reserved,
                int32_t *matchNumber) {
  // Nothing to compare: no record is read and nothing is printed.
  if (probe == nullptr || records == nullptr || matchNumber == nullptr || count < 1) return 1;
  int32_t result = 1;
  fv::compare(probe, records, count, reserved, matchNumber, &result);
  return result;
}

void SortStructZero(CoarseCandidate *array, int32_t left, int32_t right) {
  fv::sort_coarse(array, left, right);
}

void SortStructNum(MatchCandidate *array, int32_t n) { fv::sort_candidates(array, n); }

}  // extern "C"
