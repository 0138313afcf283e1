// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The C interface of quality and enrolment sessions: arguments checked,
// failures named, no exception across the boundary.
#include <cstring>
#include <mutex>
#include <new>

#include "base/wipe.hpp"
#include "capture/errors.hpp"
#include "capture/locate.hpp"
#include "capture/quality.hpp"
#include "capture/session.hpp"

// Checks the arguments of the C calls, turns refusals and exhausted memory into status codes, and
// hands the real work to fvcap. Captures enter a session as an image or as a finished template;
// both ways go through take(), which holds the session's lock while a callable fills the template
// bytes and the quality and Session::take judges them. fvc_enrol_end works under the same lock.
// fvc_enrol_free takes no lock, so no other call may still be using the session when it runs.
struct fvc_session {
  fvcap::Session session;
  fvc_session(std::int32_t max_captures, std::uint32_t flags) : session(max_captures, flags) {}
};

namespace {

// fvc_assess and fvc_enrol_begin refuse a flag bit that is not listed here, so a new flag has to
// be added to this mask as well.
constexpr std::uint32_t kKnownFlags = FVC_IMAGE_IS_CROP;

// One short side is enough to refuse the crop; a side exactly at its minimum passes.
fv_status check_crop_size(std::int32_t width, std::int32_t height) {
  if (width < FVC_MIN_CROP_WIDTH || height < FVC_MIN_CROP_HEIGHT)
    return fvcap::refuse(FV_INVALID_ARGUMENT, "image: a crop of %d x %d, below %d x %d",
                         static_cast<int>(width), static_cast<int>(height), FVC_MIN_CROP_WIDTH,
                         FVC_MIN_CROP_HEIGHT);
  return FV_OK;
}

fv_status check_image(const std::uint8_t *image, std::int32_t width, std::int32_t height,
                      std::uint32_t flags) {
  const fv_status s = fvcap::check_frame("image", image, width, height);
  // Returns s for two cases: a frame that failed its check, and a sound frame that is not a crop
  // and so has no crop minimum to meet.
  if (s != FV_OK || (flags & FVC_IMAGE_IS_CROP) == 0) return s;
  return check_crop_size(width, height);
}

// Takes one capture into a session under its lock.
template <typename Assess>
fv_status take(fvc_session *session, fvc_enrol_answer *answer, Assess assess) {
  // Held through the whole assessment, so the answer of can_take() still stands when the capture
  // is stored; concurrent additions to one session run one after the other.
  std::lock_guard<std::mutex> hold(session->session.lock());
  const fv_status open = session->session.can_take();
  if (open != FV_OK) return open;
  std::uint8_t bytes[FV_TEMPLATE_SIZE];
  fvc_quality quality;
  try {
    // The result says whether bytes hold a template: for a corrupt template the callable of
    // fvc_enrol_add_template returns false without writing them.
    const bool extracted = assess(bytes, quality);
    session->session.take(bytes, extracted, quality, *answer);
  } catch (const std::bad_alloc &) {
    fv::wipe(bytes, sizeof bytes);
    // Session::take may have filled part of the answer before memory ran out, so it is cleared
    // again.
    std::memset(answer, 0, sizeof *answer);
    return fvcap::refuse(FV_OUT_OF_MEMORY, "session: no memory to take the capture");
  }
  fv::wipe(bytes, sizeof bytes);
  return FV_OK;
}

}  // namespace

extern "C" {

fv_status fvc_assess(const uint8_t *image, int32_t width, int32_t height, uint32_t flags,
                     const fvc_quality *previous, uint8_t *template_out, fvc_quality *quality) {
  if (quality == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "quality: null pointer");
  // Cleared before previous is used, so a caller that passes one object as both loses the earlier
  // measures.
  std::memset(quality, 0, sizeof *quality);
  if ((flags & ~kKnownFlags) != 0)
    return fvcap::refuse(FV_INVALID_ARGUMENT, "flags: unknown bits 0x%x", flags & ~kKnownFlags);
  const fv_status checked = check_image(image, width, height, flags);
  if (checked != FV_OK) return checked;
  try {
    fvcap::assess(image, width, height, flags, previous, template_out, *quality);
  } catch (const std::bad_alloc &) {
    std::memset(quality, 0, sizeof *quality);
    return fvcap::refuse(FV_OUT_OF_MEMORY, "image: no memory for the assessment");
  }
  return FV_OK;
}

const char *fvc_reason_text(int32_t reason) {
  switch (reason) {
    case FVC_REASON_OK:
      return "good capture";
    case FVC_REASON_PLACE_AGAIN:
      return "place the finger again";
    case FVC_REASON_NOT_FULLY_ON:
      return "finger not fully on the sensor";
    case FVC_REASON_TOO_DARK:
      return "too dark";
    case FVC_REASON_TOO_BRIGHT:
      return "too bright";
    case FVC_REASON_HOLD_STILL:
      return "hold the finger still";
    case FVC_REASON_PRESS_LESS:
      return "press less hard";
    case FVC_REASON_NO_FINGER:
      return "no finger";
    default:
      return "unknown reason";
  }
}

// The handle is set to null before the range and flag checks, so a refused call leaves null there
// and not an old pointer.
fv_status fvc_enrol_begin(int32_t max_captures, uint32_t flags, fvc_session **session) {
  if (session == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "session: null pointer");
  *session = nullptr;
  // An enrolment record holds three templates, so a limit of 2 could never fill one; 3 and
  // FVC_MAX_CAPTURES themselves are accepted.
  if (max_captures < 3 || max_captures > FVC_MAX_CAPTURES)
    return fvcap::refuse(FV_INVALID_ARGUMENT, "max_captures: %d is outside 3..%d",
                         static_cast<int>(max_captures), FVC_MAX_CAPTURES);
  if ((flags & ~kKnownFlags) != 0)
    return fvcap::refuse(FV_INVALID_ARGUMENT, "flags: unknown bits 0x%x", flags & ~kKnownFlags);
  *session = new (std::nothrow) fvc_session(max_captures, flags);
  if (*session == nullptr)
    return fvcap::refuse(FV_OUT_OF_MEMORY, "session: no memory for a new session");
  return FV_OK;
}

fv_status fvc_enrol_add(fvc_session *session, const uint8_t *image, int32_t width, int32_t height,
                        fvc_enrol_answer *answer) {
  if (session == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "session: null pointer");
  if (answer == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "answer: null pointer");
  std::memset(answer, 0, sizeof *answer);
  const std::uint32_t flags = session->session.flags();
  // Checked before the lock is taken: a refused image never reaches the session, and its answer
  // stays zeroed.
  const fv_status checked = check_image(image, width, height, flags);
  if (checked != FV_OK) return checked;
  // The callable runs inside take(), so its captured references stay valid and a bad_alloc from
  // the assessment is caught there.
  return take(session, answer, [&](std::uint8_t *bytes, fvc_quality &quality) {
    fvcap::assess(image, width, height, flags, nullptr, bytes, quality);
    return quality.extracted != 0;
  });
}

fv_status fvc_assess_template(const uint8_t *template_in, fvc_quality *quality) {
  if (quality == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "quality: null pointer");
  std::memset(quality, 0, sizeof *quality);
  if (template_in == nullptr)
    return fvcap::refuse(FV_INVALID_ARGUMENT, "template_in: null pointer");
  // Set before the check, so a corrupt template leaves this reason with all other measures zero; a
  // null template leaves the whole structure zero.
  quality->reason = FVC_REASON_PLACE_AGAIN;
  if (fv_check_template(template_in, FV_TEMPLATE_SIZE, nullptr) == FV_CORRUPT_TEMPLATE)
    return fvcap::refuse(FV_CORRUPT_TEMPLATE, "template_in: %s", fv_last_error());
  // The image is not known: its measures read as faultless.
  quality->located = 1;
  quality->extracted = 1;
  quality->confidence = 100;
  quality->length_share = 1000;
  quality->mean_grey = 128;
  quality->contrast = 255;
  quality->sharpness = 1000;
  fvcap::measure_template(template_in, nullptr, 0, 0, *quality);
  // Comes after measure_template so that the template's own measures are in place beside the fixed
  // image values.
  fvcap::grade(*quality);
  return FV_OK;
}

fv_status fvc_enrol_add_template(fvc_session *session, const uint8_t *template_in,
                                 const fvc_quality *quality, fvc_enrol_answer *answer) {
  if (session == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "session: null pointer");
  if (answer == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "answer: null pointer");
  std::memset(answer, 0, sizeof *answer);
  if (template_in == nullptr)
    return fvcap::refuse(FV_INVALID_ARGUMENT, "template_in: null pointer");
  bool corrupt = false;
  const fv_status status = take(session, answer, [&](std::uint8_t *bytes, fvc_quality &q) {
    fvc_quality own;
    // Runs even when the caller supplies a quality, because this call is also the corruption
    // check.
    corrupt = fvc_assess_template(template_in, &own) == FV_CORRUPT_TEMPLATE;
    // The caller's measures count only for a sound template; a corrupt one keeps its own, with
    // extracted 0.
    q = quality != nullptr && !corrupt ? *quality : own;
    if (corrupt) return false;
    std::memcpy(bytes, template_in, FV_TEMPLATE_SIZE);
    return true;
  });
  // A corrupt template is reported as a verdict with status FV_OK, replacing what Session::take
  // answered. After a failed status the answer stays zeroed.
  if (status == FV_OK && corrupt) answer->verdict = FVC_CAPTURE_CORRUPT;
  return status;
}

fv_status fvc_enrol_end(fvc_session *session, uint8_t *record, fvc_enrol_result *result) {
  // The result is optional, and is cleared even when the call is then refused for a null session
  // or record.
  if (result != nullptr) std::memset(result, 0, sizeof *result);
  if (session == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "session: null pointer");
  if (record == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "record: null pointer");
  std::lock_guard<std::mutex> hold(session->session.lock());
  // Ending does not delete the session; the caller still has to pass it to fvc_enrol_free.
  return session->session.end(record, result);
}

// Null is accepted, as delete ignores it.
void fvc_enrol_free(fvc_session *session) { delete session; }

const char *fvc_verdict_text(int32_t verdict) {
  switch (verdict) {
    case FVC_CAPTURE_USED:
      return "used";
    case FVC_CAPTURE_RETAKE:
      return "not used: take it again";
    case FVC_CAPTURE_REPEATED:
      return "not used: repeats an earlier capture";
    case FVC_CAPTURE_OTHER_FINGER:
      return "not used: far from every other capture (another finger?)";
    case FVC_CAPTURE_CORRUPT:
      return "not used: not a valid template";
    default:
      return "unknown verdict";
  }
}

const char *fvc_session_state_text(int32_t state) {
  switch (state) {
    case FVC_SESSION_COLLECTING:
      return "collecting";
    case FVC_SESSION_ENROLLED:
      return "enrolled";
    case FVC_SESSION_FULL:
      return "full, none agree";
    case FVC_SESSION_ENDED:
      return "ended";
    default:
      return "unknown state";
  }
}

// Success has a code of its own here, so a result can be put into words without first testing
// whether enrolment was refused.
const char *fvc_refusal_text(int32_t refusal) {
  switch (refusal) {
    case FVC_ENROLLED:
      return "enrolled";
    case FVC_TOO_FEW_USABLE:
      return "fewer than three usable captures";
    case FVC_NONE_AGREE:
      return "no three usable captures agree";
    default:
      return "unknown refusal";
  }
}

}  // extern "C"
