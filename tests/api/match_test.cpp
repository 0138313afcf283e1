// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Identification entry: the whole cascade on synthetic records, its exact
// diagnostic lines, untouched caller memory, and the refused inputs.
#define FV_ALLOC_FAULT_IMPLEMENTATION
#include "support/alloc_fault.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "api/synthetic_template.hpp"
#include "fingervein/fingervein.h"
#include "method/compare/direction_compare.hpp"
#include "method/compare/skeleton_compare.hpp"
#include "support/finger_image.hpp"
#include "support/test_support.hpp"

namespace {

using fv_synth::Planes;
using Bytes = std::vector<std::uint8_t>;

// Clock differences vary from run to run: the lines are compared with every
// timing value replaced by "T".
std::string without_times(const std::string &out) {
  static const std::regex time_value("(time = |compare = )-?[0-9]+");
  return std::regex_replace(out, time_value, "$1T");
}

struct Outcome {
  std::int32_t result;
  std::int32_t match;
  std::string out;
};

Outcome identify(const Bytes &probe, const Bytes &records, std::int32_t count) {
  Outcome o{-1, -7, ""};
  o.out = fv_test::capture_stdout(
      [&] { o.result = VynorMatchFeature(probe.data(), records.data(), count, &o.match, 0); });
  return o;
}

// count records of distinct fingers (seeds base, base + 1, ...).
Bytes impostors(std::int32_t count, std::uint32_t base) {
  Bytes r;
  for (std::int32_t i = 0; i < count; ++i) {
    const Planes f = fv_synth::finger(base + static_cast<std::uint32_t>(i));
    const Bytes one = fv_synth::record_of(f, fv_synth::recapture(f, 1, 0, 900 + base),
                                          fv_synth::recapture(f, 0, 1, 901 + base));
    r.insert(r.end(), one.begin(), one.end());
  }
  return r;
}

void put_record(Bytes *records, std::int32_t number, const Bytes &record) {
  std::copy(record.begin(), record.end(),
            records->begin() + static_cast<std::ptrdiff_t>(number - 1) * FV_RECORD_SIZE);
}

const std::string kMatchLines =
    "CompareZero, 0\n"
    "\xb4\xd6\xcb\xd1 time = T\n"
    "N = 1\n"
    "small IMG compare = T\n"
    "first compare = T\n"
    "second compare = T\n"
    "\t\t\t\xc4\xa3\xb0\xe5"
    "1\xc5\xd0\xbe\xf6\xd6\xb5 =  0.000000\n"
    "\t\t\t\xc4\xa3\xb0\xe5"
    "2\xc5\xd0\xbe\xf6\xd6\xb5 =  0.000000\n"
    "\t\t\t\xc4\xa3\xb0\xe5"
    "3\xc5\xd0\xbe\xf6\xd6\xb5 =  0.000000\n"
    "    \xb5\xda\xbc\xb8\xb8\xf9\xca\xd6\xd6\xb8 =  0\n"
    "the address of compare success = 1\n"
    "third compare = T\n"
    "all compare time = T\n";

TEST(VynorMatchFeature, SingleRecordRunsTheWholeCascadeAndPrintsEveryLine) {
  const Planes f = fv_synth::finger(1);
  const Bytes records = fv_synth::record_of(f, f, f);
  const Outcome o = identify(fv_synth::template_of(f), records, 1);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.match, 1);
  EXPECT_EQ(without_times(o.out), kMatchLines);
}

TEST(VynorMatchFeature, FindsTheProbeAtItsRecordAmongImpostorsAndLeavesInputsAlone) {
  const std::int32_t count = 40;
  Bytes records = impostors(count, 100);
  const Planes genuine = fv_synth::finger(7);
  put_record(&records, 23,
             fv_synth::record_of(genuine, fv_synth::recapture(genuine, 2, 1, 31),
                                 fv_synth::recapture(genuine, -1, 2, 32)));
  const Bytes probe = fv_synth::template_of(fv_synth::recapture(genuine, -2, -1, 33));
  const Bytes probe_before = probe, records_before = records;

  const Outcome hit = identify(probe, records, count);
  EXPECT_EQ(hit.result, 0);
  EXPECT_EQ(hit.match, 23);
  EXPECT_NE(hit.out.find("the address of compare success = 23\n"), std::string::npos);
  EXPECT_EQ(probe, probe_before);
  EXPECT_EQ(records, records_before);

  // A finger that is not enrolled: no match, matchNumber untouched, no
  // decision line.
  const Outcome miss = identify(fv_synth::template_of(fv_synth::finger(5000)), records, count);
  EXPECT_EQ(miss.result, 1);
  EXPECT_EQ(miss.match, -7);
  EXPECT_EQ(miss.out.find("\t\t\t"), std::string::npos);
  EXPECT_EQ(records, records_before);
}

TEST(VynorMatchFeature, EqualCoarseScoresPassInTheirSortedOrder) {
  // Every record's SmallFeature is all 4 and the probe's all 0: the coarse
  // scores are equal (4193280), K = 5, and the tied records keep their
  // order.  The genuine finger is found as the fifth record, and missed as
  // the sixth, which the coarse search does not pass on.
  struct Row {
    std::int32_t count, genuine, result;
  };
  const Planes genuine = fv_synth::finger(11);
  for (const Row &r : {Row{5, 5, 0}, Row{6, 6, 1}}) {
    Bytes records;
    for (std::int32_t i = 1; i <= r.count; ++i) {
      Planes f = i == r.genuine ? genuine : fv_synth::finger(200 + static_cast<std::uint32_t>(i));
      f.small.assign(f.small.size(), 4);
      const Bytes one = fv_synth::record_of(f, f, f);
      records.insert(records.end(), one.begin(), one.end());
    }
    Planes p = genuine;
    p.small.assign(p.small.size(), 0);
    const Outcome o = identify(fv_synth::template_of(p), records, r.count);
    EXPECT_EQ(o.result, r.result) << "count " << r.count;
    EXPECT_NE(o.out.find("CompareZero, 4193280\n"), std::string::npos) << r.count;
    EXPECT_NE(o.out.find("N = 5\n"), std::string::npos) << r.count;
    if (r.result == 0) {
      EXPECT_EQ(o.match, r.genuine);
    }
  }
}

TEST(VynorMatchFeature, SecondStageRefinesTheThirdBestOfTheFirstStage) {
  // Probe: a random code for every 4 x 4 block.  Records 1 and 2 hold the
  // probe's codes one step off at the grid shifts (2, 2) and (2, -2) and no
  // vein pixel: first-stage mean difference 1, decision far off.  Record 3
  // is the probe unmoved; the grid lacks the zero shift, and at its nearest
  // points (+-2, +-2) three pixels in four fall into another block (about
  // 1.5), so it ranks third.  The second stage, which refines the best
  // three, brings it to 0 and it is the one identified.
  std::mt19937 rng(41);
  Planes probe = fv_synth::finger(41);
  std::uint8_t blocks[FV_PLANE_ROWS / 4][FV_PLANE_COLS / 4];
  for (auto &row : blocks)
    for (auto &c : row) c = static_cast<std::uint8_t>(rng() % 8);
  for (std::size_t i = 0; i < probe.direction.size(); ++i)
    probe.direction[i] = blocks[i / FV_PLANE_COLS / 4][i % FV_PLANE_COLS / 4];
  probe.small.assign(probe.small.size(), 0);
  auto moved = [&](std::int32_t s, std::int32_t t, std::uint32_t seed) {
    Planes p = fv_synth::recapture(probe, s, t, seed);
    p.vein.assign(p.vein.size(), 0);
    for (auto &c : p.direction) c = static_cast<std::uint8_t>((c + 1) % 8);
    return p;
  };
  Planes t[3] = {moved(2, 2, 42), moved(2, -2, 43), probe};
  Bytes records;
  for (Planes &p : t) {
    // Equal coarse scores above every band: K = min(5, 3) = 3.
    p.small.assign(p.small.size(), 4);
    const Bytes one = fv_synth::record_of(p, p, p);
    records.insert(records.end(), one.begin(), one.end());
  }
  const Outcome o = identify(fv_synth::template_of(probe), records, 3);
  EXPECT_NE(o.out.find("N = 3\n"), std::string::npos);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.match, 3) << o.out;
}

// Finger f with its rows from `cut` on taken from finger g: the larger the
// part taken, the larger the decision distance to f.
Planes blend(const Planes &f, const Planes &g, std::int32_t cut) {
  Planes h = f;
  for (std::size_t i = static_cast<std::size_t>(cut) * FV_PLANE_COLS; i < h.vein.size(); ++i) {
    h.vein[i] = g.vein[i];
    h.direction[i] = g.direction[i];
  }
  return h;
}

// The decision distance of the probe to a template as the cascade's third
// stage sees it (first and second stage alignment).
std::uint64_t decision(const Planes &probe, const Planes &candidate) {
  const Bytes a = fv_synth::clear_template(probe), b = fv_synth::clear_template(candidate);
  Alignment al{0, 0};
  std::uint32_t score = 0;
  ColumnWindow w{0, 0};
  std::uint64_t d = 0;
  EXPECT_TRUE(fv::compare_first(a.data(), b.data(), &al, &score) &&
              fv::compare_second(a.data(), b.data(), &al, &score) &&
              fv::compare_third(a.data(), b.data(), &al, &w, &d));
  return d;
}

TEST(VynorMatchFeature, TemplateOneDecidesWhetherTemplatesTwoAndThreeAreSeen) {
  constexpr std::uint64_t kMatch = std::uint64_t{149} << 24, kFirst = std::uint64_t{157} << 24;
  const Planes f = fv_synth::finger(7), g = fv_synth::finger(8);
  const Planes middling = blend(f, g, 30), far = blend(f, g, 0);
  // Preconditions on the fixtures themselves, so that a failure below means
  // the cascade, not the fixture.
  const std::uint64_t dm = decision(f, middling), df = decision(f, far);
  ASSERT_TRUE(dm > kMatch && dm <= kFirst) << dm;
  ASSERT_GT(df, kFirst);
  struct Row {
    const char *name;
    const Planes *t[3];
    std::int32_t result;
  };
  const Row rows[] = {
      {"template 1 within 157: template 2 matches", {&middling, &f, &middling}, 0},
      {"template 1 within 157: template 3 matches", {&middling, &middling, &f}, 0},
      {"template 1 within 157: none within 149", {&middling, &middling, &middling}, 1},
      {"template 1 beyond 157: 2 and 3 are not seen", {&far, &f, &f}, 1},
  };
  for (const Row &r : rows) {
    const Outcome o =
        identify(fv_synth::template_of(f), fv_synth::record_of(*r.t[0], *r.t[1], *r.t[2]), 1);
    EXPECT_EQ(o.result, r.result) << r.name;
    EXPECT_EQ(o.out.find("\t\t\t") != std::string::npos, r.result == 0) << r.name;
  }
}

// A probe and a candidate whose decision distance is exactly 149 x 2^24 or
// 157 x 2^24 at the alignment (0, 0) that the first two stages find.
// Directions: a random code per 16 x 16 block, the candidate's codes moved
// by a step that repeats every 8 columns, so that every 40-column window has
// the mean difference of one period: 13/8 for 149, 5/8 for 157.  Skeletons
// (window 10..49 of a wide span; a probe point in column 50 makes it wide):
//  - 149: eight probe points with a candidate point one row below (seven)
//    or two rows below (one), two without: L = 30/4 + 1 = 8 keeps
//    1 x 7 + 2 = 9, skeleton 9/8 (the reverse keeps seven 1s: 1);
//    27 x 9/8 + 73 x 13/8 = 149, and the early accept takes it as it is.
//  - 157: the cmin point with a candidate one row below, another with one
//    two rows above, eight without: (1 + 2 + 6 x 5) / 8 = 33/8, which no
//    displacement of the refinement improves: the two offsets are 3 apart
//    on a line, and moving left drops the cmin point, leaving at least
//    (1 + 6 x 5) / 7; 27 x 33/8 + 73 x 5/8 = 157.
struct AtLimit {
  Planes probe, candidate;
};
AtLimit at_limit(bool limit157, std::uint32_t seed) {
  std::mt19937 rng(seed);
  AtLimit x;
  std::uint8_t blocks[FV_PLANE_ROWS / 16][FV_PLANE_COLS / 16];
  for (auto &row : blocks)
    for (auto &c : row) c = static_cast<std::uint8_t>(rng() % 8);
  // The code offsets per column go through a pointer: gcc 12 with
  // -fsanitize=undefined -O2 indexes `(c ? local_array_a : local_array_b)[j]`
  // wrongly, which changed this fixture in the sanitizer build.
  static constexpr int step149[8] = {2, 2, 2, 2, 2, 1, 1, 1}, step157[8] = {1, 1, 1, 1, 1, 0, 0, 0};
  const int *const step = limit157 ? step157 : step149;
  x.probe.vein.assign(x.probe.vein.size(), 0);
  x.candidate.vein.assign(x.candidate.vein.size(), 0);
  for (int i = 0; i < FV_PLANE_ROWS; ++i)
    for (int j = 0; j < FV_PLANE_COLS; ++j) {
      const std::size_t k = static_cast<std::size_t>(i * FV_PLANE_COLS + j);
      x.probe.direction[k] = blocks[i / 16][j / 16];
      x.candidate.direction[k] =
          static_cast<std::uint8_t>((x.probe.direction[k] + step[j % 8]) % 8);
    }
  auto set = [](Planes &p, int r, int c) {
    p.vein[static_cast<std::size_t>(r * FV_PLANE_COLS + c)] = 1;
  };
  if (!limit157) {
    const int pairs[8][2] = {{20, 12}, {20, 22}, {20, 32}, {20, 42},
                             {50, 17}, {50, 27}, {50, 37}, {80, 10}};
    for (int k = 0; k < 8; ++k) {
      set(x.probe, pairs[k][0], pairs[k][1]);
      set(x.candidate, pairs[k][0] + (k == 7 ? 2 : 1), pairs[k][1]);
    }
    for (const auto &q : {std::make_pair(110, 20), std::make_pair(110, 35)})
      set(x.probe, q.first, q.second);
  } else {
    set(x.probe, 20, 10);
    set(x.candidate, 21, 10);
    set(x.probe, 50, 30);
    set(x.candidate, 48, 30);
    const int alone[8][2] = {{80, 14},  {80, 24},  {80, 34},  {80, 44},
                             {110, 19}, {110, 29}, {110, 39}, {140, 25}};
    for (const auto &q : alone) set(x.probe, q[0], q[1]);
  }
  set(x.probe, 140, 50);
  return x;
}

TEST(VynorMatchFeature, DecisionLimitsIncludeTheirValues) {
  constexpr std::uint64_t kMatch = std::uint64_t{149} << 24, kFirst = std::uint64_t{157} << 24;
  const AtLimit m = at_limit(false, 2), f = at_limit(true, 2);
  ASSERT_EQ(decision(m.probe, m.candidate), kMatch);
  ASSERT_EQ(decision(f.probe, f.candidate), kFirst);
  // A template far from both probes: no vein pixel, every code 4 apart.
  Planes far = m.probe;
  far.vein.assign(far.vein.size(), 0);
  for (auto &c : far.direction) c = static_cast<std::uint8_t>((c + 4) % 8);

  // Template 1 exactly at the match limit matches on its own.
  const Outcome at149 =
      identify(fv_synth::template_of(m.probe), fv_synth::record_of(m.candidate, far, far), 1);
  EXPECT_EQ(at149.result, 0);
  EXPECT_EQ(at149.match, 1);
  EXPECT_NE(at149.out.find("1\xc5\xd0\xbe\xf6\xd6\xb5 =  1.490000\n"), std::string::npos);
  // Template 1 exactly at 157 x 2^24 does not end the search: template 2,
  // the probe itself, is compared and matches.
  const Outcome at157 =
      identify(fv_synth::template_of(f.probe), fv_synth::record_of(f.candidate, f.probe, far), 1);
  EXPECT_EQ(at157.result, 0);
  EXPECT_EQ(at157.match, 1);
  EXPECT_NE(at157.out.find("1\xc5\xd0\xbe\xf6\xd6\xb5 =  1.570000\n"), std::string::npos);
}

TEST(VynorMatchFeature, BlankProbeNeverMatches) {
  // No vein pixel, but the very direction planes and SmallFeature of the
  // enrolled finger.
  const Planes f = fv_synth::finger(3);
  Planes blank = f;
  blank.vein.assign(blank.vein.size(), 0);
  const Outcome o = identify(fv_synth::template_of(blank), fv_synth::record_of(f, f, f), 1);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.match, -7);
  EXPECT_EQ(without_times(o.out), "third compare = T\nall compare time = T\n");
}

TEST(VynorMatchFeature, RefusedArgumentsReadAndWriteNothing) {
  // Probe and records in inaccessible pages: any read would fault.
  const std::size_t size = 2 * FV_RECORD_SIZE;
  void *none = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(none, MAP_FAILED);
  const auto *p = static_cast<const std::uint8_t *>(none);
  struct Row {
    const char *name;
    const std::uint8_t *probe, *records;
    std::int32_t count;
    bool match_pointer;
  };
  const Row rows[] = {
      {"count 0", p, p, 0, true},
      {"count -5", p, p, -5, true},
      {"null records", p, nullptr, 2, true},
      {"null probe", nullptr, p, 2, true},
      {"null matchNumber", p, p, 2, false},
  };
  for (const Row &r : rows) {
    std::int32_t match = -7;
    std::int32_t result = 0;
    const std::string out = fv_test::capture_stdout([&] {
      result =
          VynorMatchFeature(r.probe, r.records, r.count, r.match_pointer ? &match : nullptr, 0);
    });
    EXPECT_EQ(result, 1) << r.name;
    EXPECT_EQ(match, -7) << r.name;
    EXPECT_EQ(without_times(out), "all compare time = T\n") << r.name;
  }
  munmap(none, size);
}

// The three jobs together: templates extracted from drawn finger images,
// three captures of each finger fused into its record, a fourth capture
// identified among all records.
TEST(VynorMatchFeature, ExtractedCapturesAreEnrolledAndIdentified) {
  const auto extract = [](std::uint32_t finger, std::uint32_t capture) {
    const Bytes image = fv_test::draw_finger(320, 120, finger, capture);
    Bytes t(FV_TEMPLATE_SIZE, 0);
    EXPECT_EQ(VynorImgExtractFeature(image.data(), 320, 120, t.data()), 0);
    return t;
  };
  const std::int32_t fingers = 4;
  Bytes records;
  fv_test::capture_stdout([&] {
    for (std::uint32_t f = 1; f <= fingers; ++f) {
      Bytes a = extract(f, 0), b = extract(f, 1), c = extract(f, 2), r(FV_RECORD_SIZE);
      EXPECT_EQ(VynorFusionFeature(a.data(), b.data(), c.data(), r.data()), 0) << "finger " << f;
      records.insert(records.end(), r.begin(), r.end());
    }
  });
  struct Row {
    std::uint32_t finger;
    std::int32_t result, match;
  };
  for (const Row &r : {Row{1, 0, 1}, Row{2, 0, 2}, Row{3, 0, 3}, Row{4, 0, 4}, Row{5, 1, -7}}) {
    Bytes probe;
    fv_test::capture_stdout([&] { probe = extract(r.finger, 3); });
    const Outcome o = identify(probe, records, fingers);
    EXPECT_EQ(o.result, r.result) << "finger " << r.finger;
    EXPECT_EQ(o.match, r.match) << "finger " << r.finger;
  }
}

TEST(VynorMatchFeature, EveryFailedAllocationGivesNoMatchAndLeaksNothing) {
  if (!fv_test::fault_injection_available()) GTEST_SKIP() << "allocator replaced by a sanitizer";
  const Planes f = fv_synth::finger(21);
  Bytes records = impostors(2, 300);
  put_record(&records, 2, fv_synth::record_of(f, f, fv_synth::recapture(f, 1, 1, 22)));
  const Bytes probe = fv_synth::template_of(f);
  std::int32_t match = -7, result = -1;
  fv_test::AllocRun run{};
  auto call = [&](std::int64_t fail_at) {
    match = -7;
    result = -1;
    fv_test::capture_stdout([&] {
      run = fv_test::run_with_failed_allocation(
          fail_at, [&] { result = VynorMatchFeature(probe.data(), records.data(), 2, &match, 0); });
    });
  };
  call(-1);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(match, 2);
  ASSERT_EQ(run.live, 0);
  // The cascade's own buffers come first; the rest are the stages' planes.
  for (std::int64_t n : fv_test::fault_points(run.calls, 8, fv_test::repeat(60))) {
    call(n);
    ASSERT_TRUE(run.injected) << "allocation " << n;
    EXPECT_EQ(result, 1) << "allocation " << n;
    EXPECT_EQ(match, -7) << "allocation " << n;
    EXPECT_EQ(run.live, 0) << "allocation " << n;
  }
}

}  // namespace
