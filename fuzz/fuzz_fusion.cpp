// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// VynorFusionFeature on any three templates.
//
// Input: flags (1 byte: bits 0..3 pass a null template 1, 2, 3 or record),
// then clear templates (see fuzz_support.hpp), pieces 0, 1, 2 cyclically.
// The harness scrambles them as extraction hands them out.
//
// Checked: with a null pointer the result is 1 and nothing is written;
// otherwise the three buffers hold the clear templates afterwards, whatever
// the result; a rejection (1) leaves an all-zero record; an acceptance (0)
// stores the three templates, scrambled, in some order.  fv_fuse, given the
// templates as they were, decides the same and writes the same record, or
// refuses templates with wrong markers or CRC and one capture given twice;
// it leaves its inputs as they were.
#include <cstdint>
#include <cstring>

#include "fingervein/host.h"
#include "fuzz_support.hpp"

namespace {

constexpr std::uint8_t kCanary = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using fv_fuzz::Block;
  using fv_fuzz::kRecord;
  using fv_fuzz::kTemplate;
  fv_fuzz::Reader in(data, size);
  const std::uint8_t flags = in.u8();
  const fv_fuzz::ClearTemplates pieces(in);

  Block clear0(kTemplate), clear1(kTemplate), clear2(kTemplate);
  Block t0(kTemplate), t1(kTemplate), t2(kTemplate);
  const Block *clear[3] = {&clear0, &clear1, &clear2};
  const Block *given[3] = {&t0, &t1, &t2};
  for (std::size_t k = 0; k < 3; ++k) {
    pieces.copy(k, clear[k]->get());
    pieces.copy_scrambled(k, given[k]->get());
  }
  Block record(kRecord);
  std::memset(record.get(), kCanary, kRecord);

  std::uint8_t *args[4] = {t0.get(), t1.get(), t2.get(), record.get()};
  bool null_arg = false;
  for (std::size_t k = 0; k < 4; ++k) {
    if ((flags >> k) & 1) {
      args[k] = nullptr;
      null_arg = true;
    }
  }

  // The host interface's twin first, on scrambled copies that it only reads.
  Block s0(kTemplate), s1(kTemplate), s2(kTemplate), host_record(kRecord);
  const Block *stored[3] = {&s0, &s1, &s2};
  for (std::size_t k = 0; k < 3; ++k) std::memcpy(stored[k]->get(), given[k]->get(), kTemplate);
  std::memset(host_record.get(), kCanary, kRecord);
  fv_fusion_result details;
  const fv_status status =
      fv_fuse(args[0] == nullptr ? nullptr : s0.get(), args[1] == nullptr ? nullptr : s1.get(),
              args[2] == nullptr ? nullptr : s2.get(),
              args[3] == nullptr ? nullptr : host_record.get(), &details);
  for (std::size_t k = 0; k < 3; ++k)
    FV_FUZZ_CHECK(std::memcmp(stored[k]->get(), given[k]->get(), kTemplate) == 0);

  const std::int32_t result = VynorFusionFeature(args[0], args[1], args[2], args[3]);
  // fv_fuse refuses a template with wrong markers or CRC, and one capture
  // given twice, with an all-zero record; on anything else it decides as
  // the twin.
  if (status == FV_CORRUPT_TEMPLATE || status == FV_SAME_CAPTURE) {
    FV_FUZZ_CHECK(!null_arg);
    for (std::size_t k = 0; k < kRecord; ++k) FV_FUZZ_CHECK(host_record.get()[k] == 0);
    if (status == FV_SAME_CAPTURE) {
      const Block *a = stored[details.same[0] - 1], *b = stored[details.same[1] - 1];
      FV_FUZZ_CHECK(std::memcmp(a->get() + 8, b->get() + 8, kTemplate - 16) == 0);
    } else {
      bool corrupt = false;
      for (const Block *t : stored) {
        fv_template_check c;
        corrupt = corrupt || (fv_check_template(t->get(), kTemplate, &c) == FV_CORRUPT_TEMPLATE);
      }
      FV_FUZZ_CHECK(corrupt);
    }
  } else {
    FV_FUZZ_CHECK((status == FV_OK) == (result == 0));
    FV_FUZZ_CHECK(std::memcmp(host_record.get(), record.get(), kRecord) == 0);
  }
  FV_FUZZ_CHECK((status == FV_BLANK_CAPTURE) == (details.blank_capture != 0));

  if (null_arg) {
    FV_FUZZ_CHECK(result == 1);
    for (std::size_t k = 0; k < kRecord; ++k) FV_FUZZ_CHECK(record.get()[k] == kCanary);
    Block scrambled(kTemplate);
    for (std::size_t k = 0; k < 3; ++k) {
      pieces.copy_scrambled(k, scrambled.get());
      FV_FUZZ_CHECK(std::memcmp(given[k]->get(), scrambled.get(), kTemplate) == 0);
    }
    return 0;
  }

  FV_FUZZ_CHECK(result == 0 || result == 1);
  for (std::size_t k = 0; k < 3; ++k)
    FV_FUZZ_CHECK(std::memcmp(given[k]->get(), clear[k]->get(), kTemplate) == 0);

  if (result == 1) {
    for (std::size_t k = 0; k < kRecord; ++k) FV_FUZZ_CHECK(record.get()[k] == 0);
    return 0;
  }
  // Each slot, unscrambled, is one of the inputs, and each input is used
  // once (inputs with equal bytes may stand for each other).
  bool used[3] = {false, false, false};
  Block slot(kTemplate);
  for (std::size_t s = 0; s < 3; ++s) {
    XorEncryptDecrypt2(record.get() + s * kTemplate, slot.get(),
                       static_cast<std::int32_t>(kTemplate), 2);
    bool found = false;
    for (std::size_t k = 0; k < 3 && !found; ++k) {
      if (!used[k] && std::memcmp(slot.get(), clear[k]->get(), kTemplate) == 0) {
        used[k] = true;
        found = true;
      }
    }
    FV_FUZZ_CHECK(found);
  }
  return 0;
}
