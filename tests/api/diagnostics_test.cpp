// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Where the library's diagnostic lines go: by default the recognition
// functions print on standard output, byte for byte the lines they have
// always printed, and the fv_ functions print nothing; a handler receives
// the lines of both, one at a time; the discarding sink drops them all; and
// a call keeps the sink it started with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/diagnostics_scenario.hpp"
#include "fingervein/host.h"
#include "support/test_support.hpp"

namespace {

std::string expected_lines() {
  std::ifstream in(FV_SOURCE_DIR "/tests/api/data/diagnostic_lines.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines a handler received, one entry per call.
struct Received {
  std::vector<std::string> lines;
  bool terminated = true;  // every line had a NUL after its length
};

void collect(void *user, const char *line, size_t length) {
  auto *r = static_cast<Received *>(user);
  r->lines.emplace_back(line, length);
  r->terminated = r->terminated && line[length] == '\0';
}

// Restores the default whatever a test did.
struct DefaultAfterwards {
  ~DefaultAfterwards() { fv_set_diagnostics(nullptr, nullptr); }
};

// Extraction, fusion and identification of one finger, through the fv_
// functions or through their twins of fingervein.h.
void enrol_and_identify(bool host_calls) {
  using Bytes = std::vector<std::uint8_t>;
  Bytes t[4];
  for (int c = 0; c < 4; ++c) {
    const Bytes image = fv_test::draw_finger(fv_test::kFingerWidth, fv_test::kFingerHeight, 1, c);
    t[c].assign(FV_TEMPLATE_SIZE, 0);
    if (host_calls)
      fv_extract(image.data(), fv_test::kFingerWidth, fv_test::kFingerHeight, t[c].data());
    else
      VynorImgExtractFeature(image.data(), fv_test::kFingerWidth, fv_test::kFingerHeight,
                             t[c].data());
  }
  Bytes record(FV_RECORD_SIZE, 0);
  std::int32_t number = 0;
  if (host_calls) {
    fv_match_result r;
    fv_fuse(t[0].data(), t[1].data(), t[2].data(), record.data(), nullptr);
    fv_identify(t[3].data(), record.data(), 1, 1, &r);
  } else {
    Bytes a = t[0], b = t[1], c = t[2];  // fusion unscrambles its inputs
    VynorFusionFeature(a.data(), b.data(), c.data(), record.data());
    VynorMatchFeature(t[3].data(), record.data(), 1, &number, 0);
  }
}

TEST(Diagnostics, DefaultOutputIsTheLibrarysLinesByteForByte) {
  const std::string want = expected_lines();
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(fv_scenario::without_times(fv_test::capture_stdout(fv_scenario::run)), want);
}

TEST(Diagnostics, HandlerReceivesEachLineAsStandardOutputWouldHaveIt) {
  DefaultAfterwards restore;
  Received got;
  fv_set_diagnostics(collect, &got);
  const std::string printed = fv_test::capture_stdout(fv_scenario::run);
  EXPECT_EQ(printed, "");
  std::string joined;
  for (const std::string &line : got.lines) {
    // One line per call: a single newline, at the end.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    joined += line;
  }
  EXPECT_TRUE(got.terminated);
  EXPECT_EQ(fv_scenario::without_times(joined), expected_lines());
}

TEST(Diagnostics, HostCallsPrintOnlyIntoAnInstalledSink) {
  DefaultAfterwards restore;
  const std::string twins =
      fv_scenario::without_times(fv_test::capture_stdout([] { enrol_and_identify(false); }));
  ASSERT_NE(twins.find("AvgGray"), std::string::npos);
  ASSERT_NE(twins.find("the address of compare success = 1"), std::string::npos);
  EXPECT_EQ(fv_test::capture_stdout([] { enrol_and_identify(true); }), "");
  fv_set_diagnostics(fv_diagnostics_stdout, nullptr);
  EXPECT_EQ(fv_scenario::without_times(fv_test::capture_stdout([] { enrol_and_identify(true); })),
            twins);
  EXPECT_EQ(fv_scenario::without_times(fv_test::capture_stdout([] { enrol_and_identify(false); })),
            twins);
}

TEST(Diagnostics, DiscardSilencesEverythingAndNullRestoresTheDefault) {
  DefaultAfterwards restore;
  fv_set_diagnostics(fv_diagnostics_discard, nullptr);
  EXPECT_EQ(fv_test::capture_stdout(fv_scenario::run), "");
  EXPECT_EQ(fv_test::capture_stdout([] { enrol_and_identify(true); }), "");
  fv_set_diagnostics(nullptr, nullptr);
  EXPECT_EQ(fv_scenario::without_times(fv_test::capture_stdout(fv_scenario::run)),
            expected_lines());
}

TEST(Diagnostics, SinksCalledDirectly) {
  EXPECT_EQ(fv_test::capture_stdout([] { fv_diagnostics_stdout(nullptr, "d12 = 7\nxyz", 8); }),
            "d12 = 7\n");
  EXPECT_EQ(fv_test::capture_stdout([] { fv_diagnostics_discard(nullptr, "d12 = 7\n", 8); }), "");
}

// A handler that moves the setting to another handler at its first line.
struct Switching {
  Received first, second;
};

void switch_on_first_line(void *user, const char *line, size_t length) {
  auto *s = static_cast<Switching *>(user);
  if (s->first.lines.empty()) fv_set_diagnostics(collect, &s->second);
  collect(&s->first, line, length);
}

TEST(Diagnostics, ACallKeepsTheSinkItStartedWith) {
  DefaultAfterwards restore;
  const std::vector<std::uint8_t> image =
      fv_test::draw_finger(fv_test::kFingerWidth, fv_test::kFingerHeight, 3, 0);
  std::vector<std::uint8_t> t(FV_TEMPLATE_SIZE);
  Switching s;
  fv_set_diagnostics(switch_on_first_line, &s);
  const std::string printed = fv_test::capture_stdout([&] {
    VynorImgExtractFeature(image.data(), fv_test::kFingerWidth, fv_test::kFingerHeight, t.data());
    VynorImgExtractFeature(image.data(), fv_test::kFingerWidth, fv_test::kFingerHeight, t.data());
  });
  // The first call's thirteen lines all went to the handler it started
  // with, although the setting changed at its first line; the second call
  // used the new one.
  EXPECT_EQ(printed, "");
  EXPECT_EQ(s.first.lines.size(), 13u);
  EXPECT_EQ(s.second.lines.size(), 13u);
  EXPECT_EQ(s.first.lines, s.second.lines);
}

}  // namespace
