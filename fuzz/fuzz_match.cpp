// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// VynorMatchFeature on any probe, any enrolment records and any count.
//
// Input: count (signed byte; 9 and above fold into 1..8, zero and negative
// values stay), flags (1 byte: bits 0..2 pass a null probe, records or
// matchNumber), then clear templates (see fuzz_support.hpp): piece 0 is the
// probe, pieces 1, 2, 3 the templates of record 1, and so on cyclically.
// The harness scrambles them as storage holds them.  The records lie in one
// heap block of exactly count records.
//
// Checked: the result is 0 or 1; matchNumber is written only on a match and
// then names a record in 1..count; a null pointer or a count below 1 gives
// 1; the probe and the records are never written.  fv_identify (with 1 to 4
// threads) and the split search (coarse scores of two parts, the candidates
// of all, the rest on the fetched records) decide the same and name the
// same record, or both refuse a probe that is not a template.
#include <cstdint>
#include <cstring>

#include "fingervein/host.h"
#include "fuzz_support.hpp"

namespace {

constexpr std::int32_t kMaxRecords = 8;
constexpr std::int32_t kUntouched = -12345;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using fv_fuzz::Block;
  using fv_fuzz::kRecord;
  using fv_fuzz::kTemplate;
  fv_fuzz::Reader in(data, size);
  std::int32_t count = static_cast<std::int8_t>(in.u8());
  if (count > kMaxRecords) count = 1 + (count - 1) % kMaxRecords;
  const std::uint8_t flags = in.u8();
  const fv_fuzz::ClearTemplates pieces(in);

  // A count below 1 still gets one readable record: the entry must not look.
  const std::size_t records = count > 0 ? static_cast<std::size_t>(count) : 1;
  Block probe(kTemplate);
  Block array(records * kRecord);
  pieces.copy_scrambled(0, probe.get());
  for (std::size_t k = 0; k < 3 * records; ++k)
    pieces.copy_scrambled(1 + k, array.get() + k * kTemplate);

  Block probe_before(kTemplate);
  Block array_before(array.size());
  std::memcpy(probe_before.get(), probe.get(), kTemplate);
  std::memcpy(array_before.get(), array.get(), array.size());

  std::int32_t match = kUntouched;
  const std::uint8_t *probe_arg = (flags & 1) != 0 ? nullptr : probe.get();
  const std::uint8_t *array_arg = (flags & 2) != 0 ? nullptr : array.get();
  std::int32_t *match_arg = (flags & 4) != 0 ? nullptr : &match;
  const auto reserved = static_cast<std::int32_t>(flags >> 3);

  const std::int32_t result = VynorMatchFeature(probe_arg, array_arg, count, match_arg, reserved);

  FV_FUZZ_CHECK(result == 0 || result == 1);
  if (probe_arg == nullptr || array_arg == nullptr || match_arg == nullptr || count < 1)
    FV_FUZZ_CHECK(result == 1);
  if (result == 1) {
    FV_FUZZ_CHECK(match == kUntouched);
  } else {
    FV_FUZZ_CHECK(match >= 1 && match <= count);
  }
  // The host interface on the same arguments (it has no matchNumber).
  if (match_arg != nullptr) {
    fv_match_result r;
    const fv_status status = fv_identify(probe_arg, array_arg, count, 1 + (flags >> 6), &r);
    // A probe with wrong markers or CRC is refused there, however the twin
    // answered; any other decides the same.
    const bool corrupt = probe_arg != nullptr && count >= 0 &&
                         (array_arg != nullptr || count == 0) &&
                         fv_check_template(probe_arg, kTemplate, nullptr) == FV_CORRUPT_TEMPLATE;
    if (corrupt)
      FV_FUZZ_CHECK(status == FV_CORRUPT_TEMPLATE);
    else
      FV_FUZZ_CHECK((status == FV_OK) == (result == 0));
    if (status == FV_OK) FV_FUZZ_CHECK(r.record == match);
    if (status == FV_OK || status == FV_NO_MATCH)
      FV_FUZZ_CHECK(count < 1 || (r.record >= 1 && r.record <= count));

    if (probe_arg != nullptr && array_arg != nullptr && count >= 1) {
      std::uint32_t scores[kMaxRecords];
      const std::int32_t half = count / 2;
      fv_status s = fv_coarse_scores(probe_arg, array_arg, half, scores);
      if (s == FV_OK)
        s = fv_coarse_scores(probe_arg, array_arg + half * kRecord, count - half, scores + half);
      fv_candidate cands[FV_MAX_CANDIDATES];
      std::int32_t k = 0;
      if (s == FV_OK) s = fv_select_candidates(scores, count, cands, &k);
      fv_match_result split;
      if (s == FV_OK) {
        Block fetched(static_cast<std::size_t>(k) * kRecord);
        for (std::int32_t j = 0; j < k; ++j)
          std::memcpy(fetched.get() + j * kRecord, array_arg + (cands[j].record - 1u) * kRecord,
                      kRecord);
        s = fv_identify_candidates(probe_arg, fetched.get(), cands, k, count, &split);
        FV_FUZZ_CHECK(std::memcmp(&split, &r, sizeof r) == 0);
      }
      FV_FUZZ_CHECK(s == status);
    }
  }

  FV_FUZZ_CHECK(std::memcmp(probe.get(), probe_before.get(), kTemplate) == 0);
  FV_FUZZ_CHECK(std::memcmp(array.get(), array_before.get(), array.size()) == 0);
  return 0;
}
