// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Identification entry point: times the whole 1:N search and runs the match
// cascade on the probe template and the enrolment records.
#include "api/match.hpp"

#include <ctime>

#include "base/arith.hpp"
#include "fingervein/fingervein.h"

namespace fv {

void match_feature(bool valid, const std::uint8_t *probe, const std::uint8_t *records,
                   std::int32_t count, std::int32_t threads, const Diagnostics &out,
                   CascadeOutcome *outcome) {
  const std::clock_t t0 = out.silent() ? 0 : std::clock();
  if (valid) {
    identify_cascade(probe, records, count, threads, out, outcome);
  } else {
    *outcome = CascadeOutcome{};
    outcome->status = FV_INVALID_ARGUMENT;
  }
  if (!out.silent()) out.print("all compare time = %d\n", clock_ticks(t0, std::clock()));
}

}  // namespace fv

extern "C" {

int32_t VynorMatchFeature(const uint8_t *probe, const uint8_t *records, int32_t count,
                          int32_t *matchNumber, int32_t /*reserved*/) {
  // Without a probe, records or a place for the answer there is nothing to
  // compare: no template is read, nothing is written, and only the total
  // time line is printed, as for an empty enrolment array.
  const bool valid = probe != nullptr && records != nullptr && matchNumber != nullptr && count > 0;
  fv::CascadeOutcome outcome;
  fv::match_feature(valid, probe, records, count, 1, fv::Diagnostics::current(), &outcome);
  if (outcome.status != FV_OK) return 1;
  *matchNumber = fv::as_s32(outcome.record);
  return 0;
}

}  // extern "C"
