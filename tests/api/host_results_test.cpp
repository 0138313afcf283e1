// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The host interface's results against their twins of fingervein.h: the same
// decision, record and template bytes on generated captures and on random
// galleries full of ties, whatever the thread count or the split of the
// gallery; details that agree with the comparison stages; what the fv_
// calls refuse where their twins answer (probes and fusion templates that
// are not templates, one capture given twice, candidates of no record);
// refused arguments, each named by the thread's message; and running out
// of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "api/synthetic_template.hpp"
#include "fingervein/fingervein.h"
#include "fingervein/host.h"
#include "fingervein/template_layout.h"
#include "process/coarse_threads.hpp"
#include "process/match_cascade.hpp"
#include "support/alloc_fault.hpp"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rng = std::mt19937;
using fv_synth::Planes;

constexpr std::size_t kTemplate = FV_TEMPLATE_SIZE;
constexpr std::size_t kRecord = FV_RECORD_SIZE;

// The lines go nowhere while a test runs.
class HostResults : public testing::Test {
 protected:
  void SetUp() override { fv_set_diagnostics(fv_diagnostics_discard, nullptr); }
  void TearDown() override { fv_set_diagnostics(nullptr, nullptr); }
};

Bytes image(int finger, int capture) {
  return fv_test::draw_finger(fv_test::kFingerWidth, fv_test::kFingerHeight, finger, capture);
}

Bytes extracted(int finger, int capture) {
  const Bytes img = image(finger, capture);
  Bytes t(kTemplate, 0);
  EXPECT_EQ(
      VynorImgExtractFeature(img.data(), fv_test::kFingerWidth, fv_test::kFingerHeight, t.data()),
      0);
  return t;
}

Bytes blank_template() {
  Bytes t(kTemplate, 0);
  const Bytes flat(static_cast<std::size_t>(fv_test::kFingerWidth * fv_test::kFingerHeight), 90);
  VynorImgExtractFeature(flat.data(), fv_test::kFingerWidth, fv_test::kFingerHeight, t.data());
  return t;
}

Bytes clear(const std::uint8_t *stored) {
  Bytes t(kTemplate);
  XorEncryptDecrypt2(stored, t.data(), static_cast<std::int32_t>(kTemplate), 2);
  return t;
}

// Decision distance of two unscrambled templates (fusion's pair measure).
std::uint64_t pair_distance(const Bytes &a, const Bytes &b) {
  return fv_test::pair_distance(a.data(), b.data());
}

struct Twin {
  std::int32_t result;
  std::int32_t match;
};

Twin match_twin(const Bytes &probe, const Bytes &records, std::int32_t count) {
  Twin t{-1, -5};
  t.result =
      VynorMatchFeature(probe.data(), count > 0 ? records.data() : nullptr, count, &t.match, 0);
  return t;
}

// What a result must say about itself: the decision distance is the
// smallest computed one, and it decides.
void expect_consistent(fv_status status, const fv_match_result &r, const std::string &what) {
  if (r.decisions == 0) {
    EXPECT_NE(status, FV_OK) << what;
    return;
  }
  ASSERT_TRUE(r.decisions == 1 || r.decisions == 3) << what;
  EXPECT_EQ(r.decisions == 1, r.decision[0] > FV_REJECT_FIRST_LIMIT) << what;
  std::uint64_t least = r.decision[0];
  for (int t = 1; t < r.decisions; ++t) least = r.decision[t] < least ? r.decision[t] : least;
  EXPECT_EQ(r.distance, least) << what;
  EXPECT_EQ(status == FV_OK, r.distance <= FV_MATCH_LIMIT) << what;
  EXPECT_LE(r.best_coarse_score, r.coarse_score) << what;
  EXPECT_GE(r.candidates, 1) << what;
  EXPECT_LE(r.candidates, FV_MAX_CANDIDATES) << what;
}

// The status and this thread's message of a call.
void expect_refusal(fv_status got, fv_status want, const std::string &message,
                    const std::string &what) {
  EXPECT_EQ(got, want) << what << ": " << fv_last_error();
  EXPECT_NE(std::string(fv_last_error()).find(message), std::string::npos)
      << what << ": \"" << fv_last_error() << "\" does not say \"" << message << "\"";
}

// ------------------------------------------------------------ extraction

TEST_F(HostResults, ExtractWritesTheSameTemplateAndSaysWhenItIsBlank) {
  struct Case {
    const char *name;
    Bytes pixels;
    std::int32_t width, height;
    fv_status want;
    const char *message;
  };
  const Case cases[] = {
      {"finger", image(4, 1), fv_test::kFingerWidth, fv_test::kFingerHeight, FV_OK, ""},
      {"flat grey", Bytes(320 * 120, 90), 320, 120, FV_BLANK_CAPTURE, "image: no vein pixel"},
      {"smallest size", Bytes(81 * 33, 7), 81, 33, FV_BLANK_CAPTURE, "image: no vein pixel"},
      {"too narrow", Bytes(80 * 40, 7), 80, 40, FV_INVALID_ARGUMENT, "width: 80 is below 81"},
      {"too low", Bytes(100 * 32, 7), 100, 32, FV_INVALID_ARGUMENT, "height: 32 is below 33"},
      {"negative", Bytes(16, 7), -81, 40, FV_INVALID_ARGUMENT, "width: -81 is below 81"},
  };
  for (const Case &c : cases) {
    Bytes twin(kTemplate, 0x5A), host(kTemplate, 0x5A);
    const std::int32_t rc = VynorImgExtractFeature(c.pixels.data(), c.width, c.height, twin.data());
    expect_refusal(fv_extract(c.pixels.data(), c.width, c.height, host.data()), c.want, c.message,
                   c.name);
    EXPECT_EQ(rc, c.want == FV_OK || c.want == FV_BLANK_CAPTURE ? 0 : 1) << c.name;
    EXPECT_EQ(host, twin) << c.name;
  }
  Bytes t(kTemplate);
  expect_refusal(fv_extract(nullptr, 320, 120, t.data()), FV_INVALID_ARGUMENT,
                 "image: null pointer", "no image");
  expect_refusal(fv_extract(image(1, 1).data(), 320, 120, nullptr), FV_INVALID_ARGUMENT,
                 "template_out: null pointer", "no template");
}

// --------------------------------------------------------------- fusion

TEST_F(HostResults, FuseDecidesAsTheTwinAndSaysWhy) {
  const Bytes f1[3] = {extracted(1, 0), extracted(1, 1), extracted(1, 2)};
  const Bytes f2 = extracted(2, 1), f5 = extracted(5, 4), blank = blank_template();
  struct Case {
    const char *name;
    const Bytes *t[3];
    fv_status want;
    std::int32_t blank_capture;
  };
  const Case cases[] = {
      {"one finger", {&f1[0], &f1[1], &f1[2]}, FV_OK, 0},
      {"one finger, other order", {&f1[2], &f1[0], &f1[1]}, FV_OK, 0},
      {"three fingers", {&f1[0], &f2, &f5}, FV_REJECTED, 0},
      {"blank first", {&blank, &f1[1], &f1[2]}, FV_BLANK_CAPTURE, 1},
      {"blank last", {&f1[0], &f1[1], &blank}, FV_BLANK_CAPTURE, 3},
      {"far capture blank second", {&f5, &blank, &f1[2]}, FV_BLANK_CAPTURE, 2},
  };
  for (const Case &c : cases) {
    Bytes a = *c.t[0], b = *c.t[1], d = *c.t[2];
    Bytes twin(kRecord, 0x33), host(kRecord, 0x33);
    const std::int32_t rc = VynorFusionFeature(a.data(), b.data(), d.data(), twin.data());
    fv_fusion_result r;
    EXPECT_EQ(fv_fuse(c.t[0]->data(), c.t[1]->data(), c.t[2]->data(), host.data(), &r), c.want)
        << c.name;
    EXPECT_EQ(rc, c.want == FV_OK ? 0 : 1) << c.name;
    EXPECT_EQ(host, twin) << c.name;
    EXPECT_EQ(r.blank_capture, c.blank_capture) << c.name;
    if (c.want == FV_BLANK_CAPTURE) {
      EXPECT_EQ(r.rule, FV_FUSION_BLANK) << c.name;
      EXPECT_EQ(r.d12 | r.d13 | r.d23, 0u) << c.name;
      continue;
    }
    // The distances are the pairs' own, in order (1, 2), (1, 3), (2, 3).
    const Bytes ca = clear(c.t[0]->data()), cb = clear(c.t[1]->data()), cc = clear(c.t[2]->data());
    EXPECT_EQ(r.d12, pair_distance(ca, cb)) << c.name;
    EXPECT_EQ(r.d13, pair_distance(ca, cc)) << c.name;
    EXPECT_EQ(r.d23, pair_distance(cb, cc)) << c.name;
    int far = 0, beyond = 0;
    for (std::uint64_t x : {r.d12, r.d13, r.d23}) {
      far += x > FV_FUSION_FIRST_LIMIT;
      beyond += x > FV_FUSION_SECOND_LIMIT;
    }
    const int rule = far <= 1 ? FV_FUSION_CLOSE : beyond == 0 ? FV_FUSION_NEAR : FV_FUSION_FAR;
    EXPECT_EQ(r.rule, rule) << c.name;
    if (c.want != FV_OK) {
      EXPECT_EQ(r.order[0] | r.order[1] | r.order[2], 0) << c.name;
      continue;
    }
    // Each slot of the record holds the capture the order names.
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(r.order[k] >= 1 && r.order[k] <= 3) << c.name;
      EXPECT_EQ(std::memcmp(host.data() + k * kTemplate, c.t[r.order[k] - 1]->data(), kTemplate), 0)
          << c.name << " slot " << k;
    }
  }
}

// One capture given twice, or a template that is not one: the twin fuses or
// compares them as captures, the host interface refuses them unread by the
// stages, with an all-zero record, and its inputs stay as they were.
TEST_F(HostResults, FuseRefusesWhatIsNotThreeCaptures) {
  const Bytes a = extracted(3, 0), b = extracted(3, 1), c = extracted(3, 2);
  Bytes a_again = a;  // the same capture, other bytes where the library never writes
  for (std::size_t k = 2; k < 8; ++k) a_again[k] = static_cast<std::uint8_t>(k);
  Bytes bad_crc = b, no_marker = c;
  bad_crc[3000] ^= 0x10;
  no_marker[5775] = 0;
  struct Case {
    const char *name;
    const Bytes *t[3];
    fv_status want;
    std::int32_t same[2];
    const char *message;
  };
  const Case cases[] = {
      {"one buffer three times", {&a, &a, &a}, FV_SAME_CAPTURE, {1, 2}, "template1 and template2"},
      {"a copy third", {&a, &b, &a_again}, FV_SAME_CAPTURE, {1, 3}, "template1 and template3"},
      {"the last two", {&c, &b, &b}, FV_SAME_CAPTURE, {2, 3}, "template2 and template3"},
      {"wrong CRC", {&a, &bad_crc, &c}, FV_CORRUPT_TEMPLATE, {0, 0}, "template2: wrong CRC"},
      {"no tail marker",
       {&a, &b, &no_marker},
       FV_CORRUPT_TEMPLATE,
       {0, 0},
       "template3: no tail marker"},
  };
  for (const Case &k : cases) {
    Bytes record(kRecord, 0x33);
    const Bytes before[3] = {*k.t[0], *k.t[1], *k.t[2]};
    fv_fusion_result r;
    expect_refusal(fv_fuse(k.t[0]->data(), k.t[1]->data(), k.t[2]->data(), record.data(), &r),
                   k.want, k.message, k.name);
    EXPECT_EQ(record, Bytes(kRecord, 0)) << k.name;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(*k.t[j], before[j]) << k.name;
    EXPECT_EQ(r.rule, k.want == FV_SAME_CAPTURE ? FV_FUSION_SAME_CAPTURE : FV_FUSION_NOT_DECIDED)
        << k.name;
    EXPECT_EQ(r.same[0], k.same[0]) << k.name;
    EXPECT_EQ(r.same[1], k.same[1]) << k.name;
    EXPECT_EQ(r.d12 | r.d13 | r.d23, 0u) << k.name;
  }
  // The twin fuses one capture given three times, at a distance of 0.
  Bytes x = a, y = a, z = a, record(kRecord);
  EXPECT_EQ(VynorFusionFeature(x.data(), y.data(), z.data(), record.data()), 0);

  fv_fusion_result r;
  expect_refusal(fv_fuse(a.data(), nullptr, c.data(), record.data(), &r), FV_INVALID_ARGUMENT,
                 "template2: null pointer", "no template 2");
  EXPECT_EQ(r.rule, FV_FUSION_NOT_DECIDED);
  expect_refusal(fv_fuse(a.data(), b.data(), c.data(), nullptr, &r), FV_INVALID_ARGUMENT,
                 "record: null pointer", "no record");
  Bytes shared(kRecord + kTemplate);
  std::memcpy(shared.data(), a.data(), kTemplate);
  const Bytes shared_before = shared;
  expect_refusal(fv_fuse(shared.data(), b.data(), c.data(), shared.data() + 100, &r),
                 FV_INVALID_ARGUMENT, "record: shares bytes", "overlapping record");
  EXPECT_EQ(shared, shared_before);
}

// -------------------------------------------------------- identification

// Random galleries: a pool of records (recaptures of the probe's finger,
// other fingers, SmallFeatures near the probe's at many distances, copies
// of one another) drawn with repetition, so that coarse scores tie often
// and the sort's tie order decides which records go on.
struct RandomGallery {
  Bytes probe;
  Bytes records;
  std::int32_t count;
};

RandomGallery random_gallery(Rng &rng, std::int32_t count) {
  const Planes finger = fv_synth::finger(rng());
  Planes probe = fv_synth::recapture(finger, static_cast<int>(rng() % 3) - 1, 1, rng());
  probe.vein[0] = 1;
  const Planes other = fv_synth::finger(rng());
  std::vector<Bytes> pool;
  for (int k = 0; k < 12; ++k) {
    const bool genuine = k % 3 == 0;
    Planes t1 = genuine ? fv_synth::recapture(finger, 1, -1, rng()) : fv_synth::finger(rng());
    const unsigned noise = 150 + rng() % 850;
    for (std::size_t i = 0; i < t1.small.size(); ++i)
      t1.small[i] = rng() % 1000 < noise ? static_cast<std::uint8_t>(rng() % 8) : probe.small[i];
    pool.push_back(fv_synth::record_of(t1, genuine ? finger : other, other));
  }
  RandomGallery g{fv_synth::template_of(probe), {}, count};
  for (std::int32_t i = 0; i < count; ++i) {
    const Bytes &r = pool[rng() % pool.size()];
    g.records.insert(g.records.end(), r.begin(), r.end());
  }
  return g;
}

// Identification of the gallery split into parts: the coarse scores of each
// part (from the records, or every other part from its SmallFeatures alone,
// as a host holds them that keeps only those in memory), the candidates
// from all scores, the rest on the fetched records.
fv_status split_identify(const Bytes &probe, const Bytes &records, std::int32_t count,
                         const std::vector<std::int32_t> &cuts, fv_match_result *r) {
  std::vector<std::uint32_t> scores(static_cast<std::size_t>(count));
  std::int32_t from = 0;
  for (std::size_t p = 0; p <= cuts.size(); ++p) {
    const std::int32_t to = p < cuts.size() ? cuts[p] : count;
    fv_status s;
    if (p % 2 == 0) {
      s = fv_coarse_scores(probe.data(), records.data() + from * kRecord, to - from,
                           scores.data() + from);
    } else {
      Bytes small;
      for (std::int32_t i = from; i < to; ++i) {
        const auto at = records.begin() + i * kRecord + FV_TEMPLATE_SMALL_FEATURE_OFFSET;
        small.insert(small.end(), at, at + FV_SMALL_FEATURE_SIZE);
      }
      s = fv_coarse_scores_small(probe.data(), small.data(), to - from, scores.data() + from);
    }
    if (s != FV_OK) return s;
    from = to;
  }
  fv_candidate candidates[FV_MAX_CANDIDATES];
  std::int32_t k = -1;
  const fv_status s = fv_select_candidates(scores.data(), count, candidates, &k);
  if (s != FV_OK) return s;
  Bytes fetched;
  for (std::int32_t j = 0; j < k; ++j) {
    const std::uint8_t *rec = records.data() + (candidates[j].record - 1u) * kRecord;
    fetched.insert(fetched.end(), rec, rec + kRecord);
  }
  return fv_identify_candidates(probe.data(), fetched.data(), candidates, k, count, r);
}

TEST_F(HostResults, IdentifyDecidesAsTheTwinOnRandomGalleriesWhateverTheThreadsOrSplit) {
  Rng rng(2024);
  int matched = 0, refused = 0;
  const std::int32_t sizes[] = {1, 2, 7, 40, 600, 1500, 2600};
  for (const std::int32_t count : sizes) {
    for (int rep = 0; rep < fv_test::repeat(count > 1000 ? 2 : 4); ++rep) {
      const RandomGallery g = random_gallery(rng, count);
      const std::string what = std::to_string(count) + " records #" + std::to_string(rep);
      const Twin twin = match_twin(g.probe, g.records, count);
      fv_match_result one;
      const fv_status status = fv_identify(g.probe.data(), g.records.data(), count, 1, &one);
      EXPECT_EQ(status == FV_OK ? 0 : 1, twin.result) << what;
      ASSERT_TRUE(status == FV_OK || status == FV_NO_MATCH) << what;
      if (status == FV_OK) {
        EXPECT_EQ(one.record, twin.match) << what;
      }
      expect_consistent(status, one, what);
      matched += status == FV_OK;
      refused += status == FV_NO_MATCH && one.record != 0;

      // The details agree with the stages: the record's coarse score, and
      // its decision distances, which its verification recomputes.
      ASSERT_GE(one.record, 1) << what;
      const Bytes rec(g.records.begin() + (one.record - 1) * static_cast<std::ptrdiff_t>(kRecord),
                      g.records.begin() + one.record * static_cast<std::ptrdiff_t>(kRecord));
      std::uint32_t coarse = 0;
      CompareZero(clear(g.probe.data()).data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET,
                  clear(rec.data()).data() + FV_TEMPLATE_SMALL_FEATURE_OFFSET, &coarse);
      EXPECT_EQ(one.coarse_score, coarse) << what;
      fv_match_result v;
      const fv_status vs = fv_verify(g.probe.data(), rec.data(), &v);
      EXPECT_EQ(vs, status) << what;
      EXPECT_EQ(v.decisions, one.decisions) << what;
      EXPECT_EQ(std::memcmp(v.decision, one.decision, sizeof v.decision), 0) << what;

      for (const std::int32_t threads : {2, 3, 4, 64}) {
        fv_match_result r;
        EXPECT_EQ(fv_identify(g.probe.data(), g.records.data(), count, threads, &r), status)
            << what << ", " << threads << " threads";
        EXPECT_EQ(std::memcmp(&r, &one, sizeof r), 0) << what << ", " << threads << " threads";
      }
      const std::vector<std::int32_t> splits[] = {
          {},
          {count / 3, count / 3, 2 * count / 3},
          {0, count / 2 + 1 > count ? count : count / 2 + 1}};
      for (const std::vector<std::int32_t> &cuts : splits) {
        fv_match_result r;
        EXPECT_EQ(split_identify(g.probe, g.records, count, cuts, &r), status) << what;
        EXPECT_EQ(std::memcmp(&r, &one, sizeof r), 0) << what << ", split in " << cuts.size() + 1;
      }
      if (HasFailure()) return;
    }
  }
  // The galleries gave matches and records that reached the last stage and
  // failed, so both answers were compared.
  EXPECT_GT(matched, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(HostResults, IdentifyOnCapturesAndBlankProbes) {
  const Bytes f1[4] = {extracted(1, 0), extracted(1, 1), extracted(1, 2), extracted(1, 4)};
  Bytes gallery(kRecord);
  ASSERT_EQ(fv_fuse(f1[0].data(), f1[1].data(), f1[2].data(), gallery.data(), nullptr), FV_OK);
  Bytes other(kRecord);
  const Bytes f2[3] = {extracted(2, 0), extracted(2, 1), extracted(2, 2)};
  ASSERT_EQ(fv_fuse(f2[0].data(), f2[1].data(), f2[2].data(), other.data(), nullptr), FV_OK);
  gallery.insert(gallery.begin(), other.begin(), other.end());

  fv_match_result r;
  EXPECT_EQ(fv_identify(f1[3].data(), gallery.data(), 2, 1, &r), FV_OK);
  EXPECT_EQ(r.record, 2);
  EXPECT_EQ(match_twin(f1[3], gallery, 2).match, 2);
  expect_consistent(FV_OK, r, "genuine probe");

  // A blank probe is never compared: no record, no distance, for every way
  // of asking.
  const Bytes blank = blank_template();
  EXPECT_EQ(match_twin(blank, gallery, 2).result, 1);
  EXPECT_EQ(fv_identify(blank.data(), gallery.data(), 2, 4, &r), FV_BLANK_CAPTURE);
  EXPECT_EQ(r.record, 0);
  EXPECT_EQ(r.decisions, 0);
  EXPECT_EQ(fv_verify(blank.data(), gallery.data(), &r), FV_BLANK_CAPTURE);
  std::uint32_t scores[2] = {7, 7};
  EXPECT_EQ(fv_coarse_scores(blank.data(), gallery.data(), 2, scores), FV_BLANK_CAPTURE);
  EXPECT_EQ(scores[0], 7u);
  const fv_candidate cands[2] = {{0, 1}, {0, 2}};
  EXPECT_EQ(fv_identify_candidates(blank.data(), gallery.data(), cands, 2, 2, &r),
            FV_BLANK_CAPTURE);
}

// A probe that is not a template: the twin compares it as a capture (random
// bytes are "no match", a damaged genuine probe may still match); every fv_ way of asking refuses
// it before comparing anything, and the message says what is wrong with it.
TEST_F(HostResults, IdentifyRefusesAProbeThatIsNotATemplate) {
  const Bytes f1[3] = {extracted(1, 0), extracted(1, 1), extracted(1, 2)};
  Bytes gallery(kRecord);
  ASSERT_EQ(fv_fuse(f1[0].data(), f1[1].data(), f1[2].data(), gallery.data(), nullptr), FV_OK);
  Rng rng(5);
  Bytes random(kTemplate), changed = extracted(1, 3), unframed = extracted(1, 3);
  for (std::uint8_t &b : random) b = static_cast<std::uint8_t>(rng());
  changed[700] ^= 0x01;
  unframed[0] = 0;
  struct Case {
    const char *name;
    Bytes probe;
    std::int32_t twin;  // what VynorMatchFeature answers: it does not look
    const char *message;
  };
  const Case cases[] = {
      {"random bytes", random, 1, "probe: no head marker"},
      {"zeros", Bytes(kTemplate, 0), 1, "probe: no head marker"},
      {"'x' bytes", Bytes(kTemplate, 'x'), 1, "probe: no head marker"},
      {"one bit changed", changed, 0, "probe: wrong CRC"},
      {"head marker lost", unframed, 0, "probe: no head marker"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(match_twin(c.probe, gallery, 1).result, c.twin) << c.name;
    fv_match_result r;
    expect_refusal(fv_identify(c.probe.data(), gallery.data(), 1, 1, &r), FV_CORRUPT_TEMPLATE,
                   c.message, c.name);
    EXPECT_EQ(r.record | r.decisions, 0) << c.name;
    expect_refusal(fv_identify(c.probe.data(), nullptr, 0, 1, &r), FV_CORRUPT_TEMPLATE, c.message,
                   c.name);
    expect_refusal(fv_verify(c.probe.data(), gallery.data(), &r), FV_CORRUPT_TEMPLATE, c.message,
                   c.name);
    std::uint32_t score = 7;
    expect_refusal(fv_coarse_scores(c.probe.data(), nullptr, 0, &score), FV_CORRUPT_TEMPLATE,
                   c.message, c.name);
    expect_refusal(fv_coarse_scores(c.probe.data(), gallery.data(), 1, &score), FV_CORRUPT_TEMPLATE,
                   c.message, c.name);
    EXPECT_EQ(score, 7u) << c.name;
    const fv_candidate one = {0, 1};
    expect_refusal(fv_identify_candidates(c.probe.data(), gallery.data(), &one, 1, 1, &r),
                   FV_CORRUPT_TEMPLATE, c.message, c.name);
  }
}

TEST_F(HostResults, RefusedArgumentsAreNamed) {
  const Bytes probe = extracted(1, 3);
  const Bytes records(2 * kRecord, 0);
  fv_match_result r;
  std::uint32_t scores[2] = {0, 0};
  fv_candidate cands[FV_MAX_CANDIDATES] = {};
  std::int32_t k = -1;
  const std::uint8_t *p = probe.data(), *g = records.data();
  struct Case {
    const char *name;
    std::function<fv_status()> call;
    fv_status want;
    const char *message;
  };
  // An empty gallery is no match, as VynorMatchFeature says; everything else
  // here is an argument error that names the argument.
  const auto candidate = [&](std::uint32_t number) {
    fv_candidate c[2] = {{0, 1}, {0, number}};
    return fv_identify_candidates(p, g, c, 2, 2, &r);
  };
  const Case cases[] = {
      {"empty gallery", [&] { return fv_identify(p, nullptr, 0, 1, &r); }, FV_NO_MATCH, "empty"},
      {"empty gallery, records", [&] { return fv_identify(p, g, 0, 1, &r); }, FV_NO_MATCH, "empty"},
      {"no probe", [&] { return fv_identify(nullptr, g, 2, 1, &r); }, FV_INVALID_ARGUMENT,
       "probe: null pointer"},
      {"no records", [&] { return fv_identify(p, nullptr, 2, 1, &r); }, FV_INVALID_ARGUMENT,
       "records: null pointer with count 2"},
      {"negative count", [&] { return fv_identify(p, g, -1, 1, &r); }, FV_INVALID_ARGUMENT,
       "count: -1 is negative"},
      {"negative threads", [&] { return fv_identify(p, g, 2, -1, &r); }, FV_INVALID_ARGUMENT,
       "threads: -1 is negative"},
      {"no result", [&] { return fv_identify(p, g, 2, 1, nullptr); }, FV_INVALID_ARGUMENT,
       "result: null pointer"},
      {"verify, no record", [&] { return fv_verify(p, nullptr, &r); }, FV_INVALID_ARGUMENT,
       "record: null pointer"},
      {"verify, no probe", [&] { return fv_verify(nullptr, g, nullptr); }, FV_INVALID_ARGUMENT,
       "probe: null pointer"},
      {"scores of nothing", [&] { return fv_coarse_scores(p, nullptr, 0, scores); }, FV_OK, ""},
      {"scores, no records", [&] { return fv_coarse_scores(p, nullptr, 2, scores); },
       FV_INVALID_ARGUMENT, "records: null pointer"},
      {"scores, negative count", [&] { return fv_coarse_scores(p, g, -2, scores); },
       FV_INVALID_ARGUMENT, "count: -2 is negative"},
      {"scores, nowhere", [&] { return fv_coarse_scores(p, g, 2, nullptr); }, FV_INVALID_ARGUMENT,
       "scores: null pointer"},
      {"small scores of nothing", [&] { return fv_coarse_scores_small(p, nullptr, 0, scores); },
       FV_OK, ""},
      {"small scores, no planes", [&] { return fv_coarse_scores_small(p, nullptr, 2, scores); },
       FV_INVALID_ARGUMENT, "small_features: null pointer with count 2"},
      {"small scores, negative count", [&] { return fv_coarse_scores_small(p, g, -1, scores); },
       FV_INVALID_ARGUMENT, "count: -1 is negative"},
      {"select from nothing", [&] { return fv_select_candidates(nullptr, 0, cands, &k); },
       FV_NO_MATCH, "empty"},
      {"select, no scores", [&] { return fv_select_candidates(nullptr, 3, cands, &k); },
       FV_INVALID_ARGUMENT, "scores: null pointer with count 3"},
      {"select, nowhere", [&] { return fv_select_candidates(scores, 2, nullptr, &k); },
       FV_INVALID_ARGUMENT, "candidates: null pointer"},
      {"select, negative", [&] { return fv_select_candidates(scores, -1, cands, &k); },
       FV_INVALID_ARGUMENT, "count: -1 is negative"},
      {"no candidate", [&] { return fv_identify_candidates(p, g, cands, 0, 2, &r); },
       FV_INVALID_ARGUMENT, "k: 0 is outside 1..20"},
      {"negative k", [&] { return fv_identify_candidates(p, g, cands, -1, 2, &r); },
       FV_INVALID_ARGUMENT, "k: -1 is outside 1..20"},
      {"21 candidates", [&] { return fv_identify_candidates(p, g, cands, 21, 30, &r); },
       FV_INVALID_ARGUMENT, "k: 21 is outside 1..20"},
      {"fewer records than k", [&] { return fv_identify_candidates(p, g, cands, 2, 1, &r); },
       FV_INVALID_ARGUMENT, "count: 1 records, fewer than k (2)"},
      {"candidates, no result", [&] { return fv_identify_candidates(p, g, cands, 1, 2, nullptr); },
       FV_INVALID_ARGUMENT, "result: null pointer"},
      {"record 0", [&] { return candidate(0); }, FV_INVALID_ARGUMENT,
       "candidates[1]: record 0 is outside 1..2"},
      {"record -1", [&] { return candidate(0xFFFFFFFFu); }, FV_INVALID_ARGUMENT,
       "candidates[1]: record -1 is outside 1..2"},
      {"record -2147483648", [&] { return candidate(0x80000000u); }, FV_INVALID_ARGUMENT,
       "candidates[1]: record -2147483648 is outside 1..2"},
      {"record beyond the gallery", [&] { return candidate(3); }, FV_INVALID_ARGUMENT,
       "candidates[1]: record 3 is outside 1..2"},
  };
  for (const Case &c : cases) expect_refusal(c.call(), c.want, c.message, c.name);
}

// ---------------------------------------------------------------- threads

// A thread start that fails from the n-th thread on.
std::int32_t g_starts_allowed = 0;
int failing_start(pthread_t *thread, const pthread_attr_t *attr, void *(*run)(void *), void *arg) {
  if (g_starts_allowed-- <= 0) return 11;  // EAGAIN
  return pthread_create(thread, attr, run, arg);
}

TEST(CoarseThreads, PartsAndThreadsThatCannotStartChangeNoScore) {
  EXPECT_EQ(fv::coarse_parts(100, 8), 1);
  EXPECT_EQ(fv::coarse_parts(1023, 4), 1);
  EXPECT_EQ(fv::coarse_parts(1024, 4), 2);
  EXPECT_EQ(fv::coarse_parts(10000, 4), 4);
  EXPECT_EQ(fv::coarse_parts(1 << 20, 1000), fv::kMaxCoarseThreads);
  EXPECT_EQ(fv::coarse_parts(5000, 0), 1);

  Rng rng(31);
  const RandomGallery g = random_gallery(rng, 2100);
  const Bytes probe = clear(g.probe.data());
  std::vector<CoarseCandidate> want(2100), got(2100);
  fv::coarse_scores(probe.data(), g.records.data(), g.count, want.data());
  for (const std::int32_t allowed : {0, 1, 2, 3}) {
    g_starts_allowed = allowed;
    std::fill(got.begin(), got.end(), CoarseCandidate{0, 0});
    const std::int32_t ran = fv::coarse_scores_threaded(probe.data(), g.records.data(), g.count,
                                                        got.data(), 4, failing_start);
    EXPECT_EQ(ran, 1 + allowed);
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i].score, want[i].score) << allowed << " threads started, record " << i;
      ASSERT_EQ(got[i].recordNumber, want[i].recordNumber) << allowed << " started, record " << i;
    }
  }
}

// ------------------------------------------------------- out of memory

TEST_F(HostResults, RunningOutOfMemoryIsAStatus) {
  if (!fv_test::fault_injection_available()) GTEST_SKIP() << "no allocation faults here";
  const Bytes f[4] = {extracted(1, 0), extracted(1, 1), extracted(1, 2), extracted(1, 3)};
  Bytes enrolled(kRecord), record(kRecord);
  ASSERT_EQ(fv_fuse(f[0].data(), f[1].data(), f[2].data(), enrolled.data(), nullptr), FV_OK);
  const Bytes img = image(1, 3);
  auto each_failure = [](const char *what, auto &&call, fv_status ok) {
    fv_status status = FV_INVALID_ARGUMENT;
    fv_test::AllocRun run = fv_test::run_with_failed_allocation(-1, [&] { status = call(); });
    ASSERT_EQ(status, ok) << what;
    for (std::int64_t n : fv_test::fault_points(run.calls, 6, fv_test::repeat(20))) {
      run = fv_test::run_with_failed_allocation(n, [&] { status = call(); });
      ASSERT_TRUE(run.injected) << what << ", allocation " << n;
      EXPECT_EQ(status, FV_OUT_OF_MEMORY) << what << ", allocation " << n;
      EXPECT_EQ(run.live, 0) << what << ", allocation " << n;
    }
  };
  Bytes t(kTemplate);
  each_failure(
      "extract",
      [&] {
        return fv_extract(img.data(), fv_test::kFingerWidth, fv_test::kFingerHeight, t.data());
      },
      FV_OK);
  each_failure(
      "fuse",
      [&] { return fv_fuse(f[0].data(), f[1].data(), f[2].data(), record.data(), nullptr); },
      FV_OK);
  fv_match_result r;
  each_failure(
      "identify", [&] { return fv_identify(f[3].data(), enrolled.data(), 1, 1, &r); }, FV_OK);
  std::uint32_t score = 0;
  each_failure(
      "coarse scores", [&] { return fv_coarse_scores(f[3].data(), enrolled.data(), 1, &score); },
      FV_OK);
  fv_candidate c[FV_MAX_CANDIDATES];
  std::int32_t k = 0;
  each_failure(
      "candidates", [&] { return fv_select_candidates(&score, 1, c, &k); }, FV_OK);
}

}  // namespace
