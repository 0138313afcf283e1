// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Checks of stored enrolment records: the frame markers in clear and the
// CRC-16 of each template's body once unscrambled, by the library's own
// fv_check_template.
#pragma once

#include <cstdint>
#include <string>

#include "fingervein/fingervein.h"

namespace fvg {

inline constexpr std::uint32_t kTemplateSize = FV_TEMPLATE_SIZE;  // 5776
inline constexpr std::uint32_t kRecordSize = FV_RECORD_SIZE;      // 17328

// Checks the three templates of a record.  On a fault returns false and sets
// why to "template N fails its CRC check" (or the marker fault); a record
// that is all zero (what a rejected enrolment leaves) is named as such.  A
// template without a vein pixel but with sound framing passes: only damage
// is refused here.
bool check_record(const std::uint8_t *record, std::string *why);

}  // namespace fvg
