// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Identification cascade: coarse search over every record's SmallFeature,
// candidate count, first and second direction stages, third-stage decision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "base/diagnostics.hpp"
#include "fingervein/fingervein.h"
#include "fingervein/host.h"

namespace fv {

// Coarse scores (x 2^20) that steer the candidate count.
constexpr std::uint32_t kCoarseSingle = 0x166666;   // best at or below: one candidate
constexpr std::uint32_t kCoarseBand16 = 0x180000;   // best at or below: count16 candidates
constexpr std::uint32_t kCoarseBand17 = 0x19999A;   // best at or below: count17 candidates
constexpr std::uint32_t kCount16Limit = 0x199999;   // just under 1.6 x 2^20
constexpr std::uint32_t kCount17Limit = 0x1B3332;   // just under 1.7 x 2^20
constexpr std::int32_t kDefaultCandidates = 5;      // best above kCoarseBand17
constexpr std::int32_t kMaxCandidates = 20;         // no record count allows more
constexpr std::int32_t kSecondStageCandidates = 3;  // refined by the second stage

// Decision distances (27 x skeleton + 73 x direction, 2^-24 units).
constexpr std::uint64_t kRejectFirstTemplate = 0x9D000000u;  // 157 x 2^24: no match at once
constexpr std::uint64_t kMatchLimit = 0x95000000u;           // 149 x 2^24: match at or below

// A decision distance as printed: the weighted mean 0.27 skeleton + 0.73
// direction, distance / (100 x 2^24), rounded through float.
double decision_value(std::uint64_t decision);

// The coarse statistics the candidate count depends on: the best (smallest)
// score and how many scores lie at or below kCount16Limit and kCount17Limit.
// They do not depend on the order of the entries, so they can be taken
// before the sort.
struct CoarseSummary {
  std::uint32_t best;
  std::int32_t count16;
  std::int32_t count17;
};
CoarseSummary summarize_coarse(const CoarseCandidate *entries, std::int32_t count);

// Coarse search: entries[i] = {coarse score of template 1 of record i
// against the unscrambled probe, i + 1} for every record.  Only the 640
// SmallFeature bytes of each record are unscrambled, straight from the
// caller's array into a small buffer, and scored against the probe prepared
// once (compare_zero_prepared).  Allocates nothing.
void coarse_scores(const std::uint8_t *probe_copy, const std::uint8_t *records, std::int32_t count,
                   CoarseCandidate *entries);

// The same on stored SmallFeatures alone: `small` points to the first one
// (the scrambled bytes 5128..5767 of a template 1), each next one `stride`
// bytes after it (17328 in a record array, 640 end to end).
void coarse_scores_strided(const std::uint8_t *probe_copy, const std::uint8_t *small,
                           std::size_t stride, std::int32_t count, CoarseCandidate *entries);

// The same, written out plainly: each record's template 1 copied whole into
// the 5776-byte candidate buffer, unscrambled there and scored by
// compare_zero_reference.
void coarse_scores_reference(const std::uint8_t *probe_copy, std::uint8_t *candidate,
                             const std::uint8_t *records, std::int32_t count,
                             CoarseCandidate *entries);

// The number K of records that go on to the first stage, from the coarse
// summary and the number of records (count >= 1 gives 1 <= K <= 20).
std::int32_t candidate_count(const CoarseSummary &summary, std::int32_t count);

// First-element-pivot quicksort of array[left..right] by ascending score,
// with the element moves of the classic recursive form, so equal scores end
// in the same order.  Ranges that start at or after index `keep` are left
// unsorted: entries 0..keep-1 come out exactly as after the full sort.  The
// stack depth stays logarithmic (recursion into the smaller side only).
void sort_coarse_prefix(CoarseCandidate *array, std::int32_t left, std::int32_t right,
                        std::int64_t keep);

// Full sort (SortStructZero).
inline void sort_coarse(CoarseCandidate *array, std::int32_t left, std::int32_t right) {
  sort_coarse_prefix(array, left, right, INT64_MAX);
}

// Exchange sort of the first n candidates by ascending score (SortStructNum).
void sort_candidates(MatchCandidate *array, std::int32_t n);

// Processor-clock ticks from `from` to `to`, wrapped to a signed 32-bit value
// so that the timing lines print the same on 32- and 64-bit hosts.
std::int32_t clock_ticks(std::clock_t from, std::clock_t to);

// What one identification found, stage by stage: the cascade's stage
// functions fill it as they reach their decisions.
struct CascadeOutcome {
  // FV_OK (a match), FV_NO_MATCH, FV_BLANK_CAPTURE (the probe has no vein
  // pixel: nothing compared), FV_INVALID_ARGUMENT (more records than the
  // address space holds: nothing read) or FV_OUT_OF_MEMORY.
  fv_status status = FV_NO_MATCH;
  std::int32_t candidates = 0;      // K, the records the coarse search passed on
  std::uint32_t best_coarse = 0;    // the best coarse score of all records
  std::uint32_t record = 0;         // the record that reached the third stage, 1-based; 0: none
  std::uint32_t record_coarse = 0;  // its coarse score
  std::uint32_t record_score = 0;   // its second-stage score
  std::int32_t decisions = 0;       // decision distances computed: 0, 1 or 3
  std::uint64_t decision[3] = {0, 0, 0};
};

// The cascade on valid arguments (probe and records readable, count >= 1),
// printing its lines to `out`.  The coarse search of the fast cascade is
// shared by up to `threads` threads (the calling one included; 1 starts no
// thread), with the same scores; the reference cascade always runs on the
// calling thread.
void identify_cascade(const std::uint8_t *probe, const std::uint8_t *records, std::int32_t count,
                      std::int32_t threads, const Diagnostics &out, CascadeOutcome *outcome);
void identify_cascade_reference(const std::uint8_t *probe, const std::uint8_t *records,
                                std::int32_t count, const Diagnostics &out,
                                CascadeOutcome *outcome);

// The coarse scores of a scrambled probe against template 1 of each record
// (scores[i] of record i), as the cascade's coarse search computes them:
// FV_OK, FV_BLANK_CAPTURE for a probe without a vein pixel (nothing
// written), FV_INVALID_ARGUMENT for more records than the address space
// holds, or FV_OUT_OF_MEMORY.  count >= 0.
fv_status coarse_scores_of(const std::uint8_t *probe, const std::uint8_t *records,
                           std::int32_t count, std::uint32_t *scores);

// The same against `count` stored SmallFeatures laid end to end (640 bytes
// each, the scrambled bytes 5128..5767 of each record's template 1).
fv_status small_scores_of(const std::uint8_t *probe, const std::uint8_t *small, std::int32_t count,
                          std::uint32_t *scores);

// The coarse search's choice from the coarse scores of a whole gallery, in
// record order (scores[i] is record i + 1's): candidates[0..K-1] receive the
// numbers and scores of the K records that go on, in the cascade's order.
// Returns K (1..20 for count >= 1), or 0 when memory runs out.
std::int32_t choose_candidates(const std::uint32_t *scores, std::int32_t count,
                               CoarseCandidate *candidates);

// The stages after the coarse search, on candidates chosen from a whole
// gallery: `records` holds the k (1..20) candidate records end to end in
// the order of `candidates`.  Prints nothing.  The outcome names records by
// the candidates' numbers.
void identify_chosen(const std::uint8_t *probe, const std::uint8_t *records,
                     const CoarseCandidate *candidates, std::int32_t k, CascadeOutcome *outcome);

// Compare: the cascade on valid arguments, its lines on the process's
// diagnostics.  *result receives 0 (match, *match_number written) or 1.
// Returns false, with *result = 1 and nothing leaked, when working memory
// runs out.
bool compare(const std::uint8_t *probe, const std::uint8_t *records, std::int32_t count,
             std::int32_t reserved, std::int32_t *match_number, std::int32_t *result);

// The same cascade on the plain forms: each record's template 1 copied whole
// and unscrambled, and scored by compare_zero_reference.  Same results and
// lines as compare.
bool compare_reference(const std::uint8_t *probe, const std::uint8_t *records, std::int32_t count,
                       std::int32_t reserved, std::int32_t *match_number, std::int32_t *result);

}  // namespace fv
