// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Enrolment fusion: acceptance and ordering of three captures of one finger
// from their pairwise decision distances.
#pragma once

#include <cstdint>

#include "base/diagnostics.hpp"
#include "fingervein/host.h"

namespace fv {

// Pairwise decision distances (27 x skeleton + 73 x direction, 2^-24 units);
// in dXY template X is the probe.
struct PairDistances {
  std::uint64_t d12;
  std::uint64_t d13;
  std::uint64_t d23;
};

constexpr std::uint64_t kFusionFirstLimit = 0x94FFFFFFu;   // one less than 149 x 2^24
constexpr std::uint64_t kFusionSecondLimit = 0x95FFFFFFu;  // one less than 150 x 2^24

// Which acceptance rule the three distances meet (fv_fusion_rule):
// FV_FUSION_CLOSE or FV_FUSION_NEAR (accepted) or FV_FUSION_FAR (refused).
fv_fusion_rule fusion_rule(const PairDistances &d);

// True when the three captures agree well enough to be enrolled.
bool fusion_accepts(const PairDistances &d);

// The inputs (0-based: template1 = 0) that go to record slots 0, 1, 2.
struct FusionOrder {
  std::int32_t source[3];
};
FusionOrder fusion_order(const PairDistances &d);

// What one fusion came to: filled as its steps decide.
struct FusionOutcome {
  // FV_OK (record written), FV_REJECTED (the distances refuse the set),
  // FV_BLANK_CAPTURE (a capture has no vein pixel) or FV_OUT_OF_MEMORY.
  fv_status status = FV_REJECTED;
  fv_fusion_rule rule = FV_FUSION_NOT_DECIDED;
  std::int32_t blank_capture = 0;   // 1..3, the first capture without a vein pixel
  PairDistances d = {0, 0, 0};      // computed unless a capture is blank
  FusionOrder order = {{0, 0, 0}};  // the record's sources, when written
};

// VynorFusionFeature on valid buffers, its line printed to `out`.  The record
// is all zero unless the outcome is FV_OK; the inputs are left unscrambled in
// every case, out of memory included.
void fusion_feature(std::uint8_t *template1, std::uint8_t *template2, std::uint8_t *template3,
                    std::uint8_t *record, const Diagnostics &out, FusionOutcome *outcome);

// VynorFusionFeature on non-null buffers that may alias: template arguments
// that share bytes are fused as separate copies would be (each argument
// written back unscrambled, a buffer passed twice unscrambled once); a record
// that overlaps a template is refused (FV_INVALID_ARGUMENT), nothing read or
// written.
void fusion_feature_any(std::uint8_t *template1, std::uint8_t *template2, std::uint8_t *template3,
                        std::uint8_t *record, const Diagnostics &out, FusionOutcome *outcome);

// True when the 17328 bytes at record share a byte with one of the three
// 5776-byte templates.
bool record_overlaps(const std::uint8_t *template1, const std::uint8_t *template2,
                     const std::uint8_t *template3, const std::uint8_t *record);

// fv_fuse: the same fusion on private copies of the three templates, which
// are only read (and may be one buffer); the copies are wiped.  A record that
// overlaps a template is refused as above.
void fuse_read_only(const std::uint8_t *template1, const std::uint8_t *template2,
                    const std::uint8_t *template3, std::uint8_t *record, const Diagnostics &out,
                    FusionOutcome *outcome);

}  // namespace fv
