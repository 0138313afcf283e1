// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Templates and records from storage can hold any bytes.  Identification and
// fusion must then give an ordinary result (0 or 1), read only the caller's
// buffers, write only what they promise, and give the same answer again.
// The host interface refuses a damaged probe or fusion template where the
// twins compare it, and names the damage.
// The sanitizer builds run these cases with every access checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fingervein/host.h"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTemplate = FV_TEMPLATE_SIZE;

Bytes extracted(int finger, int capture) {
  const Bytes image =
      fv_test::draw_finger(fv_test::kFingerWidth, fv_test::kFingerHeight, finger, capture);
  Bytes t(kTemplate, 0);
  fv_test::capture_stdout([&] {
    EXPECT_EQ(VynorImgExtractFeature(image.data(), fv_test::kFingerWidth, fv_test::kFingerHeight,
                                     t.data()),
              0);
  });
  return t;
}

// Scrambled, as storage holds it, from the body wanted in clear.
Bytes scrambled(Bytes clear) {
  XorEncryptDecrypt(clear.data(), static_cast<std::int32_t>(kTemplate), 2);
  return clear;
}

// Kinds of damaged template, each in the scrambled form a reader receives.
struct Damage {
  const char *name;
  Bytes bytes;
};

std::vector<Damage> damaged_templates() {
  std::mt19937 rng(7);
  Bytes noise(kTemplate);
  for (std::uint8_t &b : noise) b = static_cast<std::uint8_t>(rng());
  Bytes bit_rot = extracted(1, 0);
  for (std::size_t i = 8; i < 5768; i += 3) bit_rot[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
  return {
      // Clear body all ones: a vein bit at every pixel (far more points than
      // a skeleton list holds), code 7 everywhere, SmallFeature bytes 255.
      {"all ones", scrambled(Bytes(kTemplate, 0xFF))},
      {"random bytes", noise},
      {"every third body byte flipped", bit_rot},
      // A template stored without its scramble: the reader unscrambles it
      // into noise.
      {"stored unscrambled", scrambled(extracted(1, 1))},
  };
}

TEST(HostileInput, DamagedTemplatesGiveAnOrdinaryIdentificationResult) {
  const Bytes good = extracted(1, 2);
  for (const Damage &d : damaged_templates()) {
    // The damaged template as probe, and as every template of a record.
    Bytes record;
    for (int k = 0; k < 3; ++k) record.insert(record.end(), d.bytes.begin(), d.bytes.end());
    const Bytes probe_cases[2] = {d.bytes, good};
    for (const Bytes &probe : probe_cases) {
      const Bytes probe_before = probe, record_before = record;
      std::int32_t match = -3, again_match = -3, result = -1, again = -1;
      fv_test::capture_stdout([&] {
        result = VynorMatchFeature(probe.data(), record.data(), 1, &match, 0);
        again = VynorMatchFeature(probe.data(), record.data(), 1, &again_match, 0);
      });
      EXPECT_TRUE(result == 0 || result == 1) << d.name;
      EXPECT_EQ(match, result == 0 ? 1 : -3) << d.name;
      EXPECT_EQ(again, result) << d.name;
      EXPECT_EQ(again_match, match) << d.name;
      EXPECT_EQ(probe, probe_before) << d.name;
      EXPECT_EQ(record, record_before) << d.name;
    }
  }
}

TEST(HostileInput, DamagedTemplatesGiveAnOrdinaryFusionResult) {
  const Bytes good = extracted(2, 0);
  for (const Damage &d : damaged_templates()) {
    // Damaged in each position among two good captures.
    for (int at = 0; at < 3; ++at) {
      Bytes t[3] = {good, good, good};
      t[at] = d.bytes;
      Bytes record(FV_RECORD_SIZE, 0xAB);
      std::int32_t result = -1;
      fv_test::capture_stdout([&] {
        result = VynorFusionFeature(t[0].data(), t[1].data(), t[2].data(), record.data());
      });
      ASSERT_TRUE(result == 0 || result == 1) << d.name << " at " << at;
      // The inputs are left unscrambled in place, whatever the result.
      EXPECT_EQ(t[at], scrambled(d.bytes)) << d.name << " at " << at;
      if (result == 1) {
        EXPECT_EQ(record, Bytes(FV_RECORD_SIZE, 0)) << d.name << " at " << at;
      }
    }
  }
}

TEST(HostileInput, HostInterfaceNamesTheDamageWhereTheTwinsCompare) {
  const Bytes good = extracted(1, 2);
  const Bytes other = extracted(2, 0);
  for (const Damage &d : damaged_templates()) {
    fv_template_check check;
    EXPECT_EQ(fv_check_template(d.bytes.data(), d.bytes.size(), &check), FV_CORRUPT_TEMPLATE)
        << d.name;
    Bytes record;
    for (int k = 0; k < 3; ++k) record.insert(record.end(), d.bytes.begin(), d.bytes.end());
    EXPECT_EQ(fv_check_template(record.data(), record.size(), &check), FV_CORRUPT_TEMPLATE)
        << d.name;
    EXPECT_EQ(check.first_fault, 1) << d.name;

    // Identification: the damaged template as probe is refused unread; as
    // record (which fv_identify does not check) it decides as the twin.
    const Bytes *probes[2] = {&d.bytes, &good};
    for (const Bytes *probe : probes) {
      std::int32_t match = -3, twin = -1;
      fv_status status = FV_INVALID_ARGUMENT;
      fv_match_result r;
      fv_test::capture_stdout([&] {
        twin = VynorMatchFeature(probe->data(), record.data(), 1, &match, 0);
        status = fv_identify(probe->data(), record.data(), 1, 2, &r);
      });
      if (probe == &d.bytes) {
        EXPECT_EQ(status, FV_CORRUPT_TEMPLATE) << d.name;
        EXPECT_EQ(std::string(fv_last_error()).rfind("probe: ", 0), 0u) << d.name;
        continue;
      }
      EXPECT_TRUE(status == FV_OK || status == FV_NO_MATCH) << d.name;
      EXPECT_EQ(status == FV_OK ? 0 : 1, twin) << d.name;
      if (status == FV_OK) {
        EXPECT_EQ(r.record, match) << d.name;
      }
    }

    // Fusion with the damaged template in each place.
    for (int at = 0; at < 3; ++at) {
      Bytes t[3] = {good, other, good};
      t[at] = d.bytes;
      const Bytes host_in[3] = {t[0], t[1], t[2]};
      Bytes twin_record(FV_RECORD_SIZE), host_record(FV_RECORD_SIZE);
      std::int32_t twin = -1;
      fv_status status = FV_INVALID_ARGUMENT;
      fv_test::capture_stdout([&] {
        twin = VynorFusionFeature(t[0].data(), t[1].data(), t[2].data(), twin_record.data());
        status = fv_fuse(host_in[0].data(), host_in[1].data(), host_in[2].data(),
                         host_record.data(), nullptr);
      });
      EXPECT_TRUE(twin == 0 || twin == 1) << d.name << " at " << at;
      EXPECT_EQ(status, FV_CORRUPT_TEMPLATE) << d.name << " at " << at;
      EXPECT_EQ(std::string(fv_last_error()).rfind("template" + std::to_string(at + 1) + ": ", 0),
                0u)
          << d.name << " at " << at << ": " << fv_last_error();
      EXPECT_EQ(host_record, Bytes(FV_RECORD_SIZE, 0)) << d.name << " at " << at;
    }
  }
}

}  // namespace
