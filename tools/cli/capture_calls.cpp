// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/capture_calls.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "cli/common.hpp"

namespace fvtool {

// Measures named permille stay the integers the library gives; only the tilt is converted, so 2500
// millidegrees becomes 2.5. Unknown motion is written as null rather than as a number, which keeps
// it apart from a measured value of 0.
nlohmann::json quality_json(const fvc_quality &q) {
  // Names are paired with q.marks by position, so this order has to follow the library's order of
  // marks; a swap here would mislabel values without any error.
  static const char *const kMarkNames[8] = {"localisation", "placement", "exposure",  "contrast",
                                            "sharpness",    "veins",     "blanching", "motion"};
  nlohmann::json marks = nlohmann::json::object();
  for (int k = 0; k < 8; ++k) marks[kMarkNames[k]] = q.marks[k];
  nlohmann::json j = {{"score", q.score},
                      {"retake", q.reason != FVC_REASON_OK},
                      {"reason", fvc_reason_text(q.reason)},
                      {"located", q.located != 0},
                      {"extracted", q.extracted != 0},
                      {"confidence", q.confidence},
                      {"finger_share_permille", q.finger_share},
                      {"finger_across", q.finger_across},
                      {"length_share_permille", q.length_share},
                      {"tilt_degrees", q.tilt_millidegrees / 1000.0},
                      {"mean_grey", q.mean_grey},
                      {"dark_permille", q.dark_permille},
                      {"bright_permille", q.bright_permille},
                      {"contrast", q.contrast},
                      {"sharpness_permille", q.sharpness},
                      {"vein_pixels", q.vein_pixels},
                      {"vein_spread", q.vein_spread},
                      {"blanched_permille", q.blanched_permille},
                      {"motion_permille", q.motion_known != 0 ? nlohmann::json(q.motion_permille)
                                                              : nlohmann::json(nullptr)},
                      {"marks", marks}};
  // The key exists only when the finger was not located, so a reader has to test for its presence.
  if (q.located == 0) j["not_located"] = fvc_locate_reason_text(q.locate_reason);
  return j;
}

std::string quality_line(const fvc_quality &q) {
  return "quality " + std::to_string(q.score) + " (" + fvc_reason_text(q.reason) + ")";
}

// On return template_out, when given, holds either a full template or nothing. Running out of
// memory is thrown as std::bad_alloc, so it is not mistaken for a refused image; every other
// failure becomes a ToolError with the library's own message.
fvc_quality assess_image(const Grey &image, bool crop, const fvc_quality *previous,
                         Template *template_out, const std::string &what) {
  fvc_quality q;
  // The library gets a bare pointer, so the buffer needs its full size before the call.
  if (template_out != nullptr) template_out->assign(kTemplateSize, 0);
  const fv_status s =
      fvc_assess(image.pixels.data(), image.width, image.height, crop ? FVC_IMAGE_IS_CROP : 0u,
                 previous, template_out != nullptr ? template_out->data() : nullptr, &q);
  if (s == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  if (s != FV_OK) throw ToolError(what + ": " + fvc_last_error());
  // An assessment can succeed without giving a template. Clearing the buffer then lets callers
  // test for emptiness instead of receiving filler bytes.
  if (template_out != nullptr && q.extracted == 0) template_out->clear();
  return q;
}

LoadedCapture load_capture(const std::string &path, bool roi) {
  LoadedCapture c;
  // The callback fills c by reference, so assessed stays false when it does not run. Without roi
  // the image is already the finger's crop, hence the negated flag.
  c.bytes = load_probe_with(path, [&](const Grey &image) {
    Template t;
    c.quality = assess_image(image, !roi, nullptr, &t, path);
    c.assessed = true;
    return t;
  });
  return c;
}

// The session writes into a local record that is moved into the result only after enrolment, so a
// refused session comes back with an empty record.
SessionEnrolment enrol_session(size_t captures, size_t attempts, size_t observe,
                               const std::function<SessionCapture(size_t)> &capture) {
  SessionEnrolment e;
  Record record(kRecordSize, 0);
  try {
    // Assigns only the base part of e; the record member is left as it was.
    static_cast<fveval::EnrolSteps &>(e) =
        fveval::enrol_session(captures, attempts, observe, capture, record.data());
  } catch (const std::runtime_error &x) {
    // Only runtime errors are translated; std::bad_alloc, for one, passes through unchanged.
    throw ToolError(x.what());
  }
  if (e.enrolled) e.record = std::move(record);
  return e;
}

// Counts of zero are left out. Six presented, five acquired, three usable, one repeated and two
// fusions read "3 usable of 6 captures, 1 not acquired, 1 repeated; 2 fusion call(s)" after the
// refusal text.
std::string session_refusal(const SessionEnrolment &e) {
  std::string why = fvc_refusal_text(e.refusal);
  size_t repeated = 0, other = 0, retake = 0;
  for (const CaptureStep &s : e.steps) {
    // These captures are reported below as presented minus acquired, and their verdict is not
    // counted.
    if (!s.acquired) continue;
    repeated += s.answer.verdict == FVC_CAPTURE_REPEATED ? 1 : 0;
    other += s.answer.verdict == FVC_CAPTURE_OTHER_FINGER ? 1 : 0;
    retake += s.answer.verdict == FVC_CAPTURE_RETAKE ? 1 : 0;
  }
  why +=
      ": " + std::to_string(e.usable) + " usable of " + std::to_string(e.presented) + " captures";
  if (e.acquired < e.presented)
    why += ", " + std::to_string(e.presented - e.acquired) + " not acquired";
  if (retake > 0) why += ", " + std::to_string(retake) + " to retake";
  if (repeated > 0) why += ", " + std::to_string(repeated) + " repeated";
  if (other > 0) why += ", " + std::to_string(other) + " far from the others";
  why += "; " + std::to_string(e.fusions) + " fusion call(s)";
  return why;
}

// For a capture that was not acquired, the quality appears only if the finger was not located and
// a reason other than OK was recorded; otherwise the line is just the name and "not acquired".
std::string session_step_line(const CaptureStep &s, const std::string &name) {
  if (!s.acquired)
    return name + ": " +
           (s.answer.quality.located == 0 && s.answer.quality.reason != FVC_REASON_OK
                ? quality_line(s.answer.quality) + ": "
                : std::string()) +
           "not acquired";
  const fvc_enrol_answer &a = s.answer;
  std::string line = name + ": " + quality_line(a.quality) + ": " + fvc_verdict_text(a.verdict);
  if (a.verdict == FVC_CAPTURE_REPEATED) line += " " + std::to_string(a.repeats);
  if (a.verdict == FVC_CAPTURE_USED)
    line += "; " + std::to_string(a.fusions) + " fusion call(s), " + std::to_string(a.accepted) +
            " triple(s) accepted";
  return line;
}

}  // namespace fvtool
