// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Checks of stored enrolment records, with messages that name the template
// and the fault.
#include "record_check.hpp"

#include "fingervein/host.h"

namespace fvg {

bool check_record(const std::uint8_t *record, std::string *why) {
  fv_template_check check;
  if (fv_check_template(record, kRecordSize, &check) != FV_CORRUPT_TEMPLATE) return true;
  bool all_zero = true;
  for (std::uint32_t i = 0; i < kRecordSize && all_zero; ++i) all_zero = record[i] == 0;
  if (all_zero) {
    *why = "the record is all zero (what a rejected enrolment leaves)";
    return false;
  }
  // The first template that is damaged (a blank one before it is not).
  for (std::int32_t t = 0; t < check.templates; ++t) {
    const std::string which = "template " + std::to_string(t + 1);
    switch (check.info[t].fault) {
      case FV_TEMPLATE_NO_HEAD_MARKER:
        *why = which + " has no head marker";
        return false;
      case FV_TEMPLATE_NO_TAIL_MARKER:
        *why = which + " has no tail marker";
        return false;
      case FV_TEMPLATE_BAD_CRC:
        *why = which + " fails its CRC check (damaged, or written with other template keys)";
        return false;
      default:
        break;
    }
  }
  return false;
}

}  // namespace fvg
