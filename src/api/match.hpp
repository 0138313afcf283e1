// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Identification entry: the whole 1:N search, timed, for VynorMatchFeature
// and the host interface's fv_identify alike.
#pragma once

#include <cstdint>

#include "base/diagnostics.hpp"
#include "process/match_cascade.hpp"

namespace fv {

// Reads the clock, runs the cascade when `valid` (the caller has checked
// probe, records and count >= 1; otherwise the outcome is
// FV_INVALID_ARGUMENT and nothing is read), then prints the total-time line
// to `out`, in every case.
void match_feature(bool valid, const std::uint8_t *probe, const std::uint8_t *records,
                   std::int32_t count, std::int32_t threads, const Diagnostics &out,
                   CascadeOutcome *outcome);

}  // namespace fv
