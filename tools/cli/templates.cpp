// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
#include "cli/templates.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <fingervein/capture.h>

#include "cli/common.hpp"
#include "cli/files.hpp"
#include "cli/limits.hpp"
#include "fingervein/template_layout.h"

namespace fvtool {

Grey locate_finger(const Grey &frame, const std::string &what) {
  // The capture library's localisation, into a buffer that holds any crop.
  fvc_geometry g;
  Grey crop;
  crop.pixels.resize(FVC_CROP_BOUND(frame.width, frame.height));
  const fv_status s = fvc_locate(frame.pixels.data(), frame.width, frame.height, crop.pixels.data(),
                                 crop.pixels.size(), &g);
  if (s == FV_OK) {
    crop.width = g.width;
    crop.height = g.height;
    crop.pixels.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
    return crop;
  }
  if (s == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  // "frame: no finger found: ...", with the frame named as `what`.
  std::string message = fvc_last_error();
  if (message.rfind("frame: ", 0) == 0) message.erase(0, 7);
  throw ToolError(what + ": " + message);
}

Template extract(const Grey &frame, const std::string &what, bool roi) {
  if (roi) return extract(locate_finger(frame, what), what + " (finger crop)", false);
  const Grey &image = frame;
  if (image.width < kMinWidth || image.height < kMinHeight) {
    throw ToolError(what + ": image too small: " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " (needs at least " + std::to_string(kMinWidth) +
                    " x " + std::to_string(kMinHeight) + ")");
  }
  if (static_cast<int64_t>(image.width) * image.height > kMaxImagePixels) {
    throw ToolError(what + ": image too large: " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) + " (at most " + std::to_string(kMaxImagePixels) +
                    " pixels)");
  }
  Template t(kTemplateSize, 0);
  // After the size checks the library fails only when its working memory
  // cannot be allocated.
  if (VynorImgExtractFeature(image.pixels.data(), image.width, image.height, t.data()) != 0)
    throw ToolError(what + ": extraction failed: out of memory");
  return t;
}

namespace {

bool head_marked(const uint8_t *t) {
  return t[FV_TEMPLATE_HEAD_MARKER_OFFSET] == FV_TEMPLATE_HEAD_MARKER &&
         t[FV_TEMPLATE_HEAD_MARKER_OFFSET + 1] == FV_TEMPLATE_HEAD_MARKER;
}

bool tail_marked(const uint8_t *t) {
  return t[FV_TEMPLATE_TAIL_MARKER_OFFSET] == FV_TEMPLATE_TAIL_MARKER0 &&
         t[FV_TEMPLATE_TAIL_MARKER_OFFSET + 1] == FV_TEMPLATE_TAIL_MARKER1 &&
         t[FV_TEMPLATE_TAIL_MARKER_OFFSET + 2] == FV_TEMPLATE_TAIL_MARKER1;
}

}  // namespace

bool has_template_framing(const uint8_t *b, size_t size) {
  return size == kTemplateSize && head_marked(b) && tail_marked(b);
}

namespace {

bool template_extension(const std::string &path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "fvt" || ext == "tpl" || ext == "dat" || ext == "bin";
}

}  // namespace

namespace {

[[noreturn]] void wrong_sized_template(const std::string &path, uint64_t size) {
  throw ToolError(path + ": wrong-sized template: " + std::to_string(size) +
                  " bytes (a template has " + std::to_string(kTemplateSize) + ")");
}

}  // namespace

Template load_template_file(const std::string &path) {
  const InputFile f(path);
  if (f.size() != kTemplateSize) wrong_sized_template(path, f.size());
  return f.read_all();
}

Template load_probe(const std::string &path, bool roi) {
  return load_probe_with(path, [&](const Grey &image) { return extract(image, path, roi); });
}

Template load_probe_with(const std::string &path,
                         const std::function<Template(const Grey &)> &extract_image) {
  std::vector<uint8_t> bytes = read_file(path, kMaxImageFileBytes, "an image or template");
  if (has_template_framing(bytes.data(), bytes.size())) return bytes;
  if (template_extension(path)) {
    if (bytes.size() != kTemplateSize) wrong_sized_template(path, bytes.size());
    return bytes;  // framing damaged: the library compares it all the same
  }
  Grey image;
  std::string why;
  if (!decode_grey(bytes, image, why)) {
    if (bytes.size() == kTemplateSize) return bytes;
    throw ToolError(path + ": neither an image nor a " + std::to_string(kTemplateSize) +
                    "-byte template (" + std::to_string(bytes.size()) + " bytes; " + why + ")");
  }
  return extract_image(image);
}

namespace {

// Records in a record or gallery file, from its size alone.
size_t record_count(const InputFile &f) {
  if (f.size() == 0 || f.size() % kRecordSize != 0) {
    throw ToolError(f.path() + ": wrong-sized record file: " + std::to_string(f.size()) +
                    " bytes (a record has " + std::to_string(kRecordSize) +
                    ", a gallery a multiple of it)");
  }
  const uint64_t count = f.size() / kRecordSize;
  if (count > 0x7FFFFFFF) throw ToolError(f.path() + ": too many records");
  return static_cast<size_t>(count);
}

}  // namespace

std::vector<uint8_t> load_records(const std::string &path, size_t &count) {
  const InputFile f(path);
  count = record_count(f);
  return f.read_all();
}

Record load_record_at(const std::string &path, size_t number, size_t &count) {
  const InputFile f(path);
  count = record_count(f);
  if (number < 1 || number > count) {
    throw ToolError(path + ": holds " + std::to_string(count) + " record(s), no record " +
                    std::to_string(number));
  }
  Record record(kRecordSize);
  f.read_at(static_cast<uint64_t>(number - 1) * kRecordSize, record.data(), kRecordSize);
  return record;
}

namespace {

// Two of three templates the same bytes: one capture given twice.
bool any_two_same(const Template &a, const Template &b, const Template &c) {
  return a == b || a == c || b == c;
}

std::string capture_pair(size_t i, size_t j) {
  return "captures " + std::to_string(i + 1) + " and " + std::to_string(j + 1);
}

}  // namespace

void refuse_same_capture_files(const std::vector<std::string> &paths, const std::string &need) {
  for (size_t i = 0; i < paths.size(); ++i)
    for (size_t j = i + 1; j < paths.size(); ++j)
      if (file_identity(paths[i]) == file_identity(paths[j]))
        throw ToolError(capture_pair(i, j) + " are the same file (" + paths[i] +
                        "): enrolment needs " + need);
}

void refuse_identical_templates(const std::vector<Template> &templates, const std::string &need) {
  for (size_t i = 0; i < templates.size(); ++i)
    for (size_t j = i + 1; j < templates.size(); ++j)
      if (templates[i] == templates[j])
        throw ToolError(capture_pair(i, j) +
                        " give identical templates (one capture given twice?): enrolment "
                        "needs " +
                        need);
}

uint64_t record_digest(const uint8_t *records, size_t count) {
  // FNV-1a over the count and the stored CRC-16 of every template.
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&h](uint8_t byte) {
    h ^= byte;
    h *= 0x100000001B3ull;
  };
  for (int shift = 0; shift < 64; shift += 8)
    mix(static_cast<uint8_t>(static_cast<uint64_t>(count) >> shift));
  for (size_t k = 0; k < 3 * count; ++k) {
    const uint8_t *t = records + k * kTemplateSize;
    mix(t[FV_TEMPLATE_CRC_HIGH_OFFSET]);
    mix(t[FV_TEMPLATE_CRC_LOW_OFFSET]);
  }
  return h;
}

fv_status fuse_explained(const Template &a, const Template &b, const Template &c, Record &record,
                         fv_fusion_result &details) {
  record.assign(kRecordSize, 0);
  const fv_status status = fv_fuse(a.data(), b.data(), c.data(), record.data(), &details);
  if (status == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  if (status != FV_OK && status != FV_REJECTED && status != FV_BLANK_CAPTURE)
    throw ToolError(std::string("fusion failed: ") + fv_status_text(status));
  return status;
}

bool fuse(const Template &a, const Template &b, const Template &c, Record &record) {
  record.assign(kRecordSize, 0);
  // One capture given twice: the library would accept it with a distance of
  // 0, and the record would match what its real captures would not.
  if (any_two_same(a, b, c)) return false;
  fv_fusion_result details;
  return fuse_explained(a, b, c, record, details) == FV_OK;
}

Decision verify(const uint8_t *probe, const uint8_t *record) {
  Decision d;
  fv_match_result r;
  const fv_status status = fv_verify(probe, record, &r);
  if (status == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  if (status == FV_BLANK_CAPTURE) {
    // The cascade refuses a probe without any vein pixel.
    d.decision = UINT64_MAX;
    return d;
  }
  if (status != FV_OK && status != FV_NO_MATCH)
    throw ToolError(std::string("verification failed: ") + fv_status_text(status));
  d.compared = r.decisions;
  for (int k = 0; k < 3; ++k) d.distance[k] = r.decision[k];
  d.decision = r.distance;
  d.match = status == FV_OK;
  return d;
}

fv_status identify_explained(const uint8_t *probe, const uint8_t *records, size_t count,
                             int threads, fv_match_result &result) {
  const fv_status status = fv_identify(probe, count > 0 ? records : nullptr,
                                       static_cast<int32_t>(count), threads, &result);
  if (status == FV_OUT_OF_MEMORY) throw std::bad_alloc();
  if (status != FV_OK && status != FV_NO_MATCH && status != FV_BLANK_CAPTURE)
    throw ToolError(std::string("identification failed: ") + fv_status_text(status));
  return status;
}

int identify(const uint8_t *probe, const uint8_t *records, size_t count) {
  fv_match_result r;
  return identify_explained(probe, records, count, 1, r) == FV_OK ? r.record : 0;
}

Planes unpack(const uint8_t *scrambled) {
  std::vector<uint8_t> clear(kTemplateSize);
  XorEncryptDecrypt2(scrambled, clear.data(), static_cast<int32_t>(kTemplateSize), 2);
  Planes planes;
  for (int r = 0; r < FV_PLANE_ROWS; ++r) {
    for (int k = 0; k < FV_PLANE_COLS / 2; ++k) {
      const uint8_t b =
          clear[FV_TEMPLATE_PACKED_OFFSET + FV_TEMPLATE_PACKED_ROW_BYTES * static_cast<size_t>(r) +
                static_cast<size_t>(k)];
      const size_t even = static_cast<size_t>(r * FV_PLANE_COLS + 2 * k);
      planes.vein[even] = (b >> 7) & 1;
      planes.direction[even] = (b >> 4) & 7;
      planes.vein[even + 1] = (b >> 3) & 1;
      planes.direction[even + 1] = b & 7;
    }
  }
  return planes;
}

TemplateInfo inspect(const uint8_t *t) {
  TemplateInfo info;
  info.head_ok = head_marked(t);
  info.tail_ok = tail_marked(t);
  fv_template_check check;
  fv_check_template(t, kTemplateSize, &check);
  info.crc_stored = check.info[0].stored_crc;
  info.crc_computed = check.info[0].body_crc;
  info.vein_pixels = check.info[0].vein_pixels;
  const Planes planes = unpack(t);
  for (size_t i = 0; i < planes.vein.size(); ++i) {
    info.directions_all[planes.direction[i]]++;
    if (planes.vein[i] != 0) info.directions_vein[planes.direction[i]]++;
  }
  std::vector<uint8_t> clear(kTemplateSize);
  XorEncryptDecrypt2(t, clear.data(), static_cast<int32_t>(kTemplateSize), 2);
  for (size_t i = FV_TEMPLATE_SMALL_FEATURE_OFFSET; i < FV_TEMPLATE_BODY_END; ++i)
    if (clear[i] < 8) info.directions_small[clear[i]]++;
  return info;
}

}  // namespace fvtool
