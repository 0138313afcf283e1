// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Writes everything the library computes for a fixed set of generated finger
// images: the templates, the enrolment records with their fusion results, the
// scores of every comparison stage and the identification results.  The
// binary output (argv[1]) and the text summary (stdout) must be identical on
// every platform, byte for byte: templates enrolled on one device are then
// usable on another.  The host interface's twins (fv_extract, fv_fuse,
// fv_identify with and without threads, the split search) run beside every
// call: their details join the output, and a decision or byte that differs
// from the twin's fails the run.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fingervein/fingervein.h"
#include "fingervein/host.h"
#include "fingervein/template_layout.h"
#include "roi/roi.hpp"
#if !defined(FV_IDENTITY_FORCED)
#include "fingervein/capture.h"
#endif
#include "synth/synth.hpp"

#if defined(FV_IDENTITY_FORCED)
#include "base/simd.hpp"  // the kernels' run-time choice, forced (internal)
#endif

namespace {

constexpr int kFingers = 6;
constexpr int kCaptures = 5;  // 0..2 enrol, 3..4 probe
constexpr int kWidth = 320;
constexpr int kHeight = 128;
constexpr std::uint64_t kSeed = 20261222;
constexpr int kFrames = 3;  // full frames of the first fingers

using Template = std::array<std::uint8_t, FV_TEMPLATE_SIZE>;
using Record = std::array<std::uint8_t, FV_RECORD_SIZE>;

std::uint64_t fnv1a(const std::uint8_t *p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct Output {
  std::FILE *bin;
  std::FILE *text;
  int disagreements = 0;  // host interface against the twin
  void agree(bool same, const char *what) {
    if (same) return;
    ++disagreements;
    std::fprintf(stderr, "host interface differs from its twin: %s\n", what);
  }
  void bytes(const char *label, const std::uint8_t *p, std::size_t n) {
    if (n > 0) std::fwrite(p, 1, n, bin);  // an empty crop has no buffer at all
    std::fprintf(text, "%s %016" PRIx64 "\n", label, fnv1a(p, n));
  }
  void value(const char *label, std::uint64_t v) {
    std::uint8_t le[8];
    for (int k = 0; k < 8; ++k) le[k] = static_cast<std::uint8_t>(v >> (8 * k));
    std::fwrite(le, 1, 8, bin);
    std::fprintf(text, "%s %" PRIu64 "\n", label, v);
  }
};

// A full frame built from a capture with integer steps only: the capture is
// placed in a larger frame of dark noise, each column shifted down by
// rise * x / width rows (a tilt), and cut off beyond column `end` (a
// fingertip-less finger end inside the frame) when end < capture width.
std::vector<std::uint8_t> full_frame(const std::vector<std::uint8_t> &capture, int cw, int ch,
                                     int fw, int fh, int left, int top, int rise, int end,
                                     std::uint32_t noise) {
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh));
  for (std::uint8_t &p : frame) {
    noise = noise * 1664525u + 1013904223u;
    p = static_cast<std::uint8_t>(8 + (noise >> 27));
  }
  for (int x = 0; x < cw && x < end; ++x) {
    const int y0 = top + (rise >= 0 ? rise * x / cw : -((-rise) * x / cw));
    for (int y = 0; y < ch; ++y) {
      frame[static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(fw) +
            static_cast<std::size_t>(left + x)] =
          capture[static_cast<std::size_t>(y) * static_cast<std::size_t>(cw) +
                  static_cast<std::size_t>(x)];
    }
  }
  return frame;
}

// The finger localisation of a frame: its result, geometry and crop, and
// the template extracted from the crop.
void locate(Output &out, const char *name, const std::uint8_t *frame, int width, int height) {
  char label[96];
  const fvroi::RoiResult r = fvroi::LocateFinger(frame, width, height);
  std::snprintf(label, sizeof label, "%s status turn width height across anchor", name);
  std::fprintf(out.text, "%s %d %d %d %d %d %d\n", label, static_cast<int>(r.status),
               static_cast<int>(r.turn), r.width, r.height, r.finger_across,
               static_cast<int>(r.anchor));
  const std::uint64_t geometry[] = {static_cast<std::uint32_t>(r.status),
                                    static_cast<std::uint32_t>(r.turn),
                                    static_cast<std::uint32_t>(r.tip),
                                    static_cast<std::uint32_t>(r.width),
                                    static_cast<std::uint32_t>(r.height),
                                    static_cast<std::uint32_t>(r.first_column),
                                    static_cast<std::uint32_t>(r.last_column),
                                    static_cast<std::uint32_t>(r.finger_width),
                                    (r.upper_at_border ? 1u : 0u) | (r.lower_at_border ? 2u : 0u),
                                    static_cast<std::uint64_t>(r.midline.y0_q16),
                                    static_cast<std::uint64_t>(r.midline.slope_q16),
                                    static_cast<std::uint64_t>(r.upper.y0_q16),
                                    static_cast<std::uint64_t>(r.lower.y0_q16),
                                    static_cast<std::uint32_t>(r.cos_q16),
                                    static_cast<std::uint32_t>(r.sin_q16),
                                    static_cast<std::uint64_t>(r.centre_x_q16),
                                    static_cast<std::uint64_t>(r.centre_y_q16),
                                    static_cast<std::uint32_t>(r.anchor),
                                    static_cast<std::uint32_t>(r.finger_across),
                                    static_cast<std::uint32_t>(r.confidence)};
  std::snprintf(label, sizeof label, "%s geometry", name);
  out.bytes(label, reinterpret_cast<const std::uint8_t *>(geometry), sizeof geometry);
  std::snprintf(label, sizeof label, "%s crop", name);
  out.bytes(label, r.crop.data(), r.crop.size());
  if (r.status == fvroi::RoiStatus::kOk) {
    Template t{};
    VynorImgExtractFeature(r.crop.data(), r.width, r.height, t.data());
    std::snprintf(label, sizeof label, "%s template", name);
    out.bytes(label, t.data(), t.size());
  }
#if !defined(FV_IDENTITY_FORCED)
  // The capture library: the same crop through fvc_locate, and the frame's
  // quality (every measure and mark).
  std::vector<std::uint8_t> crop(FVC_CROP_BOUND(width, height));
  fvc_geometry g;
  const fv_status located = fvc_locate(frame, width, height, crop.data(), crop.size(), &g);
  out.agree((located == FV_OK) == (r.status == fvroi::RoiStatus::kOk) &&
                (located != FV_OK || std::equal(r.crop.begin(), r.crop.end(), crop.begin())),
            name);
  fvc_quality q;
  fvc_assess(frame, width, height, 0, nullptr, nullptr, &q);
  std::snprintf(label, sizeof label, "%s quality score reason", name);
  std::fprintf(out.text, "%s %d %d\n", label, static_cast<int>(q.score),
               static_cast<int>(q.reason));
  std::snprintf(label, sizeof label, "%s quality", name);
  out.bytes(label, reinterpret_cast<const std::uint8_t *>(&q), sizeof q);
#endif
}

Template unscrambled(const std::uint8_t *scrambled) {
  Template t{};
  XorEncryptDecrypt2(scrambled, t.data(), FV_TEMPLATE_SIZE, 2);
  return t;
}

// Everything the identity set computes, into out.
void write_identity(Output &out) {
  char label[96];
  std::vector<Template> templates(kFingers * kCaptures);
  for (int f = 0; f < kFingers; ++f) {
    for (int c = 0; c < kCaptures; ++c) {
      const std::vector<std::uint8_t> image = fvsynth::render_capture(kSeed, f, c, kWidth, kHeight);
      std::snprintf(label, sizeof label, "image f%d c%d", f, c);
      out.bytes(label, image.data(), image.size());
      Template &t = templates[static_cast<std::size_t>(f * kCaptures + c)];
      t.fill(0);
      const int rc = VynorImgExtractFeature(image.data(), kWidth, kHeight, t.data());
      std::snprintf(label, sizeof label, "extract f%d c%d result", f, c);
      out.value(label, static_cast<std::uint64_t>(rc));
      std::snprintf(label, sizeof label, "template f%d c%d", f, c);
      out.bytes(label, t.data(), t.size());
      Template host{};
      const fv_status status = fv_extract(image.data(), kWidth, kHeight, host.data());
      std::snprintf(label, sizeof label, "fv_extract f%d c%d status", f, c);
      out.value(label, static_cast<std::uint64_t>(status));
      out.agree((status == FV_OK || status == FV_BLANK_CAPTURE) == (rc == 0) && host == t, label);
    }
  }

  // Finger localisation beside the library: the crops of a few full frames
  // (tilts both ways, finger offsets, a finger ending inside the frame) with
  // their geometry, and the templates extracted from them.
  struct FrameCase {
    int finger, capture, fw, fh, left, top, rise, end;
  };
  const FrameCase frames[] = {
      {0, 0, 400, 240, 40, 56, 24, kWidth},
      {1, 1, 400, 240, 40, 80, -40, kWidth},
      {2, 2, 360, 200, 20, 30, 10, 250},
      {3, 3, 420, 260, 50, 100, -15, kWidth},
  };
  for (const FrameCase &fc : frames) {
    const std::vector<std::uint8_t> capture =
        fvsynth::render_capture(kSeed, fc.finger, fc.capture, kWidth, kHeight);
    const std::vector<std::uint8_t> frame =
        full_frame(capture, kWidth, kHeight, fc.fw, fc.fh, fc.left, fc.top, fc.rise, fc.end,
                   static_cast<std::uint32_t>(fc.finger * 7 + fc.capture));
    std::snprintf(label, sizeof label, "roi f%d c%d", fc.finger, fc.capture);
    locate(out, label, frame.data(), fc.fw, fc.fh);
  }

  int correct = 0;
  std::vector<std::uint8_t> gallery(static_cast<std::size_t>(kFingers) * FV_RECORD_SIZE);
  for (int f = 0; f < kFingers; ++f) {
    Template a = templates[static_cast<std::size_t>(f * kCaptures)];
    Template b = templates[static_cast<std::size_t>(f * kCaptures + 1)];
    Template c = templates[static_cast<std::size_t>(f * kCaptures + 2)];
    std::uint8_t *record = gallery.data() + static_cast<std::size_t>(f) * FV_RECORD_SIZE;
    Record host{};
    fv_fusion_result details;
    const fv_status status = fv_fuse(a.data(), b.data(), c.data(), host.data(), &details);
    const int rc = VynorFusionFeature(a.data(), b.data(), c.data(), record);
    std::snprintf(label, sizeof label, "fusion f%d result", f);
    out.value(label, static_cast<std::uint64_t>(rc));
    std::snprintf(label, sizeof label, "record f%d", f);
    out.bytes(label, record, FV_RECORD_SIZE);
    std::snprintf(label, sizeof label, "fv_fuse f%d status rule d12 d13 d23", f);
    std::fprintf(out.text, "%s %d %d %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", label,
                 static_cast<int>(status), static_cast<int>(details.rule), details.d12, details.d13,
                 details.d23);
    const std::uint64_t fused[] = {static_cast<std::uint32_t>(status),
                                   static_cast<std::uint32_t>(details.rule), details.d12,
                                   details.d13, details.d23};
    std::fwrite(fused, sizeof fused, 1, out.bin);
    out.agree(
        (status == FV_OK) == (rc == 0) && std::memcmp(host.data(), record, FV_RECORD_SIZE) == 0,
        label);
  }

  // Every stage's score for every probe capture against template 1 of every
  // record, then the 1:N decision.
  for (int f = 0; f < kFingers; ++f) {
    for (int c = 3; c < kCaptures; ++c) {
      const Template &probe = templates[static_cast<std::size_t>(f * kCaptures + c)];
      const Template p = unscrambled(probe.data());
      for (int g = 0; g < kFingers; ++g) {
        const Template r =
            unscrambled(gallery.data() + static_cast<std::size_t>(g) * FV_RECORD_SIZE);
        std::uint32_t coarse = 0, first = 0, second = 0;
        Alignment al{};
        ColumnWindow window{};
        std::uint64_t decision = 0;
        CompareZero(p.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET,
                    r.data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET, &coarse);
        CompareFirst(p.data(), r.data(), &al, &first);
        CompareSecond(p.data(), r.data(), &al, &second);
        CompareThird(p.data(), r.data(), &al, &window, &decision);
        std::snprintf(label, sizeof label, "scores f%d c%d vs record %d: zero first second", f, c,
                      g);
        std::fprintf(out.text,
                     "%s %" PRIu32 " %" PRIu32 " %" PRIu32 " shift (%" PRId32 ",%" PRId32
                     ") window (%" PRId32 ",%" PRId32 ") decision %" PRIu64 "\n",
                     label, coarse, first, second, al.rowShift, al.columnShift, window.firstColumn,
                     window.lastColumn, decision);
        const std::uint64_t packed[] = {coarse,
                                        first,
                                        second,
                                        static_cast<std::uint32_t>(al.rowShift),
                                        static_cast<std::uint32_t>(al.columnShift),
                                        static_cast<std::uint32_t>(window.firstColumn),
                                        static_cast<std::uint32_t>(window.lastColumn),
                                        decision};
        std::fwrite(packed, sizeof packed, 1, out.bin);
      }
      std::int32_t match = -1;
      const int rc = VynorMatchFeature(probe.data(), gallery.data(), kFingers, &match, 0);
      std::snprintf(label, sizeof label, "identify f%d c%d result", f, c);
      out.value(label, static_cast<std::uint64_t>(rc));
      std::snprintf(label, sizeof label, "identify f%d c%d record", f, c);
      out.value(label, static_cast<std::uint64_t>(static_cast<std::uint32_t>(match)));
      if (rc == 0 && match == f + 1) ++correct;
      fv_match_result r;
      const fv_status status = fv_identify(probe.data(), gallery.data(), kFingers, 1, &r);
      std::snprintf(label, sizeof label, "fv_identify f%d c%d status record coarse distance", f, c);
      std::fprintf(out.text, "%s %d %d %" PRIu32 " %" PRIu64 "\n", label, static_cast<int>(status),
                   r.record, r.coarse_score, r.distance);
      const std::uint64_t found[] = {static_cast<std::uint32_t>(status),
                                     static_cast<std::uint32_t>(r.record),
                                     r.coarse_score,
                                     r.direction_score,
                                     r.decision[0],
                                     r.decision[1],
                                     r.decision[2],
                                     r.distance};
      std::fwrite(found, sizeof found, 1, out.bin);
      out.agree((status == FV_OK) == (rc == 0) && (rc != 0 || r.record == match), label);
      // With threads, and split into two parts, the answer is the same.
      fv_match_result threaded;
      out.agree(fv_identify(probe.data(), gallery.data(), kFingers, 4, &threaded) == status &&
                    std::memcmp(&threaded, &r, sizeof r) == 0,
                label);
      std::uint32_t scores[kFingers];
      fv_coarse_scores(probe.data(), gallery.data(), 2, scores);
      fv_coarse_scores(probe.data(), gallery.data() + 2 * FV_RECORD_SIZE, kFingers - 2, scores + 2);
      fv_candidate cands[FV_MAX_CANDIDATES];
      std::int32_t k = 0;
      fv_select_candidates(scores, kFingers, cands, &k);
      std::vector<std::uint8_t> fetched;
      for (std::int32_t j = 0; j < k; ++j) {
        const std::uint8_t *rec = gallery.data() + (cands[j].record - 1u) * FV_RECORD_SIZE;
        fetched.insert(fetched.end(), rec, rec + FV_RECORD_SIZE);
      }
      fv_match_result split;
      out.agree(fv_identify_candidates(probe.data(), fetched.data(), cands, k, kFingers, &split) ==
                        status &&
                    std::memcmp(&split, &r, sizeof r) == 0,
                label);
    }
  }
  // Full frames: the pixels, their ground-truth geometry (bit patterns of
  // the doubles) and the extraction of the whole frame.
  for (int f = 0; f < kFrames; ++f) {
    const fvsynth::FrameCapture frame =
        fvsynth::render_frame(kSeed, f, f + 1, kWidth, kHeight, fvsynth::SynthParams());
    const fvsynth::FrameGeometry &g = frame.geometry;
    std::snprintf(label, sizeof label, "frame f%d c%d", f, f + 1);
    out.bytes(label, frame.pixels.data(), frame.pixels.size());
    std::vector<double> geometry = {g.tilt_deg, g.centre_x, g.centre_y, g.axis_x,
                                    g.axis_y,   g.tip_x,    g.tip_y};
    for (const auto &e : g.edges) {
      geometry.push_back(e.top);
      geometry.push_back(e.bottom);
    }
    std::vector<std::uint8_t> bits(geometry.size() * sizeof(double));
    std::memcpy(bits.data(), geometry.data(), bits.size());
    std::snprintf(label, sizeof label, "frame f%d c%d geometry", f, f + 1);
    out.bytes(label, bits.data(), bits.size());
    std::snprintf(label, sizeof label, "frame f%d c%d crop x", f, f + 1);
    out.value(label, static_cast<std::uint64_t>(g.crop_x));
    std::snprintf(label, sizeof label, "frame f%d c%d crop y", f, f + 1);
    out.value(label, static_cast<std::uint64_t>(g.crop_y));
    Template t{};
    const int rc = VynorImgExtractFeature(frame.pixels.data(), g.width, g.height, t.data());
    std::snprintf(label, sizeof label, "extract frame f%d result", f);
    out.value(label, static_cast<std::uint64_t>(rc));
    std::snprintf(label, sizeof label, "template frame f%d", f);
    out.bytes(label, t.data(), t.size());
    // The frame's finger crop and the template extracted from it.
    std::snprintf(label, sizeof label, "roi frame f%d", f);
    locate(out, label, frame.pixels.data(), g.width, g.height);
  }

  // The generator's sensor geometries (a finger along the height, a
  // low-resolution frame, a finger filling the frame, uniform noise; the
  // frame along the width is the one above): a frame of each with its
  // localisation.
  for (const fvsynth::SensorGeometry &s : fvsynth::sensor_geometries()) {
    if (std::strcmp(s.name, "along-width") == 0) continue;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    if (s.noise) {
      width = 640;
      height = 480;
      pixels = fvsynth::render_noise_frame(kSeed, 1, 2, width, height);
    } else {
      const fvsynth::FrameCapture frame =
          fvsynth::render_frame(kSeed, 1, 2, s.crop_width, s.crop_height, s.params, s.frame);
      pixels = frame.pixels;
      width = frame.geometry.width;
      height = frame.geometry.height;
    }
    std::snprintf(label, sizeof label, "sensor %s frame", s.name);
    out.bytes(label, pixels.data(), pixels.size());
    std::snprintf(label, sizeof label, "roi sensor %s", s.name);
    locate(out, label, pixels.data(), width, height);
  }

#if !defined(FV_IDENTITY_FORCED)
  // Enrolment sessions of the capture library over each finger's captures
  // as crops: every answer, the kept record and its fusion calls.
  for (int f = 0; f < kFingers; ++f) {
    fvc_session *session = nullptr;
    fvc_enrol_begin(kCaptures, FVC_IMAGE_IS_CROP, &session);
    for (int c = 0; c < kCaptures; ++c) {
      const std::vector<std::uint8_t> image = fvsynth::render_capture(kSeed, f, c, kWidth, kHeight);
      fvc_enrol_answer a;
      fvc_enrol_add(session, image.data(), kWidth, kHeight, &a);
      std::snprintf(label, sizeof label, "session f%d c%d answer", f, c);
      out.bytes(label, reinterpret_cast<const std::uint8_t *>(&a), sizeof a);
    }
    Record record{};
    fvc_enrol_result result;
    const fv_status status = fvc_enrol_end(session, record.data(), &result);
    fvc_enrol_free(session);
    std::snprintf(label, sizeof label, "session f%d status fusions fused", f);
    std::fprintf(out.text, "%s %d %d %d %d %d\n", label, static_cast<int>(status),
                 static_cast<int>(result.fusions), static_cast<int>(result.fused[0]),
                 static_cast<int>(result.fused[1]), static_cast<int>(result.fused[2]));
    std::snprintf(label, sizeof label, "session f%d record", f);
    out.bytes(label, record.data(), record.size());
  }
#endif

  std::fprintf(out.text, "summary: %d fingers, %d templates, %d probes, %d identified correctly\n",
               kFingers, kFingers * kCaptures, kFingers * (kCaptures - 3), correct);
  std::fprintf(out.text, "host interface: %d disagreements with the twins\n", out.disagreements);
}

#if defined(FV_IDENTITY_FORCED)
// Both outputs of one run, in scratch files.
class Capture {
 public:
  Output out{std::tmpfile(), std::tmpfile()};
  ~Capture() {
    if (out.bin != nullptr) std::fclose(out.bin);
    if (out.text != nullptr) std::fclose(out.text);
  }
  std::string bytes() const { return contents(out.bin); }
  std::string lines() const { return contents(out.text); }

 private:
  static std::string contents(std::FILE *f) {
    std::string s;
    if (f == nullptr) return s;
    std::fflush(f);
    std::rewind(f);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    return s;
  }
};
#endif

}  // namespace

#if defined(FV_IDENTITY_FORCED)
// fv_identity_forced SET: the identity set once with the kernels the
// processor runs and once with them limited to SET (avx2, sse41, sse2 or
// scalar); the two outputs must be identical.  Exit 77 (skipped) when this
// build or processor lacks SET.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fv_identity_forced SET\n");
    return 2;
  }
  bool known = false;
  fv::simd::Isa set = fv::simd::Isa::Scalar;
  for (const fv::simd::Isa isa :
       {fv::simd::Isa::Avx2, fv::simd::Isa::Sse41, fv::simd::Isa::Sse2, fv::simd::Isa::Scalar})
    if (std::strcmp(argv[1], fv::simd::isa_name(isa)) == 0) {
      set = isa;
      known = true;
    }
  if (!known) {
    std::fprintf(stderr, "unknown set %s\n", argv[1]);
    return 2;
  }
  fv_set_diagnostics(fv_diagnostics_discard, nullptr);
  Capture plain, forced;
  if (plain.out.bin == nullptr || plain.out.text == nullptr || forced.out.bin == nullptr ||
      forced.out.text == nullptr)
    return 2;
  write_identity(plain.out);
  const bool available = fv::simd::force_kernels(set);
  if (available) write_identity(forced.out);
  fv::simd::unforce_kernels();
  if (!available) {
    std::printf("%s: not run by this build or processor\n", argv[1]);
    return 77;
  }
  const bool same = plain.bytes() == forced.bytes() && plain.lines() == forced.lines() &&
                    plain.out.disagreements == 0;
  std::printf("%s forced: %zu bytes of templates, records and results, %zu bytes of summary, %s\n",
              argv[1], forced.bytes().size(), forced.lines().size(),
              same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}
#else
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fv_identity OUTPUT.bin\n");
    return 2;
  }
  // The summary goes to standard output, the library's lines nowhere.
  fv_set_diagnostics(fv_diagnostics_discard, nullptr);
  Output out{std::fopen(argv[1], "wb"), stdout};
  if (out.bin == nullptr) return 2;
  write_identity(out);
  const bool ok = std::fclose(out.bin) == 0;
  return ok && out.disagreements == 0 ? 0 : 1;
}
#endif
