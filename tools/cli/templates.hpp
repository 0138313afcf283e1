// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Templates and enrolment records through the library's public interface:
// extraction, fusion, the 1:1 decision of the identification cascade's last
// stage, and inspection of a template's framing and planes.
#ifndef FINGERVEIN_TOOLS_TEMPLATES_HPP
#define FINGERVEIN_TOOLS_TEMPLATES_HPP

#include <fingervein/fingervein.h>
#include <fingervein/host.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/image_io.hpp"
#include "eval/enrolment.hpp"

namespace fvtool {

constexpr size_t kTemplateSize = FV_TEMPLATE_SIZE;
constexpr size_t kRecordSize = FV_RECORD_SIZE;
constexpr int kMinWidth = 81;
constexpr int kMinHeight = 33;

// Decision limits of the cascade's last stage (units of 2^-24).
constexpr uint64_t kGateDistance = FV_REJECT_FIRST_LIMIT;  // template 1 above this: no match
constexpr uint64_t kAcceptDistance = FV_MATCH_LIMIT;       // best template at or below: match
// Decision distances are reported as fv_distance_value gives them: the
// weighted mean 0.27 x skeleton + 0.73 x direction, raw / (100 x 2^24).

using Template = std::vector<uint8_t>;  // kTemplateSize bytes, scrambled
using Record = std::vector<uint8_t>;    // kRecordSize bytes, scrambled

// Extracts a template from a grey image; ToolError when the image is smaller
// than the library accepts.  `what` names the image in messages.  With roi,
// the image is a full frame: the finger is located and cropped first
// (locate_finger), and a failed localisation is a ToolError.
Template extract(const Grey &image, const std::string &what, bool roi = false);

// The finger crop of a full frame (fvc_locate of the capture library);
// ToolError naming the failure when no usable finger region is found.
Grey locate_finger(const Grey &frame, const std::string &what);

// True when the bytes carry a template's size and marker bytes.
bool has_template_framing(const uint8_t *bytes, size_t size);

// A template from a 5776-byte template file or from an image file (which is
// extracted, from its finger crop with roi).  ToolError for a missing file,
// a template file of the wrong size, a file that is neither, a too-small
// image or, with roi, a frame without a usable finger region.
Template load_probe(const std::string &path, bool roi = false);
// The same, with an image turned into its template by extract_image.
Template load_probe_with(const std::string &path,
                         const std::function<Template(const Grey &)> &extract_image);
// A template file: exactly 5776 bytes, else ToolError (a larger file is
// refused unread).
Template load_template_file(const std::string &path);
// A record file (17328 bytes) or a gallery (a positive multiple of it), read
// once at its size.
std::vector<uint8_t> load_records(const std::string &path, size_t &count);
// Record `number` (from 1) of a record or gallery file, read alone; count
// receives the file's number of records.
Record load_record_at(const std::string &path, size_t number, size_t &count);

// ToolError when two of the captures are one file under two names ("captures
// 1 and 3 are the same file (PATH): enrolment needs <need>"), or when two of
// their templates are the same bytes: the library would fuse such a set with
// a distance of 0.
void refuse_same_capture_files(const std::vector<std::string> &paths, const std::string &need);
void refuse_identical_templates(const std::vector<Template> &templates, const std::string &need);

// A digest of a gallery that an index file records to show which gallery it
// describes: the record count and the stored CRC-16 of every template.
uint64_t record_digest(const uint8_t *records, size_t count);

// Fuses three templates into a record (fv_fuse); false when the library
// rejects them, or when two of them are the same bytes (one capture given
// twice, which the library would fuse with a distance of 0).  The inputs are
// not changed.
bool fuse(const Template &a, const Template &b, const Template &c, Record &record);

// The same fusion with the library's reasons: FV_OK, FV_REJECTED (the
// distances refuse the set) or FV_BLANK_CAPTURE (details.blank_capture has
// no vein pixel); the pairwise distances in details.  Identical templates
// are not refused here.
fv_status fuse_explained(const Template &a, const Template &b, const Template &c, Record &record,
                         fv_fusion_result &details);

// 1:1 decision of a probe against one record: the library's identification
// in a gallery of that record (fv_verify).
struct Decision {
  uint64_t distance[3] = {0, 0, 0};  // templates 1..3 of the record
  int compared = 0;                  // templates compared: 1 (gated out) or 3; 0 empty probe
  uint64_t decision = 0;             // min over the compared templates
  bool match = false;
};
Decision verify(const uint8_t *probe, const uint8_t *record);

// Identification of a probe among count records: the 1-based record number,
// or 0 for no match.
int identify(const uint8_t *probe, const uint8_t *records, size_t count);

// The same with the library's details (fv_identify), the coarse search on
// `threads` threads: FV_OK (result.record matched), FV_NO_MATCH or
// FV_BLANK_CAPTURE.
fv_status identify_explained(const uint8_t *probe, const uint8_t *records, size_t count,
                             int threads, fv_match_result &result);

// Framing, CRC and planes of one template.
struct TemplateInfo {
  bool head_ok = false;  // 0xFE 0xFE at bytes 0-1
  bool tail_ok = false;  // 0xFA 0xFD 0xFD at bytes 5773-5775
  uint16_t crc_stored = 0;
  uint16_t crc_computed = 0;  // over the unscrambled body
  int vein_pixels = 0;
  std::array<int, 8> directions_vein{};   // direction codes of skeleton pixels
  std::array<int, 8> directions_all{};    // direction codes of all 160 x 64 pixels
  std::array<int, 8> directions_small{};  // codes of the 40 x 16 small feature (values >7 ignored)
  bool ok() const { return head_ok && tail_ok && crc_stored == crc_computed; }
};
TemplateInfo inspect(const uint8_t *scrambled);

// The 160 x 64 planes of a scrambled template: vein 0/1 and direction 0..7.
struct Planes {
  std::array<uint8_t, FV_PLANE_ROWS * FV_PLANE_COLS> vein{};
  std::array<uint8_t, FV_PLANE_ROWS * FV_PLANE_COLS> direction{};
};
Planes unpack(const uint8_t *scrambled);

}  // namespace fvtool

#endif
