// fv_check_template: every kind of damage a stored template or record can
// carry is named, the CRC and vein pixels are those of the body in clear,
// and a sound template or record passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/synthetic_template.hpp"
#include "fingervein/host.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kTemplate = FV_TEMPLATE_SIZE;

// A template with a known number of vein pixels, scrambled as stored.
Bytes sound_template(std::uint32_t seed, std::int32_t *veins) {
  fv_synth::Planes p = fv_synth::finger(seed);
  *veins = 0;
  for (std::uint8_t v : p.vein) *veins += v;
  return fv_synth::template_of(p);
}

TEST(CheckTemplate, NamesEachFaultOfOneTemplate) {
  std::int32_t veins = 0;
  const Bytes good = sound_template(5, &veins);
  ASSERT_GT(veins, 0);
  const std::uint16_t crc = static_cast<std::uint16_t>((good[5771] << 8) | good[5772]);
  struct Case {
    const char *name;
    std::size_t at;  // byte changed (XOR 0x40); kTemplate: none
    fv_status status;
    fv_template_fault fault;
  };
  const Case cases[] = {
      {"sound", kTemplate, FV_OK, FV_TEMPLATE_SOUND},
      {"head marker", 1, FV_CORRUPT_TEMPLATE, FV_TEMPLATE_NO_HEAD_MARKER},
      {"tail marker", 5775, FV_CORRUPT_TEMPLATE, FV_TEMPLATE_NO_TAIL_MARKER},
      {"CRC byte", 5772, FV_CORRUPT_TEMPLATE, FV_TEMPLATE_BAD_CRC},
      {"packed planes", 900, FV_CORRUPT_TEMPLATE, FV_TEMPLATE_BAD_CRC},
      {"last SmallFeature byte", 5767, FV_CORRUPT_TEMPLATE, FV_TEMPLATE_BAD_CRC},
      // Bytes the library never writes are outside markers and CRC.
      {"byte 5", 5, FV_OK, FV_TEMPLATE_SOUND},
      {"byte 5769", 5769, FV_OK, FV_TEMPLATE_SOUND},
  };
  for (const Case &c : cases) {
    Bytes t = good;
    if (c.at < kTemplate) t[c.at] ^= 0x40;
    fv_template_check check;
    EXPECT_EQ(fv_check_template(t.data(), t.size(), &check), c.status) << c.name;
    EXPECT_EQ(check.templates, 1) << c.name;
    EXPECT_EQ(check.first_fault, c.fault == FV_TEMPLATE_SOUND ? 0 : 1) << c.name;
    EXPECT_EQ(check.info[0].fault, c.fault) << c.name;
    EXPECT_EQ(check.info[0].stored_crc, c.at == 5772 ? crc ^ 0x40 : crc) << c.name;
    if (c.fault != FV_TEMPLATE_BAD_CRC) {
      EXPECT_EQ(check.info[0].body_crc, crc) << c.name;
      EXPECT_EQ(check.info[0].vein_pixels, veins) << c.name;
    }
    EXPECT_EQ(check.info[1].fault | check.info[2].fault, 0) << c.name;
  }
}

TEST(CheckTemplate, BlankTemplatesAndRecords) {
  // A framed template whose planes are all zero: right CRC, no vein pixel.
  const Bytes blank = fv_synth::template_of(fv_synth::Planes{});
  fv_template_check check;
  EXPECT_EQ(fv_check_template(blank.data(), kTemplate, &check), FV_BLANK_CAPTURE);
  EXPECT_EQ(check.info[0].fault, FV_TEMPLATE_NO_VEIN);
  EXPECT_EQ(check.info[0].vein_pixels, 0);

  std::int32_t v1 = 0, v2 = 0, v3 = 0;
  const Bytes a = sound_template(1, &v1), b = sound_template(2, &v2), c = sound_template(3, &v3);
  auto record = [](const Bytes &x, const Bytes &y, const Bytes &z) {
    Bytes r = x;
    r.insert(r.end(), y.begin(), y.end());
    r.insert(r.end(), z.begin(), z.end());
    return r;
  };
  const Bytes sound = record(a, b, c);
  ASSERT_EQ(fv_check_template(sound.data(), sound.size(), &check), FV_OK);
  EXPECT_EQ(check.templates, 3);
  EXPECT_EQ(check.first_fault, 0);
  EXPECT_EQ(check.info[0].vein_pixels, v1);
  EXPECT_EQ(check.info[1].vein_pixels, v2);
  EXPECT_EQ(check.info[2].vein_pixels, v3);

  // A damaged template 2 and a blank template 3: the damage decides the
  // status, and each template keeps its own finding.
  Bytes damaged = record(a, b, blank);
  damaged[kTemplate + 3000] ^= 1;
  EXPECT_EQ(fv_check_template(damaged.data(), damaged.size(), &check), FV_CORRUPT_TEMPLATE);
  EXPECT_EQ(check.first_fault, 2);
  EXPECT_EQ(check.info[0].fault, FV_TEMPLATE_SOUND);
  EXPECT_EQ(check.info[1].fault, FV_TEMPLATE_BAD_CRC);
  EXPECT_EQ(check.info[2].fault, FV_TEMPLATE_NO_VEIN);

  const Bytes rejected(FV_RECORD_SIZE, 0);  // what a refused fusion leaves
  EXPECT_EQ(fv_check_template(rejected.data(), rejected.size(), &check), FV_CORRUPT_TEMPLATE);
  EXPECT_EQ(check.info[0].fault, FV_TEMPLATE_NO_HEAD_MARKER);
  EXPECT_EQ(fv_check_template(rejected.data(), rejected.size(), nullptr), FV_CORRUPT_TEMPLATE);
}

TEST(CheckTemplate, RefusesOtherSizes) {
  const Bytes data(FV_RECORD_SIZE + 1, 0);
  fv_template_check check;
  for (const std::size_t size : {std::size_t{0}, kTemplate - 1, kTemplate + 1,
                                 std::size_t{2} * kTemplate, std::size_t{FV_RECORD_SIZE} + 1})
    EXPECT_EQ(fv_check_template(data.data(), size, &check), FV_INVALID_ARGUMENT) << size;
  EXPECT_EQ(fv_check_template(nullptr, kTemplate, &check), FV_INVALID_ARGUMENT);
}

}  // namespace
