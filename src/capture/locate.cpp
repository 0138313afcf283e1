// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// fvc_locate: the finger crop of a full frame, with its geometry, for hosts.
#include "capture/locate.hpp"

#include <cstring>
#include <new>

#include "capture/errors.hpp"

namespace fvcap {

// kOutOfMemory has no case of its own and would come out as FVC_NO_FINGER_FOUND, so fvc_locate and
// assess deal with that status before they call this.
fvc_locate_reason locate_reason(fvroi::RoiStatus status) {
  switch (status) {
    case fvroi::RoiStatus::kOk:
      return FVC_LOCATED;
    case fvroi::RoiStatus::kFingerTooSmall:
      return FVC_FINGER_TOO_SMALL;
    case fvroi::RoiStatus::kEdgesInconsistent:
      return FVC_EDGES_INCONSISTENT;
    case fvroi::RoiStatus::kFingerFillsFrame:
      return FVC_FINGER_FILLS_FRAME;
    default:
      return FVC_NO_FINGER_FOUND;
  }
}

// Fills in two layers: the fitted lines whenever r.fitted is set, even if the localisation then
// failed, and the crop's own fields only for kOk. A host can thus see the edges of a finger that
// was refused.
void fill_geometry(const fvroi::RoiResult &r, fvc_geometry &g) {
  std::memset(&g, 0, sizeof g);
  g.reason = locate_reason(r.status);
  g.turn = static_cast<std::int32_t>(r.turn);
  g.turned_width = r.turned_width;
  g.turned_height = r.turned_height;
  // 0 to -1 is an empty range: last - first + 1 gives 0 columns when nothing was fitted.
  g.first_column = 0;
  g.last_column = -1;
  if (r.fitted) {
    g.fitted = 1;
    g.first_column = r.first_column;
    g.last_column = r.last_column;
    g.finger_width = r.finger_width;
    g.upper_at_border = r.upper_at_border ? 1 : 0;
    g.lower_at_border = r.lower_at_border ? 1 : 0;
    g.tip = static_cast<std::int32_t>(r.tip);
    g.upper_y0_q16 = r.upper.y0_q16;
    g.upper_slope_q16 = r.upper.slope_q16;
    g.lower_y0_q16 = r.lower.y0_q16;
    g.lower_slope_q16 = r.lower.slope_q16;
    g.midline_y0_q16 = r.midline.y0_q16;
    g.midline_slope_q16 = r.midline.slope_q16;
    g.cos_q16 = r.cos_q16;
    g.sin_q16 = r.sin_q16;
  }
  if (r.status == fvroi::RoiStatus::kOk) {
    g.width = r.width;
    g.height = r.height;
    g.confidence = r.confidence;
    g.finger_across = r.finger_across;
    g.anchor = static_cast<std::int32_t>(r.anchor);
    g.centre_x_q16 = r.centre_x_q16;
    g.centre_y_q16 = r.centre_y_q16;
  }
}

fv_status check_frame(const char *what, const std::uint8_t *pixels, std::int32_t width,
                      std::int32_t height) {
  // The size comes first, so a null frame of 0 x 0 is refused for its size, and the null message
  // can quote a size within range.
  if (width < 1 || height < 1 || width > FVC_MAX_FRAME_SIDE || height > FVC_MAX_FRAME_SIDE)
    return refuse(FV_INVALID_ARGUMENT, "%s: %d x %d pixels (each side 1 to %d)", what,
                  static_cast<int>(width), static_cast<int>(height), FVC_MAX_FRAME_SIDE);
  if (pixels == nullptr)
    return refuse(FV_INVALID_ARGUMENT, "%s: null pixels for %d x %d", what, static_cast<int>(width),
                  static_cast<int>(height));
  return FV_OK;
}

}  // namespace fvcap

extern "C" {

fv_status fvc_locate(const uint8_t *frame, int32_t width, int32_t height, uint8_t *crop,
                     size_t crop_size, fvc_geometry *geometry) {
  if (geometry == nullptr) return fvcap::refuse(FV_INVALID_ARGUMENT, "geometry: null pointer");
  // Zeroed before the other checks, so a refused argument or a lack of memory leaves zeros in
  // geometry rather than the caller's old values.
  std::memset(geometry, 0, sizeof *geometry);
  const fv_status checked = fvcap::check_frame("frame", frame, width, height);
  if (checked != FV_OK) return checked;
  // Null with size 0 is allowed and asks for the geometry alone.
  if (crop == nullptr && crop_size > 0)
    return fvcap::refuse(FV_INVALID_ARGUMENT, "crop: null pointer with a size of %zu bytes",
                         crop_size);
  const fvroi::RoiResult r = fvroi::LocateFinger(frame, width, height);
  if (r.status == fvroi::RoiStatus::kOutOfMemory)
    return fvcap::refuse(FV_OUT_OF_MEMORY, "frame: no memory for the localisation");
  // Filled before the remaining returns: after FV_NOT_LOCATED the host can read the reason, and
  // after FV_BUFFER_TOO_SMALL the width and height to allocate for.
  fvcap::fill_geometry(r, *geometry);
  if (r.status != fvroi::RoiStatus::kOk)
    return fvcap::refuse(FV_NOT_LOCATED, "frame: %s", fvroi::RoiStatusMessage(r.status));
  if (crop == nullptr) return FV_OK;
  // A larger buffer is accepted and its bytes past the crop stay untouched; a non-null crop of
  // size 0 is refused here, not taken as a request for geometry only.
  if (crop_size < r.crop.size())
    return fvcap::refuse(FV_BUFFER_TOO_SMALL, "crop: %zu bytes, the crop needs %zu (%d x %d)",
                         crop_size, r.crop.size(), static_cast<int>(r.width),
                         static_cast<int>(r.height));
  std::memcpy(crop, r.crop.data(), r.crop.size());
  return FV_OK;
}

// Takes a plain integer, so a value outside the enumeration still gets a text. The strings are
// literals: the caller must not free them.
const char *fvc_locate_reason_text(int32_t reason) {
  switch (reason) {
    case FVC_LOCATED:
      return "located";
    case FVC_NO_FINGER_FOUND:
      return "no finger found";
    case FVC_FINGER_TOO_SMALL:
      return "finger too small";
    case FVC_EDGES_INCONSISTENT:
      return "edges inconsistent";
    case FVC_FINGER_FILLS_FRAME:
      return "finger fills the frame";
    default:
      return "unknown reason";
  }
}

}  // extern "C"
