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
// 1; the probe and the records are never written.
#include <cstdint>
#include <cstring>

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
  FV_FUZZ_CHECK(std::memcmp(probe.get(), probe_before.get(), kTemplate) == 0);
  FV_FUZZ_CHECK(std::memcmp(array.get(), array_before.get(), array.size()) == 0);
  return 0;
}
