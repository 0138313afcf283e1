// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Localisation for C hosts: the geometry of fvroi::LocateFinger as
// fvc_geometry, and the checks of a frame's arguments that every call
// taking a frame shares.
#pragma once

#include "fingervein/capture.h"
#include "roi/roi.hpp"

namespace fvcap {

// The localisation's reason for a status (FVC_LOCATED for kOk).
fvc_locate_reason locate_reason(fvroi::RoiStatus status);

// Copies what the localisation found into geometry (zeroed first).
void fill_geometry(const fvroi::RoiResult &r, fvc_geometry &geometry);

// FV_OK, or FV_INVALID_ARGUMENT naming what is wrong with the frame's
// pixels or size (`what` names it in the message).
fv_status check_frame(const char *what, const std::uint8_t *pixels, std::int32_t width,
                      std::int32_t height);

}  // namespace fvcap
