// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Instruction-count driver: runs one measured call of the library, with
// everything else (image generation, gallery building, start-up) outside the
// measured region, so that an instruction counter can report the call alone.
//
//   fv_count extract WxH [repeat]     extraction of a generated W x H image
//   fv_count identify N [repeat]      identification of a probe among N records
//   fv_count coarse-fast N            the coarse search of identification over
//                                     N records (fv::coarse_scores: only the
//                                     SmallFeature of each record unscrambled,
//                                     the probe prepared once, vector kernels)
//   fv_count quality WxH [repeat]     the measures of capture quality of a
//                                     generated W x H crop whose template is
//                                     at hand (what quality adds to one
//                                     extraction)
//   fv_count session N                an enrolment session over six captures
//                                     of finger N: the fusion calls it makes
//   fv_count coarse-reference N       the same search written out plainly
//                                     (fv::coarse_scores_reference: whole
//                                     template copies, the plain score)
//
// The measured region is the dynamic extent of fv_count_measured(); inside
// it, fv_count_on() and fv_count_off() mark the start and the end.
// scripts/instr_counts.sh counts it natively with callgrind
// (--toggle-collect=fv_count_measured) and on ARM under qemu-arm with the
// plugin bench/count/insn_count_plugin.c, which counts guest instructions
// executed between the two markers.  `repeat` runs the call that many times
// inside the region (default 1).  The program prints a line with the results
// of the call, so that nothing is optimised away and runs can be compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "capture/quality.hpp"
#include "count/count_markers.hpp"
#include "fingervein/capture.h"
#include "fingervein/fingervein.h"
#include "process/match_cascade.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: fv_count extract WxH [repeat] | quality WxH [repeat] | session N | "
               "identify N [repeat] | coarse-fast N | coarse-reference N\n");
  return 2;
}

bool parse_int(const char *text, long low, long high, int *out) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// FNV-1a of a byte range, to print a short fingerprint of the output.
std::uint32_t fnv1a(const std::uint8_t *p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

struct ExtractWork {
  std::vector<std::uint8_t> image;
  int width = 0, height = 0, repeat = 1;
  fvbench::Template out{};
  std::int32_t result = -1;
  static void run(void *c) {
    auto *w = static_cast<ExtractWork *>(c);
    for (int i = 0; i < w->repeat; ++i)
      w->result = VynorImgExtractFeature(w->image.data(), w->width, w->height, w->out.data());
  }
};

struct QualityWork {
  std::vector<std::uint8_t> crop;
  fvbench::Template t{};
  int width = 0, height = 0, repeat = 1;
  fvc_quality q{};
  static void run(void *c) {
    auto *w = static_cast<QualityWork *>(c);
    for (int i = 0; i < w->repeat; ++i) {
      w->q = fvc_quality{};
      w->q.located = 1;
      w->q.extracted = 1;
      w->q.confidence = 100;
      w->q.length_share = 1000;
      fvcap::measure_crop(w->crop.data(), w->width, w->height, w->q);
      fvcap::measure_template(w->t.data(), w->crop.data(), w->width, w->height, w->q);
      fvcap::grade(w->q);
    }
  }
};

struct SessionWork {
  std::vector<fvbench::Template> captures;
  fvc_enrol_answer answer{};
  static void run(void *c) {
    auto *w = static_cast<SessionWork *>(c);
    fvc_session *s = nullptr;
    fvc_enrol_begin(6, 0, &s);
    w->answer = fvc_enrol_answer{};
    for (std::size_t k = 0; k < w->captures.size() && w->answer.state != FVC_SESSION_ENROLLED; ++k)
      fvc_enrol_add_template(s, w->captures[k].data(), nullptr, &w->answer);
    fvc_enrol_free(s);
  }
};

struct IdentifyWork {
  std::vector<std::uint8_t> records;
  fvbench::Template probe{};
  int count = 0, repeat = 1;
  std::int32_t match = 0, result = -1;
  static void run(void *c) {
    auto *w = static_cast<IdentifyWork *>(c);
    for (int i = 0; i < w->repeat; ++i)
      w->result = VynorMatchFeature(w->probe.data(), w->records.data(), w->count, &w->match, 0);
  }
};

struct CoarseWork {
  std::vector<std::uint8_t> records;
  fvbench::Template probe{}, candidate{};
  std::vector<CoarseCandidate> entries;
  bool reference = false;
  static void run(void *c) {
    auto *w = static_cast<CoarseWork *>(c);
    const auto n = static_cast<std::int32_t>(w->entries.size());
    if (w->reference) {
      fv::coarse_scores_reference(w->probe.data(), w->candidate.data(), w->records.data(), n,
                                  w->entries.data());
    } else {
      fv::coarse_scores(w->probe.data(), w->records.data(), n, w->entries.data());
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  int repeat = 1;

  if (mode == "extract") {
    int w = 0, h = 0;
    if (argc < 3 || std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w < 81 || h < 33 || w > 4096 ||
        h > 4096)
      return usage();
    if (argc > 3 && !parse_int(argv[3], 1, 1000, &repeat)) return usage();
    ExtractWork work;
    work.image = fvbench::image(0, 0, w, h);
    work.width = w;
    work.height = h;
    work.repeat = repeat;
    {
      fvbench::Quiet quiet;
      fv_count_measured(&ExtractWork::run, &work);
    }
    std::printf("extract %dx%d x%d: result %d, template fnv1a %08x\n", w, h, repeat,
                static_cast<int>(work.result),
                static_cast<unsigned>(fnv1a(work.out.data(), work.out.size())));
    return work.result == 0 ? 0 : 1;
  }

  if (mode == "quality") {
    int w = 0, h = 0;
    if (argc < 3 || std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w < 81 || h < 33 || w > 4096 ||
        h > 4096)
      return usage();
    if (argc > 3 && !parse_int(argv[3], 1, 1000, &repeat)) return usage();
    QualityWork work;
    work.crop = fvbench::image(0, 0, w, h);
    work.width = w;
    work.height = h;
    work.repeat = repeat;
    fv_extract(work.crop.data(), w, h, work.t.data());
    fv_count_measured(&QualityWork::run, &work);
    std::printf("quality %dx%d x%d: score %d, reason %d, sharpness %d, vein pixels %d\n", w, h,
                repeat, static_cast<int>(work.q.score), static_cast<int>(work.q.reason),
                static_cast<int>(work.q.sharpness), static_cast<int>(work.q.vein_pixels));
    return 0;
  }

  if (mode == "session") {
    int finger = 0;
    if (argc < 3 || !parse_int(argv[2], 0, 1000, &finger)) return usage();
    SessionWork work;
    for (int c = 0; c < 6; ++c) work.captures.push_back(fvbench::extract(finger, c));
    fv_count_measured(&SessionWork::run, &work);
    std::printf("session of finger %d: %d captures, %d fusion calls, state %d, fused %d %d %d\n",
                finger, static_cast<int>(work.answer.captures),
                static_cast<int>(work.answer.total_fusions), static_cast<int>(work.answer.state),
                static_cast<int>(work.answer.fused[0]), static_cast<int>(work.answer.fused[1]),
                static_cast<int>(work.answer.fused[2]));
    return 0;
  }

  if (mode == "identify") {
    int n = 0;
    if (argc < 3 || !parse_int(argv[2], 1, 100000, &n)) return usage();
    if (argc > 3 && !parse_int(argv[3], 1, 1000, &repeat)) return usage();
    IdentifyWork work;
    work.records = fvbench::gallery(n);
    work.probe = fvbench::extract(3, 4);
    work.count = n;
    work.repeat = repeat;
    {
      fvbench::Quiet quiet;
      fv_count_measured(&IdentifyWork::run, &work);
    }
    std::printf("identify among %d x%d: result %d, record %d\n", n, repeat,
                static_cast<int>(work.result), static_cast<int>(work.match));
    return 0;
  }

  if (mode == "coarse-fast" || mode == "coarse-reference") {
    int n = 0;
    if (argc < 3 || !parse_int(argv[2], 1, 100000, &n)) return usage();
    CoarseWork work;
    work.records = fvbench::gallery(n);
    work.probe = fvbench::clear(fvbench::extract(3, 4));
    work.entries.resize(static_cast<std::size_t>(n));
    work.reference = mode == "coarse-reference";
    fv_count_measured(&CoarseWork::run, &work);
    std::uint32_t best = 0xFFFFFFFFu, sum = 0;
    for (const CoarseCandidate &e : work.entries) {
      if (e.score < best) best = e.score;
      sum += e.score;
    }
    std::printf("%s among %d: best %u, score sum %u\n", mode.c_str(), n,
                static_cast<unsigned>(best), static_cast<unsigned>(sum));
    return 0;
  }

  return usage();
}
