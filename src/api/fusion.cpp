// Enrolment fusion: compares the three captures of one finger pairwise
// through the three stages and stores them, ordered, in one record.
#include "api/fusion.hpp"

#include <cstring>

#include "base/template_layout.hpp"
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

}  // namespace fv

extern "C" {

int32_t VynorFusionFeature(uint8_t *template1, uint8_t *template2, uint8_t *template3,
                           uint8_t *record) {
  // Missing buffers: nothing is unscrambled and nothing is written.
  if (template1 == nullptr || template2 == nullptr || template3 == nullptr || record == nullptr)
    return 1;
  fv::FusionOutcome outcome;
  fv::fusion_feature(template1, template2, template3, record, fv::Diagnostics::current(), &outcome);
  return outcome.status == FV_OK ? 0 : 1;
}

}  // extern "C"
