// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// fv_check_template and fv_check_records: every kind of damage a stored
// template or record can carry is named, the CRC and vein pixels are those
// of the body in clear, a sound template or record passes, and the first
// record that fails is found in a gallery and named by the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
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
  EXPECT_STREQ(fv_last_error(),
               "record, template 2: wrong CRC (damaged, or scrambled with other "
               "template keys)");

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
  EXPECT_STREQ(fv_last_error(), "size: 17329 is neither 5776 (a template) nor 17328 (a record)");
  EXPECT_EQ(fv_check_template(nullptr, kTemplate, &check), FV_INVALID_ARGUMENT);
  EXPECT_STREQ(fv_last_error(), "data: null pointer");
}

TEST(CheckRecords, FindsTheFirstRecordThatIsNotSound) {
  std::int32_t veins = 0;
  Bytes t[3];
  for (int k = 0; k < 3; ++k) t[k] = sound_template(10 + k, &veins);
  Bytes one;
  for (const Bytes &x : t) one.insert(one.end(), x.begin(), x.end());
  Bytes gallery;
  for (int n = 0; n < 5; ++n) gallery.insert(gallery.end(), one.begin(), one.end());
  const Bytes blank = fv_synth::template_of(fv_synth::Planes{});
  struct Case {
    const char *name;
    std::size_t at;  // byte of the gallery changed; the gallery's size: none
    bool blank;      // template 3 of record 2 blank
    fv_status want;
    std::int32_t record;
    const char *message;
  };
  const std::size_t size = gallery.size();
  const Case cases[] = {
      {"sound", size, false, FV_OK, 0, ""},
      {"record 4, template 1 CRC", 3 * FV_RECORD_SIZE + 100, false, FV_CORRUPT_TEMPLATE, 4,
       "record 4, template 1: wrong CRC"},
      {"record 5, tail marker", 5 * FV_RECORD_SIZE - 1, false, FV_CORRUPT_TEMPLATE, 5,
       "record 5, template 3: no tail marker"},
      {"blank before damage", 3 * FV_RECORD_SIZE + 100, true, FV_BLANK_CAPTURE, 2,
       "record 2, template 3: no vein pixel"},
  };
  for (const Case &c : cases) {
    Bytes g = gallery;
    if (c.at < size) g[c.at] ^= 0x20;
    if (c.blank) std::copy(blank.begin(), blank.end(), g.begin() + FV_RECORD_SIZE + 2 * kTemplate);
    std::int32_t record = -1;
    EXPECT_EQ(fv_check_records(g.data(), 5, &record), c.want) << c.name;
    EXPECT_EQ(record, c.record) << c.name;
    if (c.want != FV_OK) {
      EXPECT_EQ(std::string(fv_last_error()).rfind(c.message, 0), 0u)
          << c.name << ": " << fv_last_error();
    }
  }
  std::int32_t record = -1;
  EXPECT_EQ(fv_check_records(nullptr, 0, &record), FV_OK);
  EXPECT_EQ(record, 0);
  EXPECT_EQ(fv_check_records(gallery.data(), 5, nullptr), FV_OK);
  EXPECT_EQ(fv_check_records(nullptr, 2, &record), FV_INVALID_ARGUMENT);
  EXPECT_STREQ(fv_last_error(), "records: null pointer with count 2");
  EXPECT_EQ(fv_check_records(gallery.data(), -1, &record), FV_INVALID_ARGUMENT);
  EXPECT_STREQ(fv_last_error(), "count: -1 is negative");
}

}  // namespace
