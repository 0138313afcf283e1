// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The capture library (libfingervein_capture) from the tool: capture
// quality as JSON, and the enrolment session that `gallery add`,
// `gallery import` and `eval` share.
#ifndef FINGERVEIN_TOOLS_CAPTURE_CALLS_HPP
#define FINGERVEIN_TOOLS_CAPTURE_CALLS_HPP

#include <fingervein/capture.h>

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cli/image_io.hpp"
#include "cli/templates.hpp"
#include "eval/enrolment.hpp"

namespace fvtool {

// Every measure, mark and the verdict of a quality, as JSON.
nlohmann::json quality_json(const fvc_quality &q);

// One line: "quality 78 (good capture)".
std::string quality_line(const fvc_quality &q);

// Assesses an image (fvc_assess; crop: the image is the finger's crop).
// ToolError naming `what` for an image the library refuses.
fvc_quality assess_image(const Grey &image, bool crop, const fvc_quality *previous,
                         Template *template_out, const std::string &what);

// A capture file for enrolment: a template file as it is (no quality), or
// an image assessed and extracted (with roi a full frame, located first).
// An image whose finger is not located, or that gives no template, leaves
// bytes empty and says why in quality.
struct LoadedCapture {
  Template bytes;
  bool assessed = false;
  fvc_quality quality{};
};
LoadedCapture load_capture(const std::string &path, bool roi);

// Enrolment of one finger through the protocol's session
// (fveval::enrol_session): at most `attempts` captures, observed up to
// `observe`; the record when enrolled.
struct SessionEnrolment : fveval::EnrolSteps {
  Record record;
};
using fveval::CaptureStep;
using fveval::SessionCapture;
SessionEnrolment enrol_session(size_t captures, size_t attempts, size_t observe,
                               const std::function<SessionCapture(size_t)> &capture);

// The reason of a refused session in words ("captures disagree; 9 fusion
// calls over 6 captures").
std::string session_refusal(const SessionEnrolment &e);

// One line per capture of a session: "capture 2: quality 64 (good capture):
// used; 1 fusion call".
std::string session_step_line(const CaptureStep &s, const std::string &name);

}  // namespace fvtool

#endif
