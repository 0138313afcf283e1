// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Results of the host interface: extraction, fusion, identification and
// verification with a status, details and a message, each run by the same
// code as its twin of fingervein.h, and the split search.
#include <cinttypes>
#include <cstring>

#include "api/extract.hpp"
#include "api/fusion.hpp"
#include "api/host_checks.hpp"
#include "api/host_errors.hpp"
#include "api/match.hpp"
#include "base/diagnostics.hpp"
#include "base/template_layout.hpp"
#include "fingervein/fingervein.h"
#include "fingervein/host.h"
#include "process/match_cascade.hpp"
#include "process/pipeline.hpp"

namespace fv {

namespace {

void fill_match_result(const CascadeOutcome &o, fv_match_result *r) {
  std::memset(r, 0, sizeof *r);
  r->record = static_cast<std::int32_t>(o.record);
  r->candidates = o.candidates;
  r->best_coarse_score = o.best_coarse;
  r->coarse_score = o.record_coarse;
  r->direction_score = o.record_score;
  r->decisions = o.decisions;
  for (std::int32_t t = 0; t < o.decisions && t < 3; ++t) r->decision[t] = o.decision[t];
  // Templates 2 and 3 count only when template 1 is not far off, which is
  // exactly when they were computed.
  if (o.decisions > 0) {
    r->distance = r->decision[0];
    for (std::int32_t t = 1; t < o.decisions; ++t)
      if (r->decision[t] < r->distance) r->distance = r->decision[t];
  }
}

// The message of an identification that found no match.
fv_status no_match(const fv_match_result &r) {
  if (r.record == 0) return refuse(FV_NO_MATCH, "no record reached the last stage");
  return refuse(FV_NO_MATCH,
                "no match: the best record, %" PRId32 ", is at %.3f (a match needs %.2f)", r.record,
                fv_distance_value(r.distance), fv_distance_value(FV_MATCH_LIMIT));
}

// The message of a cascade that could not run to its end.
fv_status cascade_failure(fv_status status, std::int32_t count) {
  if (status == FV_OUT_OF_MEMORY)
    return refuse(status, "out of memory for the working copies of the search");
  if (status == FV_INVALID_ARGUMENT)
    return refuse(status, "count: %" PRId32 " records exceed the address space", count);
  return status;  // the probe's own status, its message already set
}

}  // namespace

}  // namespace fv

extern "C" {

fv_status fv_extract(const uint8_t *image, int32_t width, int32_t height, uint8_t *template_out) {
  if (image == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "image: null pointer");
  if (template_out == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "template_out: null pointer");
  if (width < fv::kMinRotatedRows)
    return fv::refuse(FV_INVALID_ARGUMENT, "width: %" PRId32 " is below %" PRId32, width,
                      fv::kMinRotatedRows);
  if (height < fv::kMinRotatedCols)
    return fv::refuse(FV_INVALID_ARGUMENT, "height: %" PRId32 " is below %" PRId32, height,
                      fv::kMinRotatedCols);
  const fv_status status =
      fv::img_extract_feature(image, width, height, template_out, fv::Diagnostics::for_host_call());
  if (status == FV_BLANK_CAPTURE) return fv::refuse(status, "image: no vein pixel in the template");
  if (status == FV_OUT_OF_MEMORY) return fv::refuse(status, "out of memory for the working planes");
  return status;
}

fv_status fv_fuse(const uint8_t *template1, const uint8_t *template2, const uint8_t *template3,
                  uint8_t *record, fv_fusion_result *result) {
  if (result != nullptr) {
    std::memset(result, 0, sizeof *result);
    result->rule = FV_FUSION_NOT_DECIDED;
  }
  const uint8_t *const t[3] = {template1, template2, template3};
  const char *const names[3] = {"template1", "template2", "template3"};
  for (int k = 0; k < 3; ++k)
    if (t[k] == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "%s: null pointer", names[k]);
  if (record == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "record: null pointer");
  if (fv::record_overlaps(template1, template2, template3, record))
    return fv::refuse(FV_INVALID_ARGUMENT, "record: shares bytes with a template");
  // Templates that are not templates, or one capture given twice, are not
  // compared: the answer would look like the captures' own.
  fv_status refused = FV_OK;
  for (int k = 0; k < 3 && refused == FV_OK; ++k) refused = fv::check_framing(t[k], names[k]);
  for (int i = 0; i < 3 && refused == FV_OK; ++i)
    for (int j = i + 1; j < 3 && refused == FV_OK; ++j)
      if (fv::same_capture(t[i], t[j])) {
        refused = fv::refuse(FV_SAME_CAPTURE, "%s and %s: the same capture given twice", names[i],
                             names[j]);
        if (result != nullptr) {
          result->rule = FV_FUSION_SAME_CAPTURE;
          result->same[0] = i + 1;
          result->same[1] = j + 1;
        }
      }
  fv::FusionOutcome outcome;
  if (refused == FV_OK)
    fv::fuse_read_only(template1, template2, template3, record, fv::Diagnostics::for_host_call(),
                       &outcome);
  else
    outcome.status = refused;
  if (outcome.status == FV_CORRUPT_TEMPLATE || outcome.status == FV_SAME_CAPTURE) {
    std::memset(record, 0, fv::kRecordSize);  // as a refused fusion leaves it
    return outcome.status;
  }
  if (result != nullptr) {
    result->d12 = outcome.d.d12;
    result->d13 = outcome.d.d13;
    result->d23 = outcome.d.d23;
    result->rule = outcome.rule;
    result->blank_capture = outcome.blank_capture;
    if (outcome.status == FV_OK)
      for (int k = 0; k < 3; ++k) result->order[k] = outcome.order.source[k] + 1;
  }
  switch (outcome.status) {
    case FV_REJECTED:
      return fv::refuse(FV_REJECTED,
                        "the captures do not agree (d12 %.3f, d13 %.3f, d23 %.3f; limits %.3f "
                        "and %.3f)",
                        fv_distance_value(outcome.d.d12), fv_distance_value(outcome.d.d13),
                        fv_distance_value(outcome.d.d23), fv_distance_value(FV_FUSION_FIRST_LIMIT),
                        fv_distance_value(FV_FUSION_SECOND_LIMIT));
    case FV_BLANK_CAPTURE:
      return fv::refuse(FV_BLANK_CAPTURE, "%s: no vein pixel", names[outcome.blank_capture - 1]);
    case FV_OUT_OF_MEMORY:
      return fv::refuse(FV_OUT_OF_MEMORY, "out of memory for the working copies of the fusion");
    default:
      return outcome.status;
  }
}

fv_status fv_identify(const uint8_t *probe, const uint8_t *records, int32_t count, int32_t threads,
                      fv_match_result *result) {
  if (result != nullptr) std::memset(result, 0, sizeof *result);
  fv_status refused = FV_OK;
  if (probe == nullptr)
    refused = fv::refuse(FV_INVALID_ARGUMENT, "probe: null pointer");
  else if (result == nullptr)
    refused = fv::refuse(FV_INVALID_ARGUMENT, "result: null pointer");
  else if (count < 0)
    refused = fv::refuse(FV_INVALID_ARGUMENT, "count: %" PRId32 " is negative", count);
  else if (records == nullptr && count > 0)
    refused = fv::refuse(FV_INVALID_ARGUMENT, "records: null pointer with count %" PRId32, count);
  else if (threads < 0)
    refused = fv::refuse(FV_INVALID_ARGUMENT, "threads: %" PRId32 " is negative", threads);
  else
    refused = fv::check_probe(probe);
  // The twin's clean-up line ends a refused or empty search as well.
  const bool valid = refused == FV_OK && count > 0;
  fv::CascadeOutcome outcome;
  fv::match_feature(valid, probe, records, count, threads, fv::Diagnostics::for_host_call(),
                    &outcome);
  if (refused != FV_OK) return refused;
  // An empty gallery matches nothing, as VynorMatchFeature says.
  if (count == 0) return fv::refuse(FV_NO_MATCH, "records: the gallery is empty");
  if (outcome.status != FV_OK && outcome.status != FV_NO_MATCH)
    return fv::cascade_failure(outcome.status, count);
  fv::fill_match_result(outcome, result);
  return outcome.status == FV_OK ? FV_OK : fv::no_match(*result);
}

fv_status fv_verify(const uint8_t *probe, const uint8_t *record, fv_match_result *result) {
  fv_match_result details;
  if (result != nullptr) std::memset(result, 0, sizeof *result);
  if (record == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "record: null pointer");
  const fv_status status = fv_identify(probe, record, 1, 1, &details);
  if (result != nullptr) *result = details;
  return status;
}

fv_status fv_coarse_scores(const uint8_t *probe, const uint8_t *records, int32_t count,
                           uint32_t *scores) {
  if (probe == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "probe: null pointer");
  if (scores == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "scores: null pointer");
  if (count < 0) return fv::refuse(FV_INVALID_ARGUMENT, "count: %" PRId32 " is negative", count);
  if (records == nullptr && count > 0)
    return fv::refuse(FV_INVALID_ARGUMENT, "records: null pointer with count %" PRId32, count);
  if (const fv_status s = fv::check_probe(probe); s != FV_OK) return s;
  const fv_status status = fv::coarse_scores_of(probe, records, count, scores);
  return status == FV_OK ? FV_OK : fv::cascade_failure(status, count);
}

fv_status fv_coarse_scores_small(const uint8_t *probe, const uint8_t *small_features, int32_t count,
                                 uint32_t *scores) {
  if (probe == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "probe: null pointer");
  if (scores == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "scores: null pointer");
  if (count < 0) return fv::refuse(FV_INVALID_ARGUMENT, "count: %" PRId32 " is negative", count);
  if (small_features == nullptr && count > 0)
    return fv::refuse(FV_INVALID_ARGUMENT, "small_features: null pointer with count %" PRId32,
                      count);
  if (const fv_status s = fv::check_probe(probe); s != FV_OK) return s;
  const fv_status status = fv::small_scores_of(probe, small_features, count, scores);
  return status == FV_OK ? FV_OK : fv::cascade_failure(status, count);
}

fv_status fv_select_candidates(const uint32_t *scores, int32_t count, fv_candidate *candidates,
                               int32_t *k) {
  if (k != nullptr) *k = 0;
  if (candidates == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "candidates: null pointer");
  if (k == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "k: null pointer");
  if (count < 0) return fv::refuse(FV_INVALID_ARGUMENT, "count: %" PRId32 " is negative", count);
  if (scores == nullptr && count > 0)
    return fv::refuse(FV_INVALID_ARGUMENT, "scores: null pointer with count %" PRId32, count);
  if (count == 0) return fv::refuse(FV_NO_MATCH, "scores: the gallery is empty");
  CoarseCandidate chosen[FV_MAX_CANDIDATES];
  const int32_t n = fv::choose_candidates(scores, count, chosen);
  if (n == 0) return fv::refuse(FV_OUT_OF_MEMORY, "out of memory for %" PRId32 " scores", count);
  for (int32_t j = 0; j < n; ++j) candidates[j] = {chosen[j].score, chosen[j].recordNumber};
  *k = n;
  return FV_OK;
}

fv_status fv_identify_candidates(const uint8_t *probe, const uint8_t *records,
                                 const fv_candidate *candidates, int32_t k, int32_t count,
                                 fv_match_result *result) {
  if (result != nullptr) std::memset(result, 0, sizeof *result);
  if (probe == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "probe: null pointer");
  if (records == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "records: null pointer");
  if (candidates == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "candidates: null pointer");
  if (result == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "result: null pointer");
  if (k < 1 || k > FV_MAX_CANDIDATES)
    return fv::refuse(FV_INVALID_ARGUMENT, "k: %" PRId32 " is outside 1..%d", k, FV_MAX_CANDIDATES);
  if (count < k)
    return fv::refuse(FV_INVALID_ARGUMENT, "count: %" PRId32 " records, fewer than k (%" PRId32 ")",
                      count, k);
  CoarseCandidate chosen[FV_MAX_CANDIDATES];
  for (int32_t j = 0; j < k; ++j) {
    const uint32_t number = candidates[j].record;
    if (number < 1 || number > static_cast<uint32_t>(count))
      return fv::refuse(FV_INVALID_ARGUMENT,
                        "candidates[%" PRId32 "]: record %" PRId32 " is outside 1..%" PRId32, j,
                        static_cast<int32_t>(number), count);
    chosen[j] = {candidates[j].score, number};
  }
  if (const fv_status s = fv::check_probe(probe); s != FV_OK) return s;
  fv::CascadeOutcome outcome;
  fv::identify_chosen(probe, records, chosen, k, &outcome);
  if (outcome.status != FV_OK && outcome.status != FV_NO_MATCH)
    return fv::cascade_failure(outcome.status, count);
  fv::fill_match_result(outcome, result);
  return outcome.status == FV_OK ? FV_OK : fv::no_match(*result);
}

}  // extern "C"
