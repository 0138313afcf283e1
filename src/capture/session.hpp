// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Enrolment session (fvc_enrol_*): captures one after another, the triple
// search over those fit to use, and the kept fusion.
//
// Triple search, for a new usable capture c with the earlier usable
// captures U:
//   1. Learn: a fusion of (a, b, c), a < b < c, tells the decision
//      distances d(a, b), d(a, c) and d(b, c) (the lower-numbered capture
//      of a pair always plays the probe, so a pair's distance is the same
//      in every triple).  While some distance of a triple with c is
//      unknown, fuse the pair (a, b) of U that leaves most unknown, of
//      equal ones the pair of best quality (higher lower score, then higher
//      sum, then lower numbers).
//   2. Judge: with every distance known, the fusion's rule decides each
//      triple without a call.  If the best triple that the rule accepts
//      (least sum of its three distances, of equal sums the first in
//      capture order) beats the kept fusion and was not fused in step 1,
//      fuse it for its record.
//   Each step stops at FVC_FUSIONS_PER_CAPTURE calls for the capture.  Only
//   a record that fv_fuse wrote is ever kept.
// Other finger: c is refused when, after step 1, it is farther than
// FVC_OTHER_FINGER_DISTANCE from each earlier usable capture (at least two
// of them, all distances known) while two of those agree (their distance
// within the fusion's second limit).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "fingervein/capture.h"

namespace fvcap {

class Session {
 public:
  Session(std::int32_t max_captures, std::uint32_t flags);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  std::uint32_t flags() const { return flags_; }
  std::mutex &lock() { return lock_; }

  // FV_OK when the session can take one more capture, else
  // FV_INVALID_ARGUMENT with the message.
  fv_status can_take() const;

  // Takes a capture: its template (extracted is false when the image gave
  // none) and its quality.  Fills answer.  Allocation failures throw
  // std::bad_alloc (the capture is then not taken).
  void take(const std::uint8_t *template_bytes, bool extracted, const fvc_quality &quality,
            fvc_enrol_answer &answer);

  // Ends the session: the record and the result.
  fv_status end(std::uint8_t *record, fvc_enrol_result *result);

 private:
  struct Capture {
    std::array<std::uint8_t, FV_TEMPLATE_SIZE> bytes;
    bool extracted;
    bool usable;
    std::int32_t quality;
  };
  // Pair distances, the lower index as the probe.
  bool known(int a, int b) const { return known_[a < b ? a : b][a < b ? b : a]; }
  std::uint64_t distance(int a, int b) const { return d_[a < b ? a : b][a < b ? b : a]; }
  void learn(int a, int b, std::uint64_t d);
  // One fusion of captures a < b < c; true when accepted (its record then
  // kept if it beats the kept one).
  bool fuse(int a, int b, int c);
  void search(int c, fvc_enrol_answer &answer);
  std::int32_t state() const;
  void report(fvc_enrol_answer &answer) const;

  std::mutex lock_;
  std::int32_t max_;
  std::uint32_t flags_;
  std::int32_t count_ = 0;
  std::int32_t usable_ = 0;
  std::int32_t fusions_ = 0;
  std::int32_t capture_fusions_ = 0;  // of the capture being taken
  bool ended_ = false;
  std::array<Capture, FVC_MAX_CAPTURES> captures_{};
  std::array<std::array<std::uint64_t, FVC_MAX_CAPTURES>, FVC_MAX_CAPTURES> d_{};
  std::array<std::array<bool, FVC_MAX_CAPTURES>, FVC_MAX_CAPTURES> known_{};
  // The kept fusion: its captures in call order (a < b < c), their
  // distances d(a,b), d(a,c), d(b,c), the record's order and the record.
  bool kept_ = false;
  std::array<int, 3> kept_triple_{};
  std::array<std::uint64_t, 3> kept_distance_{};
  std::array<int, 3> kept_order_{};
  std::array<std::uint8_t, FV_RECORD_SIZE> record_{};
};

}  // namespace fvcap
