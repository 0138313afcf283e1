// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "eval/enrolment.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace fveval {

namespace {

struct SessionFree {
  void operator()(fvc_session *s) const { fvc_enrol_free(s); }
};

// Never returns, so callers go on only with a good status; memory exhaustion stays distinguishable
// as std::bad_alloc.
[[noreturn]] void failed(fv_status s) {
  if (s == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  throw std::runtime_error(std::string("enrolment session: ") + fvc_last_error());
}

}  // namespace

EnrolSteps enrol_session(size_t captures, size_t attempts, size_t observe,
                         const std::function<SessionCapture(size_t)> &capture, uint8_t *record) {
  EnrolSteps e;
  const size_t limit =
      std::min({captures, std::max(attempts, observe), static_cast<size_t>(FVC_MAX_CAPTURES)});
  fvc_session *raw = nullptr;
  // A fusion takes three captures, so the session is opened for at least three even when the limit
  // is lower; the loop still stops at the limit.
  fv_status s = fvc_enrol_begin(static_cast<int32_t>(std::max<size_t>(3, limit)), 0, &raw);
  if (s != FV_OK) failed(s);
  // Owned from here on, so a throw from capture() or failed() still frees the session.
  const std::unique_ptr<fvc_session, SessionFree> session(raw);
  std::vector<size_t> taken;  // the session numbers the captures it took from 1
  int32_t state = FVC_SESSION_COLLECTING;
  int fusions = 0;
  size_t presented = 0;
  while (presented < limit && state == FVC_SESSION_COLLECTING) {
    CaptureStep step;
    step.capture = presented++;
    const SessionCapture c = capture(step.capture);
    if (c.bytes == nullptr) {
      if (c.quality != nullptr) step.answer.quality = *c.quality;
    } else {
      step.acquired = true;
      s = fvc_enrol_add_template(session.get(), c.bytes, c.quality, &step.answer);
      if (s != FV_OK) failed(s);
      state = step.answer.state;
      fusions = step.answer.total_fusions;
      taken.push_back(step.capture);
    }
    // Pushed for passed-over captures too, repeating the last total, so that index i means
    // presented capture i in both vectors.
    e.fusions_after.push_back(fusions);
    e.steps.push_back(step);
  }
  // The record lands here first because a fusion kept beyond the attempts must not reach the
  // caller.
  std::vector<uint8_t> kept(FV_RECORD_SIZE, 0);
  fvc_enrol_result result;
  s = fvc_enrol_end(session.get(), kept.data(), &result);
  // A session that ends without an enrolment is an ordinary outcome, not an error.
  if (s != FV_OK && s != FV_REJECTED && s != FV_NOT_ENROLLED) failed(s);
  if (s == FV_OK) e.enrolled_after = presented;
  // The enrolment within the attempts.
  e.enrolled = s == FV_OK && presented <= attempts;
  // With attempts 3, observe 6 and a fusion kept at the fifth capture, enrolled_after is 5,
  // enrolled is false and the counts below cover the first three.
  e.presented = std::min(presented, attempts);
  for (size_t i = 0; i < e.presented; ++i) {
    const CaptureStep &st = e.steps[i];
    if (!st.acquired) {
      e.not_acquired.push_back(i);
      continue;
    }
    ++e.acquired;
    if (st.answer.verdict == FVC_CAPTURE_USED) ++e.usable;
  }
  e.fusions = e.presented == 0 ? 0 : e.fusions_after[e.presented - 1];
  if (e.enrolled) {
    e.refusal = FVC_ENROLLED;
    // If capture 1 was not acquired, taken is {0, 2, 3} and session number 2 maps to capture 2.
    for (size_t k = 0; k < 3; ++k) e.fused[k] = taken[static_cast<size_t>(result.fused[k] - 1)];
    std::sort(e.fused.begin(), e.fused.end());
  } else {
    e.refusal = e.usable < 3 ? FVC_TOO_FEW_USABLE : FVC_NONE_AGREE;
  }
  if (record != nullptr) {
    if (e.enrolled) {
      std::memcpy(record, kept.data(), kept.size());
    } else {
      std::memset(record, 0, FV_RECORD_SIZE);
    }
  }
  // The copy held a record: wiped before it is freed.
  std::memset(kept.data(), 0, kept.size());
  // Makes the compiler assume the zeroed bytes are read, so it cannot drop the memset as a dead
  // store.
  __asm__ __volatile__("" : : "r"(kept.data()) : "memory");
  return e;
}

}  // namespace fveval
