// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Enrolment fusion: compares the three captures of one finger pairwise
// through the three stages and stores them, ordered, in one record.
#include "api/fusion.hpp"

#include <cstdint>
#include <cstring>

#include "base/matrix.hpp"
#include "base/template_layout.hpp"
#include "base/wipe.hpp"
#include "crypto/xor_scramble.hpp"
#include "fingervein/fingervein.h"
#include "method/compare/direction_compare.hpp"
#include "method/compare/skeleton_compare.hpp"
#include "method/compare/unpack.hpp"

namespace fv {

namespace {

constexpr std::size_t kTemplateBytes = kTemplateSize;
constexpr std::size_t kRecordBytes = kRecordSize;

// Decision distance of one pair: probe a, candidate b, aligned by the first
// and second stages.  False when memory runs out.
bool pair_distance(const std::uint8_t *a, const std::uint8_t *b, std::uint64_t *distance) {
  Alignment alignment = {0, 0};
  std::uint32_t score = 0;
  ColumnWindow window = {0, 0};  // written by the third stage, never read
  return compare_first(a, b, &alignment, &score) && compare_second(a, b, &alignment, &score) &&
         compare_third(a, b, &alignment, &window, distance);
}

}  // namespace

fv_fusion_rule fusion_rule(const PairDistances &d) {
  const std::uint64_t v[3] = {d.d12, d.d13, d.d23};
  std::int32_t above = 0;
  bool withinSecond = true;
  for (std::uint64_t x : v) {
    if (x > kFusionFirstLimit) ++above;
    if (x > kFusionSecondLimit) withinSecond = false;
  }
  // One poor pair is tolerated whatever its distance: the two other pairs
  // still tie each capture to the others.  Two or three middling pairs pass
  // only while none is beyond the second limit.
  if (above <= 1) return FV_FUSION_CLOSE;
  return withinSecond ? FV_FUSION_NEAR : FV_FUSION_FAR;
}

bool fusion_accepts(const PairDistances &d) { return fusion_rule(d) != FV_FUSION_FAR; }

FusionOrder fusion_order(const PairDistances &d) {
  // First the template shared by the two smallest distances, then its
  // partner in the smallest, then the remaining one; ties fall as below.
  if (d.d12 <= d.d13) {
    if (d.d12 > d.d23) return {{1, 2, 0}};
    if (d.d23 < d.d13) return {{1, 0, 2}};
    return {{0, 1, 2}};
  }
  if (d.d23 < d.d13) return {{2, 1, 0}};
  if (d.d12 <= d.d23) return {{0, 2, 1}};
  return {{2, 0, 1}};
}

void fusion_feature(std::uint8_t *template1, std::uint8_t *template2, std::uint8_t *template3,
                    std::uint8_t *record, const Diagnostics &out, FusionOutcome *outcome) {
  *outcome = FusionOutcome{};
  std::memset(record, 0, kRecordBytes);
  std::uint8_t *const t[3] = {template1, template2, template3};
  for (std::uint8_t *p : t)
    xor_scramble(p, static_cast<std::int32_t>(kTemplateBytes), kScrambleBody);

  // A blank capture carries no identity and must not become part of an
  // enrolment, however well the other two agree.
  for (std::int32_t k = 0; k < 3; ++k)
    if (!has_vein_pixel(t[k])) {
      outcome->status = FV_BLANK_CAPTURE;
      outcome->rule = FV_FUSION_BLANK;
      outcome->blank_capture = k + 1;
      return;
    }

  PairDistances &d = outcome->d;
  if (!pair_distance(t[0], t[1], &d.d12) || !pair_distance(t[0], t[2], &d.d13) ||
      !pair_distance(t[1], t[2], &d.d23)) {
    outcome->d = {0, 0, 0};
    outcome->status = FV_OUT_OF_MEMORY;
    return;
  }
  out.print("d12 = %lld\n", static_cast<long long>(d.d12));
  outcome->rule = fusion_rule(d);
  if (outcome->rule == FV_FUSION_FAR) return;

  outcome->order = fusion_order(d);
  for (std::size_t k = 0; k < 3; ++k) {
    std::uint8_t *slot = record + k * kTemplateBytes;
    std::memcpy(slot, t[outcome->order.source[k]], kTemplateBytes);
    xor_scramble(slot, static_cast<std::int32_t>(kTemplateBytes), kScrambleBody);
  }
  outcome->status = FV_OK;
}

namespace {

// True when the byte ranges [a, a + a_size) and [b, b + b_size) share a byte.
// Compared as addresses: the buffers may belong to unrelated objects.
bool overlap(const std::uint8_t *a, std::size_t a_size, const std::uint8_t *b, std::size_t b_size) {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + b_size && y < x + a_size;
}

}  // namespace

bool record_overlaps(const std::uint8_t *template1, const std::uint8_t *template2,
                     const std::uint8_t *template3, const std::uint8_t *record) {
  return overlap(template1, kTemplateBytes, record, kRecordBytes) ||
         overlap(template2, kTemplateBytes, record, kRecordBytes) ||
         overlap(template3, kTemplateBytes, record, kRecordBytes);
}

void fusion_feature_any(std::uint8_t *template1, std::uint8_t *template2, std::uint8_t *template3,
                        std::uint8_t *record, const Diagnostics &out, FusionOutcome *outcome) {
  *outcome = FusionOutcome{};
  std::uint8_t *const t[3] = {template1, template2, template3};
  // A record that shares bytes with a template could hold neither: refused
  // like a missing buffer, before anything is read or written.
  for (const std::uint8_t *p : t)
    if (overlap(p, kTemplateBytes, record, kRecordBytes)) {
      outcome->status = FV_INVALID_ARGUMENT;
      return;
    }

  const bool aliased = overlap(t[0], kTemplateBytes, t[1], kTemplateBytes) ||
                       overlap(t[0], kTemplateBytes, t[2], kTemplateBytes) ||
                       overlap(t[1], kTemplateBytes, t[2], kTemplateBytes);
  if (!aliased) {
    fusion_feature(template1, template2, template3, record, out, outcome);
    return;
  }

  // One buffer passed for two arguments (or buffers that overlap): the set
  // is fused as if each argument were a copy of its own, and each copy is
  // written back unscrambled.  A buffer given twice thus ends unscrambled
  // once, as either copy would; where two arguments only partly overlap,
  // the shared bytes end as the later argument's copy.
  Buffer<std::uint8_t> copies(3 * kTemplateBytes);
  if (!copies.ok()) {
    // No memory for the copies: rejected with an all-zero record, and every
    // buffer that is passed whole (once or more) is unscrambled once; partly
    // overlapping buffers are left as they came.
    std::memset(record, 0, kRecordBytes);
    for (std::size_t k = 0; k < 3; ++k) {
      bool first = true, partial = false;
      for (std::size_t j = 0; j < 3; ++j) {
        if (j == k) continue;
        if (t[j] == t[k]) {
          first = first && k < j;
        } else if (overlap(t[j], kTemplateBytes, t[k], kTemplateBytes)) {
          partial = true;
        }
      }
      if (first && !partial)
        xor_scramble(t[k], static_cast<std::int32_t>(kTemplateBytes), kScrambleBody);
    }
    outcome->status = FV_OUT_OF_MEMORY;
    return;
  }
  std::uint8_t *const c[3] = {copies.get(), copies.get() + kTemplateBytes,
                              copies.get() + 2 * kTemplateBytes};
  for (std::size_t k = 0; k < 3; ++k) std::memcpy(c[k], t[k], kTemplateBytes);
  fusion_feature(c[0], c[1], c[2], record, out, outcome);
  for (std::size_t k = 0; k < 3; ++k) std::memcpy(t[k], c[k], kTemplateBytes);
}

void fuse_read_only(const std::uint8_t *template1, const std::uint8_t *template2,
                    const std::uint8_t *template3, std::uint8_t *record, const Diagnostics &out,
                    FusionOutcome *outcome) {
  *outcome = FusionOutcome{};
  const std::uint8_t *const t[3] = {template1, template2, template3};
  for (const std::uint8_t *p : t)
    if (overlap(p, kTemplateBytes, record, kRecordBytes)) {
      outcome->status = FV_INVALID_ARGUMENT;
      return;
    }
  Buffer<std::uint8_t> copies(3 * kTemplateBytes);
  if (!copies.ok()) {
    // What VynorFusionFeature leaves when it runs out of memory.
    std::memset(record, 0, kRecordBytes);
    outcome->status = FV_OUT_OF_MEMORY;
    return;
  }
  std::uint8_t *const c = copies.get();
  for (std::size_t k = 0; k < 3; ++k) std::memcpy(c + k * kTemplateBytes, t[k], kTemplateBytes);
  fusion_feature(c, c + kTemplateBytes, c + 2 * kTemplateBytes, record, out, outcome);
  // The copies hold the captures unscrambled.
  wipe(c, 3 * kTemplateBytes);
}

}  // namespace fv

extern "C" {

int32_t VynorFusionFeature(uint8_t *template1, uint8_t *template2, uint8_t *template3,
                           uint8_t *record) {
  // Missing buffers: nothing is unscrambled and nothing is written.
  if (template1 == nullptr || template2 == nullptr || template3 == nullptr || record == nullptr)
    return 1;
  fv::FusionOutcome outcome;
  fv::fusion_feature_any(template1, template2, template3, record, fv::Diagnostics::current(),
                         &outcome);
  return outcome.status == FV_OK ? 0 : 1;
}

}  // extern "C"
