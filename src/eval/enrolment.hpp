// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Enrolment of one finger as a terminal runs it, the rule that `eval`,
// `gallery add`, `gallery import` and the Python package share: an
// enrolment session of the capture library (fvc_enrol_*, whose policy
// include/fingervein/capture.h documents) takes the captures in order, at
// most `attempts` of them, and the finger is enrolled with the first capture
// after which the session keeps an accepted fusion.  A capture that was not
// acquired is presented but passed over.
#ifndef FINGERVEIN_EVAL_ENROLMENT_HPP
#define FINGERVEIN_EVAL_ENROLMENT_HPP

#include <fingervein/capture.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fveval {

// The most captures whose enrolment figures a report gives (FTE at 3 to 6
// attempts).
constexpr size_t kObservedAttempts = 6;

// One capture presented to a session.
struct CaptureStep {
  size_t capture = 0;  // index given to capture()
  bool acquired = false;
  fvc_enrol_answer answer{};  // acquired; else only answer.quality, when known
};

struct EnrolSteps {
  bool enrolled = false;
  int fusions = 0;                       // fusion calls made
  size_t presented = 0;                  // captures presented
  size_t acquired = 0;                   // of which acquired
  size_t usable = 0;                     // of which used in fusions
  std::array<size_t, 3> fused{};         // the record's three, as capture indices, record order
  std::vector<size_t> not_acquired;      // captures presented but passed over, in order
  int32_t refusal = FVC_TOO_FEW_USABLE;  // an fvc_refusal
  // What the session did with each capture presented, and beyond the
  // attempts up to `observe` captures (for the figures at more attempts):
  // enrolled_after is the number of captures presented when it first kept
  // a fusion (0: not within them), fusions_after[i] the fusion calls after
  // capture i.
  size_t enrolled_after = 0;
  std::vector<int> fusions_after;
  std::vector<CaptureStep> steps;
};

// A capture for the session: its template (null: not acquired) and its
// quality (null: judged by the template alone; for one not acquired, the
// reason it was not).
struct SessionCapture {
  const uint8_t *bytes = nullptr;
  const fvc_quality *quality = nullptr;
};

// Runs the session over up to max(attempts, observe) captures (at most
// FVC_MAX_CAPTURES), stopping when it keeps a fusion; the enrolment is the
// one within `attempts`.  record (may be null) receives the record of an
// enrolled finger (FV_RECORD_SIZE bytes; all zero otherwise).  Throws
// std::bad_alloc when memory runs out and std::runtime_error for a capture
// the session refuses to take.
EnrolSteps enrol_session(size_t captures, size_t attempts, size_t observe,
                         const std::function<SessionCapture(size_t)> &capture, uint8_t *record);

}  // namespace fveval

#endif
