// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The capture library's C interface (fvc_locate, fvc_assess, enrolment
// sessions) on frames of any size and content.
//
// Input: the frame as fuzz_roi reads it (flags, width and height, pixels
// repeated as needed); flag bit 0 passes a null frame, bit 1 treats the
// frame as a crop, bit 2 gives fvc_locate a buffer 1 to 64 bytes short of
// the crop (else the exact size), bit 3 passes the frame's own quality as
// the previous frame's, bits 4 to 6 add that many captures (0 to 7) to a
// session: the frame, or it shifted by one byte per capture.
//
// Checked: refusals only for a null frame or a side outside 1..8192 (and a
// crop below 81 x 33), nothing written past the buffers given (guard bytes
// behind each), a short buffer left untouched, the crop equal to
// fvroi::LocateFinger's; a quality of 0 to 100 whose reason is a known one,
// "good capture" exactly from FVC_RETAKE_BELOW on, marks of 0 to 100, and
// its template equal to fv_extract of the crop; every session answer with
// at most FVC_FUSIONS_PER_CAPTURE fusion calls, a known verdict and state,
// the capture count and the kept triple among the captures taken; the end
// writes a record only with FV_OK (all zero otherwise), and a record it
// writes checks as sound.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fingervein/capture.h"
#include "fuzz_support.hpp"
#include "roi/roi.hpp"

namespace {

constexpr std::uint8_t kGuard = 0xA7;

bool guarded(const std::vector<std::uint8_t> &buffer, std::size_t used) {
  for (std::size_t k = used; k < buffer.size(); ++k)
    if (buffer[k] != kGuard) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fv_fuzz::Reader in(data, size);
  const fv_fuzz::FuzzImage input(in);
  const std::uint8_t flags = input.flags;
  const std::int32_t w = input.width, h = input.height;
  const std::uint8_t *frame = (flags & 1) != 0 ? nullptr : input.pixels.get();
  const bool crop = (flags & 2) != 0;
  const bool bad_frame = frame == nullptr || w < 1 || h < 1;

  // Localisation into the caller's buffer.
  fvc_geometry g;
  const fv_status sized = fvc_locate(frame, w, h, nullptr, 0, &g);
  if (bad_frame) {
    FV_FUZZ_CHECK(sized == FV_INVALID_ARGUMENT);
  } else {
    FV_FUZZ_CHECK(sized == FV_OK || sized == FV_NOT_LOCATED || sized == FV_OUT_OF_MEMORY);
  }
  if (sized == FV_OK) {
    const std::size_t need = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
    FV_FUZZ_CHECK(g.width >= FVC_MIN_CROP_WIDTH && g.height >= FVC_MIN_CROP_HEIGHT);
    FV_FUZZ_CHECK(need <= FVC_CROP_BOUND(w, h));
    FV_FUZZ_CHECK(g.confidence >= 0 && g.confidence <= 100 && g.reason == FVC_LOCATED);
    const std::size_t shortfall = (flags & 4) != 0 ? 1 + (need + flags) % 64 : 0;
    const std::size_t given = need > shortfall ? need - shortfall : 0;
    std::vector<std::uint8_t> buffer(given + 32, kGuard);
    const fv_status s = fvc_locate(frame, w, h, buffer.data(), given, &g);
    if (shortfall > 0) {
      FV_FUZZ_CHECK(s == FV_BUFFER_TOO_SMALL && guarded(buffer, 0));
    } else {
      FV_FUZZ_CHECK(s == FV_OK && guarded(buffer, need));
      const fvroi::RoiResult r = fvroi::LocateFinger(frame, w, h);
      FV_FUZZ_CHECK(r.crop.size() == need && std::memcmp(r.crop.data(), buffer.data(), need) == 0);
    }
  } else if (sized == FV_NOT_LOCATED) {
    FV_FUZZ_CHECK(g.reason >= FVC_NO_FINGER_FOUND && g.reason <= FVC_FINGER_FILLS_FRAME &&
                  g.width == 0 && g.height == 0);
  }

  // Quality, with the template.
  const std::uint32_t assess_flags = crop ? FVC_IMAGE_IS_CROP : 0u;
  const bool refused = bad_frame || (crop && (w < FVC_MIN_CROP_WIDTH || h < FVC_MIN_CROP_HEIGHT));
  std::vector<std::uint8_t> t(FV_TEMPLATE_SIZE + 32, kGuard);
  fvc_quality q;
  fv_status s = fvc_assess(frame, w, h, assess_flags, nullptr, t.data(), &q);
  if (refused) {
    FV_FUZZ_CHECK(s == FV_INVALID_ARGUMENT);
    return 0;
  }
  FV_FUZZ_CHECK(s == FV_OK || s == FV_OUT_OF_MEMORY);
  if (s != FV_OK) return 0;
  FV_FUZZ_CHECK(guarded(t, q.extracted != 0 ? FV_TEMPLATE_SIZE : 0));
  FV_FUZZ_CHECK(q.score >= 0 && q.score <= 100 && q.reason >= FVC_REASON_OK &&
                q.reason <= FVC_REASON_NO_FINGER);
  FV_FUZZ_CHECK((q.reason == FVC_REASON_OK) == (q.score >= FVC_RETAKE_BELOW));
  for (std::int32_t m : q.marks) FV_FUZZ_CHECK(m >= 0 && m <= 100);
  if (q.extracted != 0) {
    std::vector<std::uint8_t> direct(FV_TEMPLATE_SIZE);
    if (crop) {
      FV_FUZZ_CHECK(fv_extract(frame, w, h, direct.data()) != FV_INVALID_ARGUMENT);
      FV_FUZZ_CHECK(std::memcmp(direct.data(), t.data(), FV_TEMPLATE_SIZE) == 0);
    }
  }
  if ((flags & 8) != 0) {
    fvc_quality again;
    FV_FUZZ_CHECK(fvc_assess(frame, w, h, assess_flags, &q, nullptr, &again) == FV_OK);
    FV_FUZZ_CHECK(again.score == q.score || again.motion_known != 0);
    if (again.motion_known != 0) FV_FUZZ_CHECK(again.motion_permille == 0);
  }

  // A session over the frame and its shifted copies.
  const int captures = (flags >> 4) & 7;
  if (captures == 0) return 0;
  fvc_session *session = nullptr;
  FV_FUZZ_CHECK(fvc_enrol_begin(FVC_MAX_CAPTURES, assess_flags, &session) == FV_OK);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<std::uint8_t> shifted(frame, frame + n);
  int total = 0;
  for (int c = 0; c < captures; ++c) {
    if (c > 0) std::memmove(shifted.data(), shifted.data() + 1, n - 1);
    fvc_enrol_answer a;
    s = fvc_enrol_add(session, shifted.data(), w, h, &a);
    FV_FUZZ_CHECK(s == FV_OK || s == FV_OUT_OF_MEMORY);
    if (s != FV_OK) break;
    FV_FUZZ_CHECK(a.capture == c + 1 && a.captures == c + 1 && a.usable <= a.captures);
    FV_FUZZ_CHECK(a.fusions >= 0 && a.fusions <= FVC_FUSIONS_PER_CAPTURE);
    total += a.fusions;
    FV_FUZZ_CHECK(a.total_fusions == total);
    FV_FUZZ_CHECK(a.verdict >= FVC_CAPTURE_USED && a.verdict <= FVC_CAPTURE_CORRUPT);
    FV_FUZZ_CHECK(a.state >= FVC_SESSION_COLLECTING && a.state <= FVC_SESSION_FULL);
    FV_FUZZ_CHECK((a.state == FVC_SESSION_ENROLLED) == (a.fused[0] != 0));
    for (int k = 0; k < 3; ++k) FV_FUZZ_CHECK(a.fused[k] >= 0 && a.fused[k] <= a.captures);
    if (a.verdict == FVC_CAPTURE_REPEATED) FV_FUZZ_CHECK(a.repeats >= 1 && a.repeats <= c);
  }
  std::vector<std::uint8_t> record(FV_RECORD_SIZE + 32, kGuard);
  fvc_enrol_result r;
  s = fvc_enrol_end(session, record.data(), &r);
  FV_FUZZ_CHECK(s == FV_OK || s == FV_REJECTED || s == FV_NOT_ENROLLED);
  FV_FUZZ_CHECK(guarded(record, FV_RECORD_SIZE));
  if (s == FV_OK) {
    FV_FUZZ_CHECK(r.refusal == FVC_ENROLLED && r.fusions == total);
    FV_FUZZ_CHECK(fv_check_template(record.data(), FV_RECORD_SIZE, nullptr) == FV_OK);
  } else {
    for (std::size_t k = 0; k < FV_RECORD_SIZE; ++k) FV_FUZZ_CHECK(record[k] == 0);
    FV_FUZZ_CHECK(r.refusal == (s == FV_NOT_ENROLLED ? FVC_TOO_FEW_USABLE : FVC_NONE_AGREE));
  }
  fvc_enrol_free(session);
  return 0;
}
