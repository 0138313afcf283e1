// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Enrolment fusion: acceptance and order rules, the record it writes, the
// inputs it leaves unscrambled, and the sets it refuses.
#include "api/fusion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/synthetic_template.hpp"
#include "fingervein/fingervein.h"
#include "support/alloc_fault.hpp"
#include "support/test_support.hpp"

namespace {

using fv::PairDistances;
using fv_synth::Planes;
using Bytes = std::vector<std::uint8_t>;

// Checks enrolment fusion at two levels. The acceptance and order rules are tried directly on
// tables of pair distances; then VynorFusionFeature runs on synthetic captures, and its result,
// record, printed line and input buffers are compared. The fuse helpers give each template its own
// buffer and fill the record with 0xAB, so a later test can see whether the record was written,
// zeroed or left alone. The call unscrambles its inputs in place, which is why tests rebuild or
// copy templates before each call and why shared buffers have tests of their own.
constexpr std::uint64_t kL1 = 0x94FFFFFF;
// 0x94 is 148 and 0x95 is 149, so kL1 is 149 x 2^24 - 1 and kL2 is 150 x 2^24 - 1. Both limits are
// inclusive: a distance equal to the limit is still within it.
constexpr std::uint64_t kL2 = 0x95FFFFFF;
// 400 x 2^24 is 6710886400, which does not fit in 32 bits, so the value is widened before the
// shift.
constexpr std::uint64_t kFar = std::uint64_t{400} << 24;

TEST(FusionAccepts, AtMostOnePoorPairOrAllWithinTheSecondLimit) {
  struct Row {
    const char *name;
    PairDistances d;
    bool accept;
  };
  const std::uint64_t at149 = std::uint64_t{149} << 24;  // above L1 by one
  // A set passes when at most one distance is above L1, or when none is above L2. In (0, kFar,
  // kL1) only one is above L1, so its size does not matter. In (kL2 + 1, kL1 + 1, 0) two are above
  // L1 and one of them is above L2, so both ways fail.
  const Row rows[] = {
      {"all at L1", {kL1, kL1, kL1}, true},
      {"d12 = 149 x 2^24 alone above L1", {at149, 0, 0}, true},
      {"three above L1, all within L2", {at149, at149, kL2}, true},
      {"one far above, others at L1", {0, kFar, kL1}, true},
      {"d12, d13 in (L1, L2], d23 <= L1", {kL2, kL1 + 1, 5}, true},
      {"d12 > L2 and d13 > L1", {kL2 + 1, kL1 + 1, 0}, false},
      {"d13 > L2 and d23 > L1", {0, kL2 + 1, at149}, false},
      {"all three far", {kFar, kFar, kFar}, false},
  };
  for (const Row &r : rows) EXPECT_EQ(fv::fusion_accepts(r.d), r.accept) << r.name;
}

TEST(FusionOrder, SharedTemplateOfTheTwoSmallestFirstAndTiesAsTabled) {
  struct Row {
    const char *name;
    PairDistances d;
    std::int32_t order[3];
  };
  // The first slot is the template shared by the two smallest pairs, the second its partner in the
  // smallest pair, the third the one left. For (4, 7, 1) the smallest pairs are 2-3 and 1-2:
  // template 2 is shared, 3 is its partner, and the order is 1, 2, 0 counted from zero. Equal
  // distances rank in the order d12, d13, d23, so (6, 2, 6) takes d12 as the second smallest.
  const Row rows[] = {
      {"all equal", {5, 5, 5}, {0, 1, 2}},
      {"d12 = d13 < d23", {3, 3, 9}, {0, 1, 2}},
      {"d13 < d12 = d23", {6, 2, 6}, {0, 2, 1}},
      {"d23 smallest, d12 next", {4, 7, 1}, {1, 2, 0}},
      {"d12 smallest, d23 next", {1, 7, 4}, {1, 0, 2}},
      {"d12 smallest, d13 next", {1, 4, 7}, {0, 1, 2}},
      {"d23 smallest, d13 next", {7, 4, 1}, {2, 1, 0}},
      {"d13 smallest, d12 next", {4, 1, 7}, {0, 2, 1}},
      {"d13 smallest, d23 next", {7, 1, 4}, {2, 0, 1}},
  };
  for (const Row &r : rows) {
    const fv::FusionOrder o = fv::fusion_order(r.d);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(o.source[k], r.order[k]) << r.name << ", slot " << k;
  }
}

// The arrays in t are the very buffers passed to the call, so afterwards they show what it did to
// its inputs.
struct Fused {
  std::int32_t result;
  Bytes t[3];
  Bytes record;
  std::string out;
};

Fused fuse(const Planes &a, const Planes &b, const Planes &c) {
  Fused f{-1,
          {fv_synth::template_of(a), fv_synth::template_of(b), fv_synth::template_of(c)},
          Bytes(FV_RECORD_SIZE, 0xAB),
          ""};
  f.out = fv_test::capture_stdout([&] {
    f.result = VynorFusionFeature(f.t[0].data(), f.t[1].data(), f.t[2].data(), f.record.data());
  });
  return f;
}

Bytes slot(const Bytes &record, int k) {
  // Slots count from zero and lie back to back; slot 1 begins one template size into the record.
  return Bytes(record.begin() + k * FV_TEMPLATE_SIZE, record.begin() + (k + 1) * FV_TEMPLATE_SIZE);
}

TEST(VynorFusionFeature, IdenticalCapturesAreStoredInInputOrderScrambled) {
  const Planes f = fv_synth::finger(41);
  const Fused r = fuse(f, f, f);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, "d12 = 0\n");
  const Bytes clear = fv_synth::clear_template(f);
  // The inputs go in scrambled and come back in clear, while the record holds the scrambled form.
  // A caller who needs the stored form of an input again has to keep a copy or scramble it again.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.t[k], clear) << "input " << k << " is left unscrambled";
    EXPECT_EQ(slot(r.record, k), fv_synth::scrambled(clear)) << "slot " << k;
  }
}

TEST(VynorFusionFeature, AcceptsRecapturesAndTheRecordIdentifiesAFourth) {
  const Planes f = fv_synth::finger(42);
  const Planes c[3] = {fv_synth::recapture(f, 1, 0, 43), fv_synth::recapture(f, -2, 1, 44),
                       fv_synth::recapture(f, 0, -2, 45)};
  const Fused r = fuse(c[0], c[1], c[2]);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.out.rfind("d12 = ", 0), 0u);
  // Each slot holds one of the captures, scrambled; together all three.
  bool used[3] = {false, false, false};
  for (int k = 0; k < 3; ++k) {
    // The slot holds scrambled bytes; scrambling them once more gives the clear template that the
    // captures are compared with.
    const Bytes s = fv_synth::scrambled(slot(r.record, k));
    for (int i = 0; i < 3; ++i)
      if (s == fv_synth::clear_template(c[i])) used[i] = true;
  }
  // The order depends on the distances, so the test does not fix which slot holds which capture.
  // Three slots and three flags all set mean that each capture was stored once.
  EXPECT_TRUE(used[0] && used[1] && used[2]);

  Bytes records = r.record;
  const Planes other = fv_synth::finger(46);
  const Bytes impostor = fv_synth::record_of(other, other, other);
  // The other finger's record goes in front, so the right answer is record 2, counted from one,
  // and an answer that always named the first record would fail.
  records.insert(records.begin(), impostor.begin(), impostor.end());
  const Bytes probe = fv_synth::template_of(fv_synth::recapture(f, 2, 2, 47));
  std::int32_t match = -1, result = -1;
  fv_test::capture_stdout(
      [&] { result = VynorMatchFeature(probe.data(), records.data(), 2, &match, 0); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(match, 2);
}

TEST(VynorFusionFeature, RejectsAnOutsiderOrABlankCaptureWithAZeroRecord) {
  const Planes f = fv_synth::finger(50);
  Planes blank = fv_synth::recapture(f, 0, 1, 51);
  // Only the vein plane is cleared; the other planes keep the values of a real recapture. That
  // alone makes the capture blank.
  blank.vein.assign(blank.vein.size(), 0);
  struct Row {
    const char *name;
    Planes c[3];
    // An outsider is found by its distances, after the d12 line has been printed. A blank capture
    // is refused before that line, so nothing starting with "d12 = " may appear.
    bool prints;
  };
  const Row rows[] = {
      {"outsider third", {f, fv_synth::recapture(f, 1, 1, 52), fv_synth::finger(53)}, true},
      {"outsider first", {fv_synth::finger(54), f, fv_synth::recapture(f, 1, 1, 52)}, true},
      {"blank second", {f, blank, fv_synth::recapture(f, 1, 1, 52)}, false},
  };
  for (const Row &row : rows) {
    const Fused r = fuse(row.c[0], row.c[1], row.c[2]);
    EXPECT_EQ(r.result, 1) << row.name;
    // A refused set overwrites the 0xAB filling with zeros, so a caller who ignores the result
    // does not find an old or partial record in the buffer.
    EXPECT_EQ(r.record, Bytes(FV_RECORD_SIZE, 0)) << row.name;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(r.t[k], fv_synth::clear_template(row.c[k])) << row.name << ", input " << k;
    EXPECT_EQ(r.out.rfind("d12 = ", 0) == 0, row.prints) << row.name;
  }
}

TEST(VynorFusionFeature, NullPointerWritesNothing) {
  const Bytes t = fv_synth::template_of(fv_synth::finger(60));
  for (int missing = 0; missing < 4; ++missing) {
    Bytes a = t, b = t, c = t, record(FV_RECORD_SIZE, 0xAB);
    std::uint8_t *p[4] = {a.data(), b.data(), c.data(), record.data()};
    p[missing] = nullptr;
    // The result starts at 0, the value for success, so the expected 1 must come from the call.
    std::int32_t result = 0;
    const std::string out =
        fv_test::capture_stdout([&] { result = VynorFusionFeature(p[0], p[1], p[2], p[3]); });
    EXPECT_EQ(result, 1) << "pointer " << missing;
    EXPECT_EQ(out, "") << "pointer " << missing;
    EXPECT_TRUE(a == t && b == t && c == t) << "pointer " << missing;
    // Unlike a set refused for its contents, a null argument leaves the record as it was, and the
    // inputs stay scrambled.
    EXPECT_EQ(record, Bytes(FV_RECORD_SIZE, 0xAB)) << "pointer " << missing;
  }
}

// Fusion of three separate copies: the reference for aliased arguments.
Fused fuse_copies(const Bytes &a, const Bytes &b, const Bytes &c) {
  // The copies are made here, so the caller's vectors stay scrambled and can be used for further
  // runs.
  Fused f{-1, {a, b, c}, Bytes(FV_RECORD_SIZE, 0xAB), ""};
  f.out = fv_test::capture_stdout([&] {
    f.result = VynorFusionFeature(f.t[0].data(), f.t[1].data(), f.t[2].data(), f.record.data());
  });
  return f;
}

// XOR applied twice restores the starting bytes. Unscrambling once for each argument would leave a
// buffer passed twice scrambled again, so the call has to notice that arguments share memory.
TEST(VynorFusionFeature, OneBufferPassedTwiceFusesAsSeparateCopiesAndEndsUnscrambledOnce) {
  const Planes f = fv_synth::finger(80);
  const Bytes a = fv_synth::template_of(f);
  const Bytes c = fv_synth::template_of(fv_synth::recapture(f, 1, -1, 81));
  // Which argument shares the buffer of which: argument k uses buffer use[k].
  const struct {
    const char *name;
    int use[3];
  } rows[] = {{"(a, a, c)", {0, 0, 1}},
              {"(a, c, a)", {0, 1, 0}},
              {"(c, a, a)", {1, 0, 0}},
              {"(a, a, a)", {0, 0, 0}}};
  for (const auto &row : rows) {
    const Bytes *content[2] = {&a, &c};
    const Fused want =
        fuse_copies(*content[row.use[0]], *content[row.use[1]], *content[row.use[2]]);
    ASSERT_EQ(want.result, 0) << row.name << ": separate copies are accepted";
    Bytes buffers[2] = {a, c};
    std::uint8_t *p[3];
    // For "(a, c, a)" use is 0, 1, 0, so arguments 0 and 2 point to the same buffer and argument 1
    // to the other.
    for (int k = 0; k < 3; ++k) p[k] = buffers[row.use[k]].data();
    Bytes record(FV_RECORD_SIZE, 0xAB);
    std::int32_t result = -1;
    const std::string out = fv_test::capture_stdout(
        [&] { result = VynorFusionFeature(p[0], p[1], p[2], record.data()); });
    EXPECT_EQ(result, want.result) << row.name;
    EXPECT_EQ(record, want.record) << row.name;
    EXPECT_EQ(out, want.out) << row.name;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(buffers[row.use[k]], want.t[k]) << row.name << ", argument " << k;
  }
}

TEST(VynorFusionFeature, PartlyOverlappingTemplatesFuseAsCopiesAndTheLaterArgumentWins) {
  const Planes f = fv_synth::finger(82);
  const Bytes c = fv_synth::template_of(fv_synth::recapture(f, 0, 1, 83));
  Bytes buffer = fv_synth::template_of(fv_synth::recapture(f, 1, 0, 84));
  const Bytes extra = fv_synth::template_of(f);
  // The buffer grows by 100 bytes, just enough for a second template-sized range that starts at
  // byte 100.
  buffer.insert(buffer.end(), extra.begin(), extra.begin() + 100);
  // Argument 1 at byte 0 and argument 2 at byte 100 of the same buffer.
  const Bytes arg1(buffer.begin(), buffer.begin() + FV_TEMPLATE_SIZE);
  const Bytes arg2(buffer.begin() + 100, buffer.end());
  const Fused want = fuse_copies(arg1, arg2, c);
  Bytes cc = c, record(FV_RECORD_SIZE, 0xAB);
  std::int32_t result = -1;
  fv_test::capture_stdout([&] {
    result = VynorFusionFeature(buffer.data(), buffer.data() + 100, cc.data(), record.data());
  });
  // Argument 2 starts in the middle of a template and need not be a valid one, so the test fixes
  // no result of its own and only asks for the same answer as separate copies.
  EXPECT_EQ(result, want.result);
  EXPECT_EQ(record, want.record);
  Bytes end = want.t[0];
  end.resize(buffer.size());
  // Bytes from 100 to the end of the first template belong to both arguments. Copying the second
  // result over the first builds the expected buffer, in which the later argument decides the
  // shared bytes; it also covers the 100 bytes that resize added.
  std::copy(want.t[1].begin(), want.t[1].end(), end.begin() + 100);
  EXPECT_EQ(buffer, end);
  EXPECT_EQ(cc, want.t[2]);
}

TEST(VynorFusionFeature, RecordOverlappingATemplateIsRefusedWithNothingWritten) {
  const Planes f = fv_synth::finger(85);
  const Bytes t = fv_synth::template_of(f);
  // The record's buffer holds template 2 at its start, or template 3 at its end.
  for (std::size_t at : {std::size_t{0}, std::size_t{FV_RECORD_SIZE - 5}}) {
    Bytes area(FV_RECORD_SIZE + FV_TEMPLATE_SIZE, 0x3C);
    std::copy(t.begin(), t.end(), area.begin() + static_cast<std::ptrdiff_t>(at));
    const Bytes before = area;
    Bytes a = t;
    std::int32_t result = -1;
    const std::string out = fv_test::capture_stdout([&] {
      result = VynorFusionFeature(a.data(), area.data() + at, area.data() + at, area.data());
    });
    EXPECT_EQ(result, 1) << "template at " << at;
    EXPECT_EQ(out, "") << "template at " << at;
    EXPECT_EQ(area, before) << "template at " << at;
    EXPECT_EQ(a, t) << "template at " << at;
  }
}

TEST(VynorFusionFeature, EveryFailedAllocationRejectsWithAZeroRecordAndLeaksNothing) {
  if (!fv_test::fault_injection_available()) GTEST_SKIP() << "allocator replaced by a sanitizer";
  const Planes f = fv_synth::finger(70);
  const Planes c[3] = {f, fv_synth::recapture(f, 1, 0, 71), fv_synth::recapture(f, 0, 1, 72)};
  Fused r{};
  fv_test::AllocRun run{};
  auto call = [&](std::int64_t fail_at) {
    // Each run rebuilds all buffers, because the run before left the templates unscrambled and the
    // record overwritten.
    r = Fused{
        -1,
        {fv_synth::template_of(c[0]), fv_synth::template_of(c[1]), fv_synth::template_of(c[2])},
        Bytes(FV_RECORD_SIZE, 0xAB),
        ""};
    r.out = fv_test::capture_stdout([&] {
      run = fv_test::run_with_failed_allocation(fail_at, [&] {
        r.result = VynorFusionFeature(r.t[0].data(), r.t[1].data(), r.t[2].data(), r.record.data());
      });
    });
  };
  // Every failure point of a call: rejected with an all-zero record, nothing
  // leaked, and the inputs unscrambled (as the check says).
  auto every_failure = [&](const std::function<void(std::int64_t)> &run_call,
                           const std::function<void(std::int64_t)> &check_inputs) {
    // The run without a failure comes first: it proves that the set is accepted and gives the
    // number of allocations to choose failure points from. The results reach the checks through r
    // and run, which every call overwrites.
    run_call(-1);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(run.live, 0);
    for (std::int64_t n : fv_test::fault_points(run.calls, 4, fv_test::repeat(40))) {
      run_call(n);
      ASSERT_TRUE(run.injected) << "allocation " << n;
      EXPECT_EQ(r.result, 1) << "allocation " << n;
      EXPECT_EQ(run.live, 0) << "allocation " << n;
      // Running out of memory leaves the same zero record as a refused set.
      EXPECT_EQ(r.record, Bytes(FV_RECORD_SIZE, 0)) << "allocation " << n;
      check_inputs(n);
    }
  };
  every_failure(call, [&](std::int64_t n) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(r.t[k], fv_synth::clear_template(c[k])) << "allocation " << n << ", input " << k;
  });

  // One buffer for the first two arguments: its private copies are
  // allocated too; each failure still leaves it unscrambled once.
  Bytes a, b;
  auto aliased = [&](std::int64_t fail_at) {
    a = fv_synth::template_of(c[0]);
    b = fv_synth::template_of(c[1]);
    // The record is filled with 0xAB again, so the zeros checked after a failure come from this
    // run and not from the one before.
    r.record.assign(FV_RECORD_SIZE, 0xAB);
    r.out = fv_test::capture_stdout([&] {
      run = fv_test::run_with_failed_allocation(fail_at, [&] {
        r.result = VynorFusionFeature(a.data(), a.data(), b.data(), r.record.data());
      });
    });
  };
  every_failure(aliased, [&](std::int64_t n) {
    EXPECT_EQ(a, fv_synth::clear_template(c[0])) << "allocation " << n;
    EXPECT_EQ(b, fv_synth::clear_template(c[1])) << "allocation " << n;
  });
}

}  // namespace
