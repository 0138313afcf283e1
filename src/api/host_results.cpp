// Results of the host interface: extraction, fusion, identification and
// verification with a status and details, each run by the same code as its
// twin of fingervein.h, and the template check.
#include <cstring>

#include "api/extract.hpp"
#include "api/fusion.hpp"
#include "api/match.hpp"
#include "base/diagnostics.hpp"
#include "base/template_layout.hpp"
#include "fingervein/host.h"
#include "process/match_cascade.hpp"
#include "process/template_check.hpp"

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

}  // namespace

}  // namespace fv

extern "C" {

fv_status fv_extract(const uint8_t *image, int32_t width, int32_t height, uint8_t *template_out) {
  return fv::img_extract_feature(image, width, height, template_out, fv::Diagnostics::current());
}

fv_status fv_fuse(const uint8_t *template1, const uint8_t *template2, const uint8_t *template3,
                  uint8_t *record, fv_fusion_result *result) {
  if (result != nullptr) {
    std::memset(result, 0, sizeof *result);
    result->rule = FV_FUSION_NOT_DECIDED;
  }
  if (template1 == nullptr || template2 == nullptr || template3 == nullptr || record == nullptr)
    return FV_INVALID_ARGUMENT;
  fv::FusionOutcome outcome;
  fv::fuse_read_only(template1, template2, template3, record, fv::Diagnostics::current(), &outcome);
  if (result != nullptr) {
    result->d12 = outcome.d.d12;
    result->d13 = outcome.d.d13;
    result->d23 = outcome.d.d23;
    result->rule = outcome.rule;
    result->blank_capture = outcome.blank_capture;
    if (outcome.status == FV_OK)
      for (int k = 0; k < 3; ++k) result->order[k] = outcome.order.source[k] + 1;
  }
  return outcome.status;
}

fv_status fv_identify(const uint8_t *probe, const uint8_t *records, int32_t count, int32_t threads,
                      fv_match_result *result) {
  if (result != nullptr) std::memset(result, 0, sizeof *result);
  const bool valid =
      probe != nullptr && result != nullptr && records != nullptr && count > 0 && threads >= 0;
  fv::CascadeOutcome outcome;
  fv::match_feature(valid, probe, records, count, threads, fv::Diagnostics::current(), &outcome);
  if (!valid) {
    // An empty gallery matches nothing, as VynorMatchFeature says.
    const bool empty = probe != nullptr && result != nullptr && count == 0 && threads >= 0;
    return empty ? FV_NO_MATCH : FV_INVALID_ARGUMENT;
  }
  fv::fill_match_result(outcome, result);
  return outcome.status;
}

fv_status fv_verify(const uint8_t *probe, const uint8_t *record, fv_match_result *result) {
  fv_match_result details;
  const fv_status status = fv_identify(probe, record, record == nullptr ? -1 : 1, 1, &details);
  if (result != nullptr) *result = details;
  return status;
}

fv_status fv_check_template(const uint8_t *data, size_t size, fv_template_check *check) {
  if (check != nullptr) std::memset(check, 0, sizeof *check);
  if (data == nullptr || (size != fv::kTemplateSize && size != fv::kRecordSize))
    return FV_INVALID_ARGUMENT;
  fv_template_check found;
  std::memset(&found, 0, sizeof found);
  found.templates = size == fv::kRecordSize ? fv::kRecordTemplates : 1;
  bool corrupt = false;
  bool blank = false;
  for (int32_t t = 0; t < found.templates; ++t) {
    fv_template_info &info = found.info[t];
    fv::check_template(data + static_cast<std::size_t>(t) * fv::kTemplateSize, &info);
    if (info.fault == FV_TEMPLATE_SOUND) continue;
    if (found.first_fault == 0) found.first_fault = t + 1;
    if (info.fault == FV_TEMPLATE_NO_VEIN)
      blank = true;
    else
      corrupt = true;
  }
  if (check != nullptr) *check = found;
  return corrupt ? FV_CORRUPT_TEMPLATE : blank ? FV_BLANK_CAPTURE : FV_OK;
}

fv_status fv_coarse_scores(const uint8_t *probe, const uint8_t *records, int32_t count,
                           uint32_t *scores) {
  if (probe == nullptr || scores == nullptr || count < 0 || (records == nullptr && count > 0))
    return FV_INVALID_ARGUMENT;
  return fv::coarse_scores_of(probe, records, count, scores);
}

fv_status fv_select_candidates(const uint32_t *scores, int32_t count, CoarseCandidate *candidates,
                               int32_t *k) {
  if (candidates == nullptr || k == nullptr || count < 0 || (scores == nullptr && count > 0))
    return FV_INVALID_ARGUMENT;
  *k = 0;
  if (count == 0) return FV_NO_MATCH;
  const int32_t chosen = fv::choose_candidates(scores, count, candidates);
  if (chosen == 0) return FV_OUT_OF_MEMORY;
  *k = chosen;
  return FV_OK;
}

fv_status fv_identify_candidates(const uint8_t *probe, const uint8_t *records,
                                 const CoarseCandidate *candidates, int32_t k,
                                 fv_match_result *result) {
  if (result != nullptr) std::memset(result, 0, sizeof *result);
  if (probe == nullptr || records == nullptr || candidates == nullptr || result == nullptr ||
      k < 1 || k > FV_MAX_CANDIDATES)
    return FV_INVALID_ARGUMENT;
  fv::CascadeOutcome outcome;
  fv::identify_chosen(probe, records, candidates, k, &outcome);
  fv::fill_match_result(outcome, result);
  return outcome.status;
}

}  // extern "C"
