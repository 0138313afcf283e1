// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Checks of the host interface: fv_check_template and fv_check_records, and
// the checks of probes and fusion inputs that the other fv_ calls make.
#include "api/host_checks.hpp"

#include <cstring>

#include "api/host_errors.hpp"
#include "base/template_layout.hpp"
#include "process/template_check.hpp"

namespace fv {

const char *template_fault_text(std::int32_t fault) {
  switch (fault) {
    case FV_TEMPLATE_SOUND:
      return "sound";
    case FV_TEMPLATE_NO_HEAD_MARKER:
      return "no head marker (bytes 0 and 1 are not FE FE): not a template";
    case FV_TEMPLATE_NO_TAIL_MARKER:
      return "no tail marker (bytes 5773 to 5775 are not FA FD FD): not a template";
    case FV_TEMPLATE_BAD_CRC:
      return "wrong CRC (damaged, or scrambled with other template keys)";
    case FV_TEMPLATE_NO_VEIN:
      return "no vein pixel";
    default:
      return "unknown fault";
  }
}

fv_status check_probe(const std::uint8_t *probe) {
  fv_template_info info;
  check_template(probe, &info);
  if (info.fault == FV_TEMPLATE_SOUND) return FV_OK;
  return refuse(info.fault == FV_TEMPLATE_NO_VEIN ? FV_BLANK_CAPTURE : FV_CORRUPT_TEMPLATE,
                "probe: %s", template_fault_text(info.fault));
}

fv_status check_framing(const std::uint8_t *stored, const char *what) {
  fv_template_info info;
  check_template(stored, &info);
  if (info.fault == FV_TEMPLATE_SOUND || info.fault == FV_TEMPLATE_NO_VEIN) return FV_OK;
  return refuse(FV_CORRUPT_TEMPLATE, "%s: %s", what, template_fault_text(info.fault));
}

bool same_capture(const std::uint8_t *a, const std::uint8_t *b) {
  return std::memcmp(a + kBodyOffset, b + kBodyOffset, static_cast<std::size_t>(kBodySize)) == 0;
}

namespace {

// The findings of one template or record; FV_OK, FV_CORRUPT_TEMPLATE or
// FV_BLANK_CAPTURE as fv_check_template answers.  `found` may be null.
fv_status check_stored(const std::uint8_t *data, std::int32_t templates, fv_template_check *found) {
  fv_template_check c;
  std::memset(&c, 0, sizeof c);
  c.templates = templates;
  fv_status status = FV_OK;
  for (std::int32_t t = 0; t < templates; ++t) {
    fv_template_info &info = c.info[t];
    check_template(data + static_cast<std::size_t>(t) * kTemplateSize, &info);
    if (info.fault == FV_TEMPLATE_SOUND) continue;
    if (c.first_fault == 0) c.first_fault = t + 1;
    if (info.fault != FV_TEMPLATE_NO_VEIN)
      status = FV_CORRUPT_TEMPLATE;
    else if (status == FV_OK)
      status = FV_BLANK_CAPTURE;
  }
  if (found != nullptr) *found = c;
  return status;
}

// The first template of a finding that makes its status: the first with
// wrong markers or CRC when there is one, else the first blank one.
std::int32_t worst_template(const fv_template_check &c) {
  for (std::int32_t t = 0; t < c.templates; ++t)
    if (c.info[t].fault != FV_TEMPLATE_SOUND && c.info[t].fault != FV_TEMPLATE_NO_VEIN) return t;
  return c.first_fault - 1;
}

}  // namespace

}  // namespace fv

extern "C" {

fv_status fv_check_template(const uint8_t *data, size_t size, fv_template_check *check) {
  if (check != nullptr) std::memset(check, 0, sizeof *check);
  if (data == nullptr) return fv::refuse(FV_INVALID_ARGUMENT, "data: null pointer");
  if (size != fv::kTemplateSize && size != fv::kRecordSize)
    return fv::refuse(FV_INVALID_ARGUMENT,
                      "size: %zu is neither 5776 (a template) nor 17328 (a record)", size);
  const std::int32_t templates = size == fv::kRecordSize ? fv::kRecordTemplates : 1;
  fv_template_check found;
  const fv_status status = fv::check_stored(data, templates, &found);
  if (check != nullptr) *check = found;
  if (status == FV_OK) return FV_OK;
  const std::int32_t t = fv::worst_template(found);
  if (templates == 1)
    return fv::refuse(status, "template: %s", fv::template_fault_text(found.info[t].fault));
  return fv::refuse(status, "record, template %d: %s", t + 1,
                    fv::template_fault_text(found.info[t].fault));
}

fv_status fv_check_records(const uint8_t *records, int32_t count, int32_t *record) {
  if (record != nullptr) *record = 0;
  if (count < 0) return fv::refuse(FV_INVALID_ARGUMENT, "count: %d is negative", count);
  if (records == nullptr && count > 0)
    return fv::refuse(FV_INVALID_ARGUMENT, "records: null pointer with count %d", count);
  for (int32_t n = 0; n < count; ++n) {
    fv_template_check found;
    const fv_status status = fv::check_stored(
        records + static_cast<std::size_t>(n) * fv::kRecordSize, fv::kRecordTemplates, &found);
    if (status == FV_OK) continue;
    if (record != nullptr) *record = n + 1;
    const std::int32_t t = fv::worst_template(found);
    return fv::refuse(status, "record %d, template %d: %s", n + 1, t + 1,
                      fv::template_fault_text(found.info[t].fault));
  }
  return FV_OK;
}

}  // extern "C"
